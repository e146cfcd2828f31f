/*
 * Declaration order alone fixes each virtual's table slot, so inserting, removing or reordering an
 * operation here moves every later slot that the slot-order test compares with the project's
 * headers. The destructor is designed slot 0 in every class. CPluginBase supplies slots 1 to 15 to
 * the data source and both handler kinds, whose own operations begin at slot 16, while
 * CDataStream, CDataSourceModule, CEventHandler and CZorvanta start their own operations at slot
 * 1. A plugin gets a CZorvanta pointer, registers its handlers through it, and the engine then
 * calls back through the plugin's tables.
 */
#pragma once
// The interfaces between the separately built libraries as the design lists
// them, written from the design alone and kept apart from plugin/: what an
// independent program or plugin compiles against. Each class holds exactly
// the designed virtual operations, in the designed order, with the designed
// arguments; nothing else. The contract tests compare the project's headers
// with these, and the designed-only plugins are built from them.
//
// Windows handle types are the platform layer's stand-ins (HBITMAP, HICON).
//
// A plugin built from this header names the classes as the design does,
// like any independent maker's; a test that sets ZV_DESIGNED_NAMESPACE
// first gets them in the namespace designed, beside the project's.

#include <cstdint>

#include "platform/handles.h"

#ifdef ZV_DESIGNED_NAMESPACE
namespace designed {
#endif

// These forward declarations let the interfaces name one another by pointer before their
// definitions below.
class CContentHandler;
class CDataSource;
class CDataStream;
class CEventHandler;
class CPreviewHandler;

// GetName is designed slot 1 and GetStrPropName slot 15 in every derived class, so a derived
// class's first own operation is slot 16.
class CPluginBase {
 public:
  // Under the Itanium ABI this destructor fills two table entries, which is why designed slot n is
  // table entry n + 1.
  virtual ~CPluginBase() {}
  virtual const char* GetName() = 0;
  virtual bool SetIntProp(const char* name, int value) = 0;
  virtual bool GetIntProp(const char* name, int* value) = 0;
  virtual bool GetIntPropDefault(const char* name, int* value) = 0;
  virtual bool GetIntPropMin(const char* name, int* value) = 0;
  virtual bool GetIntPropMax(const char* name, int* value) = 0;
  virtual bool GetIntPropStep(const char* name, int* value) = 0;
  virtual bool HasIntProp(const char* name) = 0;
  virtual bool GetIntPropName(int index, char* name) = 0;
  virtual bool SetStrProp(const char* name, const char* value) = 0;
  virtual bool GetStrProp(const char* name, char* value) = 0;
  virtual bool GetStrPropDefault(const char* name, char* value) = 0;
  virtual bool IsValidStrProp(const char* name, const char* value) = 0;
  virtual bool HasStrProp(const char* name) = 0;
  virtual bool GetStrPropName(int index, char* name) = 0;
};

// It is not derived from CPluginBase, so GetPosition through Read are designed slots 1 to 5.
class CDataStream {
 public:
  virtual ~CDataStream() {}
  virtual std::int64_t GetPosition() = 0;
  virtual void SetPosition(std::int64_t position) = 0;
  virtual std::int64_t Seek(std::int64_t offset, int origin) = 0;
  virtual std::int64_t GetSize() = 0;
  // It returns the count actually read; the designed plugins treat any result short of the
  // requested count as a failed header read.
  virtual std::int64_t Read(std::int64_t count, void* buffer) = 0;
};

class CDataSource : public CPluginBase {
 public:
  virtual void GetPath(char* buffer) = 0;
  virtual std::int64_t GetBlockSize() = 0;
  virtual std::int64_t GetBlockCount() = 0;
  virtual bool IsFormatted() = 0;
  virtual bool IsReady() = 0;
  virtual void Refresh() = 0;
  virtual int GetDriveType() = 0;
  virtual bool GetIcon(HICON* icon) = 0;
  virtual bool GetDisplayName(char* buffer) = 0;
  virtual int GetLastErrorCode() = 0;
  virtual bool ReadBlocks(std::int64_t first, std::int64_t count, void* buffer) = 0;
  virtual bool WriteBlocks(std::int64_t first, std::int64_t count, const void* buffer) = 0;
  virtual bool AcquireReadLock() = 0;
  virtual bool AcquireWriteLock() = 0;
  virtual void ReleaseReadLock() = 0;
  virtual void ReleaseWriteLock() = 0;
};

// In the designed handler, FindStart reads a header at the stream's current position and sets
// found, start and end only when the whole file fits in the stream. FindEnd rewinds its window to
// 0 and reports an end relative to that offset.
class CContentHandler : public CPluginBase {
 public:
  virtual const char* GetMimeTypes() = 0;
  virtual bool IsEnabled() = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool GetMimeType(CDataStream* file, char* buffer) = 0;
  virtual bool GetExtension(const char* mimeType, char* buffer) = 0;
  virtual bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found,
                         std::int64_t* start, std::int64_t* end) = 0;
  virtual bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) = 0;
  virtual bool FindMissingStart(CDataStream* window, std::int64_t blockSize,
                                std::int64_t* start) = 0;
};

class CPreviewHandler : public CPluginBase {
 public:
  virtual const char* GetMimeTypes() = 0;
  virtual bool GetBitmap(const char* mimeType, CDataStream* stream, HBITMAP* bitmap) = 0;
  virtual bool GetInfo(const char* mimeType, CDataStream* stream, char* buffer) = 0;
  virtual bool GetText(const char* mimeType, CDataStream* stream, char* buffer, int* length) = 0;
  virtual bool GetLines(const char* mimeType, CDataStream* stream, char* buffer, int* length) = 0;
  virtual int GetKind() = 0;
};

// CZorvanta is declared here because CDataSourceModule::EnumerateSources takes the engine before
// its definition below.
class CZorvanta;

// It stands outside CPluginBase, with GetName, IsSupported and EnumerateSources as designed slots
// 1 to 3.
class CDataSourceModule {
 public:
  virtual ~CDataSourceModule() {}
  virtual const char* GetName() = 0;
  virtual bool IsSupported() = 0;
  virtual void EnumerateSources(CZorvanta* engine, int reserved) = 0;
};

// Its twelve operations are designed slots 1 to 12, and a handler that implements only these
// twelve is complete.
class CEventHandler {
 public:
  virtual ~CEventHandler() {}
  virtual void Log(const char* category, int level, const char* text) = 0;
  virtual void DataSourceAdded(CDataSource* source) = 0;
  virtual void DataSourceRemoved(CDataSource* source) = 0;
  virtual void DataSourceChanged(CDataSource* source) = 0;
  virtual void ContentHandlerAdded(CContentHandler* handler) = 0;
  virtual void ContentHandlerRemoved(CContentHandler* handler) = 0;
  virtual void ContentHandlerChanged(CContentHandler* handler) = 0;
  virtual void DSSeek(CDataSource* source, std::int64_t offset, bool* cancel) = 0;
  virtual void StreamSeek(CDataSource* source, std::int64_t offset, bool* cancel) = 0;
  virtual void ScanProgress(std::int64_t block, std::int64_t blockCount, bool* cancel) = 0;
  virtual void ScanFinished(bool completed, bool cancelled, int reserved) = 0;
  virtual void FileRecovered(CContentHandler* handler, CDataStream* file) = 0;
};

// It has twenty-eight operations, slots 1 to 28 ending with DSSeek. A plugin built from this
// header reaches the engine only through these slots, so any further virtuals of the project's
// engine must come after DSSeek.
class CZorvanta {
 public:
  virtual ~CZorvanta() {}
  virtual void Log(const char* category, int level, const char* text) = 0;
  virtual int GetContentHandlerCount() = 0;
  virtual CContentHandler* GetContentHandler(int index) = 0;
  virtual void LoadCHPlugin(const char* path) = 0;
  virtual int GetPreviewHandlerCount() = 0;
  virtual CPreviewHandler* GetPreviewHandler(int index) = 0;
  virtual void LoadPVPlugin(const char* path) = 0;
  virtual int GetDataSourceCount() = 0;
  virtual CDataSource* GetDataSource(int index) = 0;
  virtual CDataSource* FindDataSource(const char* name) = 0;
  virtual void LoadDSPlugin(const char* path) = 0;
  virtual void EnumerateSources() = 0;
  virtual CDataSource* MountFile(const char* imagePath) = 0;
  virtual void UnmountFile(CDataSource* source) = 0;
  virtual bool Scan(CDataSource* source) = 0;
  virtual void SetScanCacheSize(std::uint32_t bytes) = 0;
  virtual void SetScanReadAhead(std::uint32_t bytes) = 0;
  virtual void SetEventHandler(CEventHandler* handler) = 0;
  // The designed plugins call these registration operations from their constructors, with the
  // engine passed to their exported entry points.
  virtual void RegisterContentHandler(CContentHandler* handler) = 0;
  // A handler calls this only when its enabled state really changes; the designed handler skips
  // the call when SetEnabled gets the value it already holds.
  virtual void ContentHandlerChanged(CContentHandler* handler) = 0;
  virtual void UnregisterContentHandler(CContentHandler* handler) = 0;
  virtual void RegisterPreviewHandler(CPreviewHandler* handler) = 0;
  virtual void PreviewHandlerChanged(CPreviewHandler* handler) = 0;
  virtual void UnregisterPreviewHandler(CPreviewHandler* handler) = 0;
  virtual void AddDataSource(CDataSource* source) = 0;
  virtual void DataSourceChanged(CDataSource* source) = 0;
  virtual void RemoveDataSource(CDataSource* source) = 0;
  virtual void DSSeek(CDataSource* source, std::int64_t offset, bool* cancel) = 0;
};

#ifdef ZV_DESIGNED_NAMESPACE
}  // namespace designed
#endif
