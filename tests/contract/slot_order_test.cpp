// The interfaces between libraries hold the designed table: for every
// interface, each designed operation sits in the designed slot with the
// designed arguments and result, and the interfaces that the engine and the
// program call through hold nothing else (a class that implements only the
// designed operations is complete).
//
// Slots are read from pointers to virtual members as the Itanium C++ ABI of
// this platform's compilers lays them out: the pointer holds 1 + the byte
// offset of the slot in the table. The destructor takes two slots there (the
// designed slot 0), so designed slot n >= 1 is table entry n + 1.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "core/zorvanta.h"
#include "plugin/content_handler.h"
#include "plugin/data_source.h"
#include "plugin/data_source_module.h"
#include "plugin/data_stream.h"
#include "plugin/event_handler.h"
#include "plugin/plugin_base.h"
#include "plugin/preview_handler.h"
#include "plugin/zorvanta.h"
#define ZV_DESIGNED_NAMESPACE
#include "tests/contract/designed_interfaces.h"
#include "tests/contract/plugins/no_properties.h"
#include "tests/support/quiet_events.h"

namespace {

// The project's type for a type of the designed header.
template <typename T>
struct Project {
  using type = T;
};
template <typename T>
struct Project<T*> {
  using type = typename Project<T>::type*;
};
template <typename T>
struct Project<const T> {
  using type = const typename Project<T>::type;
};
#define ZV_SAME_CLASS(name)        \
  template <>                      \
  struct Project<designed::name> { \
    using type = ::name;           \
  };
ZV_SAME_CLASS(CPluginBase)
ZV_SAME_CLASS(CDataStream)
ZV_SAME_CLASS(CDataSource)
ZV_SAME_CLASS(CContentHandler)
ZV_SAME_CLASS(CPreviewHandler)
ZV_SAME_CLASS(CDataSourceModule)
ZV_SAME_CLASS(CEventHandler)
ZV_SAME_CLASS(CZorvanta)
#undef ZV_SAME_CLASS

// The signature of a member function without its class.
template <typename M>
struct Signature;
template <typename C, typename R, typename... A>
struct Signature<R (C::*)(A...)> {
  using designed = R(A...);
  using project = typename Project<R>::type(typename Project<A>::type...);
};

// Table entry of a pointer to a virtual member function; -1 when it is not
// virtual.
template <typename M>
long SlotOf(M member) {
  static_assert(sizeof(M) == 2 * sizeof(std::ptrdiff_t), "an Itanium pointer to member");
  std::ptrdiff_t words[2];
  std::memcpy(words, &member, sizeof words);
  if ((words[0] & 1) == 0) return -1;
  return static_cast<long>((words[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*)));
}

struct Operation {
  const char* name;
  int designedSlot;  // as the design counts: the destructor is slot 0
  long designed;     // table entries from the two headers
  long project;
};

// One row: the operation in both headers, with the same signature once the
// designed classes are read as the project's.
#define ZV_OP(Class, Name, slot)                                                                   \
  [] {                                                                                             \
    using D = decltype(&designed::Class::Name);                                                    \
    using P = decltype(&::Class::Name);                                                            \
    static_assert(std::is_same_v<typename Signature<D>::project, typename Signature<P>::designed>, \
                  #Class "::" #Name " has other arguments or another result than designed");       \
    return Operation{#Class "::" #Name, slot, SlotOf(&designed::Class::Name),                      \
                     SlotOf(&::Class::Name)};                                                      \
  }()

void ExpectDesignedSlots(const std::vector<Operation>& table) {
  for (const Operation& op : table) {
    SCOPED_TRACE(op.name);
    EXPECT_EQ(op.designed, op.designedSlot + 1) << "the designed header is out of order";
    EXPECT_EQ(op.project, op.designedSlot + 1);
  }
}

#define ZV_PLUGIN_BASE_OPS(Class)                                                                 \
  ZV_OP(Class, GetName, 1), ZV_OP(Class, SetIntProp, 2), ZV_OP(Class, GetIntProp, 3),             \
      ZV_OP(Class, GetIntPropDefault, 4), ZV_OP(Class, GetIntPropMin, 5),                         \
      ZV_OP(Class, GetIntPropMax, 6), ZV_OP(Class, GetIntPropStep, 7),                            \
      ZV_OP(Class, HasIntProp, 8), ZV_OP(Class, GetIntPropName, 9), ZV_OP(Class, SetStrProp, 10), \
      ZV_OP(Class, GetStrProp, 11), ZV_OP(Class, GetStrPropDefault, 12),                          \
      ZV_OP(Class, IsValidStrProp, 13), ZV_OP(Class, HasStrProp, 14),                             \
      ZV_OP(Class, GetStrPropName, 15)

TEST(SlotOrder, PluginBase) { ExpectDesignedSlots({ZV_PLUGIN_BASE_OPS(CPluginBase)}); }

TEST(SlotOrder, ContentHandler) {
  ExpectDesignedSlots({
      ZV_PLUGIN_BASE_OPS(CContentHandler),
      ZV_OP(CContentHandler, GetMimeTypes, 16),
      ZV_OP(CContentHandler, IsEnabled, 17),
      ZV_OP(CContentHandler, SetEnabled, 18),
      ZV_OP(CContentHandler, GetMimeType, 19),
      ZV_OP(CContentHandler, GetExtension, 20),
      ZV_OP(CContentHandler, FindStart, 21),
      ZV_OP(CContentHandler, FindEnd, 22),
      ZV_OP(CContentHandler, FindMissingStart, 23),
  });
}

TEST(SlotOrder, PreviewHandler) {
  ExpectDesignedSlots({
      ZV_PLUGIN_BASE_OPS(CPreviewHandler),
      ZV_OP(CPreviewHandler, GetMimeTypes, 16),
      ZV_OP(CPreviewHandler, GetBitmap, 17),
      ZV_OP(CPreviewHandler, GetInfo, 18),
      ZV_OP(CPreviewHandler, GetText, 19),
      ZV_OP(CPreviewHandler, GetLines, 20),
      ZV_OP(CPreviewHandler, GetKind, 21),
  });
}

TEST(SlotOrder, DataSource) {
  ExpectDesignedSlots({
      ZV_PLUGIN_BASE_OPS(CDataSource),
      ZV_OP(CDataSource, GetPath, 16),
      ZV_OP(CDataSource, GetBlockSize, 17),
      ZV_OP(CDataSource, GetBlockCount, 18),
      ZV_OP(CDataSource, IsFormatted, 19),
      ZV_OP(CDataSource, IsReady, 20),
      ZV_OP(CDataSource, Refresh, 21),
      ZV_OP(CDataSource, GetDriveType, 22),
      ZV_OP(CDataSource, GetIcon, 23),
      ZV_OP(CDataSource, GetDisplayName, 24),
      ZV_OP(CDataSource, GetLastErrorCode, 25),
      ZV_OP(CDataSource, ReadBlocks, 26),
      ZV_OP(CDataSource, WriteBlocks, 27),
      ZV_OP(CDataSource, AcquireReadLock, 28),
      ZV_OP(CDataSource, AcquireWriteLock, 29),
      ZV_OP(CDataSource, ReleaseReadLock, 30),
      ZV_OP(CDataSource, ReleaseWriteLock, 31),
  });
}

TEST(SlotOrder, DataStream) {
  ExpectDesignedSlots({
      ZV_OP(CDataStream, GetPosition, 1),
      ZV_OP(CDataStream, SetPosition, 2),
      ZV_OP(CDataStream, Seek, 3),
      ZV_OP(CDataStream, GetSize, 4),
      ZV_OP(CDataStream, Read, 5),
  });
}

TEST(SlotOrder, DataSourceModule) {
  ExpectDesignedSlots({
      ZV_OP(CDataSourceModule, GetName, 1),
      ZV_OP(CDataSourceModule, IsSupported, 2),
      ZV_OP(CDataSourceModule, EnumerateSources, 3),
  });
}

TEST(SlotOrder, EventHandler) {
  ExpectDesignedSlots({
      ZV_OP(CEventHandler, Log, 1),
      ZV_OP(CEventHandler, DataSourceAdded, 2),
      ZV_OP(CEventHandler, DataSourceRemoved, 3),
      ZV_OP(CEventHandler, DataSourceChanged, 4),
      ZV_OP(CEventHandler, ContentHandlerAdded, 5),
      ZV_OP(CEventHandler, ContentHandlerRemoved, 6),
      ZV_OP(CEventHandler, ContentHandlerChanged, 7),
      ZV_OP(CEventHandler, DSSeek, 8),
      ZV_OP(CEventHandler, StreamSeek, 9),
      ZV_OP(CEventHandler, ScanProgress, 10),
      ZV_OP(CEventHandler, ScanFinished, 11),
      ZV_OP(CEventHandler, FileRecovered, 12),
  });
}

// The engine's interface: the designed operations first, in their slots;
// this project's own (announcements from its kit) and the engine-only ones
// only after them, where no designed caller looks.
TEST(SlotOrder, Engine) {
  ExpectDesignedSlots({
      ZV_OP(CZorvanta, Log, 1),
      ZV_OP(CZorvanta, GetContentHandlerCount, 2),
      ZV_OP(CZorvanta, GetContentHandler, 3),
      ZV_OP(CZorvanta, LoadCHPlugin, 4),
      ZV_OP(CZorvanta, GetPreviewHandlerCount, 5),
      ZV_OP(CZorvanta, GetPreviewHandler, 6),
      ZV_OP(CZorvanta, LoadPVPlugin, 7),
      ZV_OP(CZorvanta, GetDataSourceCount, 8),
      ZV_OP(CZorvanta, GetDataSource, 9),
      ZV_OP(CZorvanta, FindDataSource, 10),
      ZV_OP(CZorvanta, LoadDSPlugin, 11),
      ZV_OP(CZorvanta, EnumerateSources, 12),
      ZV_OP(CZorvanta, MountFile, 13),
      ZV_OP(CZorvanta, UnmountFile, 14),
      ZV_OP(CZorvanta, Scan, 15),
      ZV_OP(CZorvanta, SetScanCacheSize, 16),
      ZV_OP(CZorvanta, SetScanReadAhead, 17),
      ZV_OP(CZorvanta, SetEventHandler, 18),
      ZV_OP(CZorvanta, RegisterContentHandler, 19),
      ZV_OP(CZorvanta, ContentHandlerChanged, 20),
      ZV_OP(CZorvanta, UnregisterContentHandler, 21),
      ZV_OP(CZorvanta, RegisterPreviewHandler, 22),
      ZV_OP(CZorvanta, PreviewHandlerChanged, 23),
      ZV_OP(CZorvanta, UnregisterPreviewHandler, 24),
      ZV_OP(CZorvanta, AddDataSource, 25),
      ZV_OP(CZorvanta, DataSourceChanged, 26),
      ZV_OP(CZorvanta, RemoveDataSource, 27),
      ZV_OP(CZorvanta, DSSeek, 28),
  });
  const long lastDesigned = SlotOf(&::CZorvanta::DSSeek);
  const std::vector<long> after = {
      SlotOf(&::CZorvanta::SetStartDeclaration), SlotOf(&::CZorvanta::SetThumbnailer),
      SlotOf(&::CZorvanta::GetThumbnailer),      SlotOf(&::CZorvanta::ScanGaveUpDrive),
      SlotOf(&::CZorvanta::ScanUnreadableBlocks), SlotOf(&::CZorvanta::FileRecoveredCut),
      SlotOf(&::CZorvanta::FileRecoveredNotKept),
      SlotOf(&ZV::CZorvanta::LogWindowsError), SlotOf(&ZV::CZorvanta::StreamSeek)};
  for (long slot : after) EXPECT_GT(slot, lastDesigned);
}

// Classes that implement exactly the designed operations of the interfaces
// that the engine and the program call through: each is complete, so the
// interface asks for nothing more.
class OnlyDesignedHandler : public contract::NoProperties<CContentHandler> {
 public:
  const char* GetName() override { return ""; }
  const char* GetMimeTypes() override { return ""; }
  bool IsEnabled() override { return false; }
  void SetEnabled(bool) override {}
  bool GetMimeType(CDataStream*, char*) override { return false; }
  bool GetExtension(const char*, char*) override { return false; }
  bool FindStart(CDataStream*, std::int64_t, bool*, std::int64_t*, std::int64_t*) override {
    return false;
  }
  bool FindEnd(CDataStream*, std::int64_t, std::int64_t*) override { return false; }
  bool FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) override { return false; }
};

class OnlyDesignedPreviewer : public contract::NoProperties<CPreviewHandler> {
 public:
  const char* GetName() override { return ""; }
  const char* GetMimeTypes() override { return ""; }
  bool GetBitmap(const char*, CDataStream*, HBITMAP*) override { return false; }
  bool GetInfo(const char*, CDataStream*, char*) override { return false; }
  bool GetText(const char*, CDataStream*, char*, int*) override { return false; }
  bool GetLines(const char*, CDataStream*, char*, int*) override { return false; }
  int GetKind() override { return 0; }
};

class OnlyDesignedSource : public contract::NoProperties<CDataSource> {
 public:
  const char* GetName() override { return ""; }
  void GetPath(char*) override {}
  std::int64_t GetBlockSize() override { return 0; }
  std::int64_t GetBlockCount() override { return 0; }
  bool IsFormatted() override { return false; }
  bool IsReady() override { return false; }
  void Refresh() override {}
  int GetDriveType() override { return 0; }
  bool GetIcon(HICON*) override { return false; }
  bool GetDisplayName(char*) override { return false; }
  int GetLastErrorCode() override { return 0; }
  bool ReadBlocks(std::int64_t, std::int64_t, void*) override { return false; }
  bool WriteBlocks(std::int64_t, std::int64_t, const void*) override { return false; }
  bool AcquireReadLock() override { return false; }
  bool AcquireWriteLock() override { return false; }
  void ReleaseReadLock() override {}
  void ReleaseWriteLock() override {}
};

class OnlyDesignedStream : public CDataStream {
 public:
  std::int64_t GetPosition() override { return 0; }
  void SetPosition(std::int64_t) override {}
  std::int64_t Seek(std::int64_t, int) override { return 0; }
  std::int64_t GetSize() override { return 0; }
  std::int64_t Read(std::int64_t, void*) override { return 0; }
};

class OnlyDesignedModule : public CDataSourceModule {
 public:
  const char* GetName() override { return ""; }
  bool IsSupported() override { return false; }
  void EnumerateSources(CZorvanta*, int) override {}
};

static_assert(!std::is_abstract_v<OnlyDesignedHandler>);
static_assert(!std::is_abstract_v<OnlyDesignedPreviewer>);
static_assert(!std::is_abstract_v<OnlyDesignedSource>);
static_assert(!std::is_abstract_v<OnlyDesignedStream>);
static_assert(!std::is_abstract_v<OnlyDesignedModule>);
// The do-nothing event handler of the tests implements the designed twelve.
static_assert(!std::is_abstract_v<zvtest::QuietEvents>);

// No interface carries data.
static_assert(sizeof(CContentHandler) == sizeof(void*));
static_assert(sizeof(CPreviewHandler) == sizeof(void*));
static_assert(sizeof(CDataSource) == sizeof(void*));
static_assert(sizeof(CZorvanta) == sizeof(void*));

}  // namespace
