// A content handler built on its own, earlier copy of the property framework:
// a class CPlugin with the current framework's name and member symbols but
// another layout. It works only while every library keeps to its own copy of
// the framework (nothing of it exported, libraries loaded locally), which is
// how the older text handler ships.
#include <string>

#include "plugin/content_handler.h"
#include "plugin/zorvanta.h"
#include "tests/loader/plugins/marker.h"

class CPlugin {
 public:
  explicit CPlugin(CZorvanta* owner);
  virtual ~CPlugin();
  virtual const char* GetName();

  // The name first: the current framework keeps its property sets first.
  std::string Name;
  CZorvanta* Owner;
  int Revision = 1;
};

// Out of line on purpose: these symbols bear the same names as the current
// framework's constructor, destructor and GetName.
CPlugin::CPlugin(CZorvanta* owner) : Owner(owner) {}
CPlugin::~CPlugin() = default;
const char* CPlugin::GetName() { return Name.c_str(); }

namespace {

class COlderHandler : public CContentHandler, public CPlugin {
 public:
  explicit COlderHandler(CZorvanta* engine) : CPlugin(engine) {
    Name = ZV_TEST_OBJECT;
    Owner->RegisterContentHandler(this);
  }
  const char* GetName() override { return CPlugin::GetName(); }
  bool SetIntProp(const char*, int) override { return false; }
  bool GetIntProp(const char*, int*) override { return false; }
  bool GetIntPropDefault(const char*, int*) override { return false; }
  bool GetIntPropMin(const char*, int*) override { return false; }
  bool GetIntPropMax(const char*, int*) override { return false; }
  bool GetIntPropStep(const char*, int*) override { return false; }
  bool HasIntProp(const char*) override { return false; }
  bool GetIntPropName(int, char*) override { return false; }
  bool SetStrProp(const char*, const char*) override { return false; }
  bool GetStrProp(const char*, char*) override { return false; }
  bool GetStrPropDefault(const char*, char*) override { return false; }
  bool IsValidStrProp(const char*, const char*) override { return false; }
  bool HasStrProp(const char*) override { return false; }
  bool GetStrPropName(int, char*) override { return false; }
  const char* GetMimeTypes() override { return "text/x-ldt-older"; }
  bool IsEnabled() override { return true; }
  void SetEnabled(bool) override {}
  bool GetMimeType(CDataStream*, char*) override { return false; }
  bool GetExtension(const char*, char*) override { return false; }
  bool FindStart(CDataStream*, std::int64_t, bool*, std::int64_t*, std::int64_t*) override {
    return false;
  }
  bool FindEnd(CDataStream*, std::int64_t, std::int64_t*) override { return false; }
  bool FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) override { return false; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) CContentHandler* _GetCHInstance(
    CZorvanta* engine) {
  Mark("entry");
  try {
    static COlderHandler* handler = new COlderHandler(engine);
    return handler;
  } catch (...) {
    return nullptr;
  }
}
