// A plugin library for the loader tests, built in several variants:
//   ZV_TEST_LIBRARY    the library's name (markers, log category)
//   ZV_TEST_KIND       1 content handler, 2 previewer, 3 data-source module
//   ZV_TEST_ENTRY      0 no entry point, 1 returns its object, 2 returns null,
//                      3 throws
//   ZV_TEST_OBJECT     the object's name
//   ZV_TEST_SUPPORTED  data-source modules: the IsSupported answer
#include <stdexcept>

#include "plugin/zorvanta.h"
#include "tests/loader/plugins/marker.h"
#include "tests/support/fake_plugins.h"

namespace {

// Real plugin objects register themselves as the last step of construction.
class TestContentHandler : public zvtest::FakeContentHandler {
 public:
  explicit TestContentHandler(CZorvanta* engine)
      : FakeContentHandler(engine, ZV_TEST_OBJECT, "x/ldt-one;x/ldt-two", "LD1;LD2") {
    Owner->RegisterContentHandler(this);
  }
};

class TestPreviewHandler : public zvtest::FakePreviewHandler {
 public:
  explicit TestPreviewHandler(CZorvanta* engine) : FakePreviewHandler(engine, ZV_TEST_OBJECT) {
    Owner->RegisterPreviewHandler(this);
  }
};

class TestModule : public zvtest::FakeModule {
 public:
  TestModule() : FakeModule(ZV_TEST_OBJECT, ZV_TEST_SUPPORTED) {}
  // Tells the test which library's module ran.
  void EnumerateSources(CZorvanta* engine, int) override {
    engine->Log(ZV_TEST_LIBRARY, 1, "enumerating");
  }
};

#if ZV_TEST_KIND == 1
using Object = TestContentHandler;
using Interface = CContentHandler;
#define ZV_TEST_ENTRY_NAME _GetCHInstance
#elif ZV_TEST_KIND == 2
using Object = TestPreviewHandler;
using Interface = CPreviewHandler;
#define ZV_TEST_ENTRY_NAME _GetPVInstance
#else
using Object = TestModule;
using Interface = CDataSourceModule;
#define ZV_TEST_ENTRY_NAME _GetDSInstance
#endif

[[maybe_unused]] Interface* Instance(CZorvanta* engine) {
  Mark("entry");
#if ZV_TEST_ENTRY == 2
  (void)engine;
  return nullptr;
#elif ZV_TEST_ENTRY == 3
  (void)engine;
  throw std::runtime_error("entry point failed");
#else
  // Never deleted: the engine may be asked about it until the process ends.
#if ZV_TEST_KIND == 3
  (void)engine;
  static Object* object = new Object();
#else
  static Object* object = new Object(engine);
#endif
  return object;
#endif
}

}  // namespace

#if ZV_TEST_ENTRY != 0
extern "C" __attribute__((visibility("default"))) Interface* ZV_TEST_ENTRY_NAME(CZorvanta* engine) {
  return Instance(engine);
}
#endif
