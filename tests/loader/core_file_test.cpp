// Which file's version counts as the core's own. This program carries no
// version note; it holds one engine linked in and loads the shipped ZVCORE.so,
// whose engine compares plugins with ZVCORE.so's stamp instead.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/file_version.h"
#include "core/zorvanta.h"
#include "plugin/content_handler.h"
#include "tests/loader/plugin_sandbox.h"

namespace {

namespace fs = std::filesystem;
using zvtest::CoreLines;
using Lines = std::vector<std::string>;

const std::string kMimes = " supporting mime type(s) x/ldt-one;x/ldt-two";

// The shipped core, loaded as the program would have it: into the global
// scope, where every later library could see what it exports.
::CZorvanta* SharedEngine() {
  static ::CZorvanta* engine = [] {
    void* core = dlopen(ZVCORE_PATH, RTLD_NOW | RTLD_GLOBAL);
    if (core == nullptr) return static_cast<::CZorvanta*>(nullptr);
    auto get = reinterpret_cast<::CZorvanta* (*)()>(dlsym(core, "_GetZVSingleton"));
    return get != nullptr ? get() : nullptr;
  }();
  return engine;
}

TEST(LinkedCore, WithoutAVersionNoteInTheProgramOnlyUnversionedLibrariesLoad) {
  // The edge case of a core that is not a library of its own: the program's
  // file, here without a note, is the core's own file.
  EXPECT_EQ(ZV::CoreLibraryPath(), fs::canonical("/proc/self/exe").string());
  EXPECT_EQ(ZV::GetFileVersion(nullptr), 0u);

  zvtest::PluginSandbox sandbox;
  zvtest::RecordingEventHandler events;
  ZV::CZorvanta* engine = zvtest::LastingEngine();
  engine->SetEventHandler(&events);
  std::string unversioned = sandbox.Copy("CH_LDT_NONOTE");
  std::string versioned = sandbox.Copy("CH_LDT_GOOD");
  std::string missing = sandbox.Folder() + "/CH_LDT_MISSING.so";
  engine->LoadCHPlugin(unversioned.c_str());
  engine->LoadCHPlugin(versioned.c_str());
  // Both versions are 0, so the rule lets a missing file through to the load.
  engine->LoadCHPlugin(missing.c_str());
  engine->SetEventHandler(nullptr);
  EXPECT_EQ(CoreLines(events),
            (Lines{"2 Loaded module " + unversioned +
                       " version 0.0.0.0 containing CH Plugin CH_QUENNL_TEST_NONOTE" + kMimes,
                   "4 Ignoring request to load CH plugin from " + versioned +
                       " - Version mismatch: My version 0.0.0.0 Plugin version3.5.1.7",
                   "4 Error loading CH Plugin " + missing + " version 0.0.0.0: 2"}));
  EXPECT_EQ(sandbox.Markers("CH_LDT_GOOD"), Lines{});
}

class SharedCore : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(engine, nullptr) << dlerror();
    engine->SetEventHandler(&events);
  }
  void TearDown() override {
    if (engine != nullptr) engine->SetEventHandler(nullptr);
  }
  ::CZorvanta* engine = SharedEngine();
  zvtest::PluginSandbox sandbox;
  zvtest::RecordingEventHandler events;
};

TEST_F(SharedCore, ComparesWithTheVersionOfZvcoreItself) {
  std::string versioned = sandbox.Copy("CH_LDT_GOOD");
  std::string unversioned = sandbox.Copy("CH_LDT_NONOTE");
  engine->LoadCHPlugin(versioned.c_str());
  engine->LoadCHPlugin(unversioned.c_str());
  EXPECT_EQ(CoreLines(events),
            (Lines{"2 Loaded module " + versioned +
                       " version 3.5.1.7 containing CH Plugin CH_QUENNL_TEST_GOOD" + kMimes,
                   "4 Ignoring request to load CH plugin from " + unversioned +
                       " - Version mismatch: My version " ZV_PROJECT_VERSION_TEXT
                       " Plugin version0.0.0.0"}));
  EXPECT_EQ(sandbox.Markers("CH_LDT_NONOTE"), Lines{});
}

TEST_F(SharedCore, EveryPluginKeepsItsOwnCopyOfTheFramework) {
  // The older library defines its own CPlugin with the current framework's
  // symbol names but another layout; binding either library's calls to the
  // other's copy (or to the core's) would garble or crash.
  std::string current = sandbox.Copy("CH_LDT_FWCURRENT");
  std::string older = sandbox.Copy("CH_LDT_FWOLDER");
  engine->LoadCHPlugin(current.c_str());
  engine->LoadCHPlugin(older.c_str());
  EXPECT_EQ(CoreLines(events),
            (Lines{"2 Loaded module " + current +
                       " version 3.5.1.8 containing CH Plugin CH_QUENNL_TEST_FWCURRENT" + kMimes,
                   "2 Loaded module " + older +
                       " version 3.5.1.9 containing CH Plugin CH_QUENNL_TEST_FWOLDER supporting "
                       "mime type(s) text/x-ldt-older"}));
  std::vector<std::string> added;
  for (const auto& r : events.Of("ContentHandlerAdded")) added.push_back(r.text);
  EXPECT_EQ(added, (Lines{"CH_QUENNL_TEST_FWCURRENT", "CH_QUENNL_TEST_FWOLDER"}));

  // Each object still answers from its own framework.
  CContentHandler* currentHandler = nullptr;
  CContentHandler* olderHandler = nullptr;
  for (int i = 0; i < engine->GetContentHandlerCount(); ++i) {
    CContentHandler* h = engine->GetContentHandler(i);
    if (std::string(h->GetName()) == "CH_QUENNL_TEST_FWCURRENT") currentHandler = h;
    if (std::string(h->GetName()) == "CH_QUENNL_TEST_FWOLDER") olderHandler = h;
  }
  ASSERT_NE(currentHandler, nullptr);
  ASSERT_NE(olderHandler, nullptr);
  int maxSize = 0;
  EXPECT_TRUE(currentHandler->GetIntProp("MaxSize", &maxSize));
  EXPECT_EQ(maxSize, 131072);
  EXPECT_FALSE(olderHandler->HasIntProp("MaxSize"));
  // Nothing of the framework reached the global scope.
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "_ZN7CPlugin7GetNameEv"), nullptr);
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "_ZN7CPluginC2EP9CZorvanta"), nullptr);
}

}  // namespace
