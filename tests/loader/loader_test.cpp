// Loading real plugin libraries through the engine, under the version rule.
// This program is stamped with the project version, and the engine is linked
// into it, so the program's file is the core's own file for the rule.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/zorvanta.h"
#include "plugin/content_handler.h"
#include "plugin/preview_handler.h"
#include "tests/loader/plugin_sandbox.h"

namespace {

namespace fs = std::filesystem;
using zvtest::CoreLines;
using zvtest::IsLoaded;
using Lines = std::vector<std::string>;

const std::string kCoreVersion = ZV_PROJECT_VERSION_TEXT;

struct Kind {
  const char* tag;
  void (ZV::CZorvanta::*load)(const char*);
};
const Kind kCH{"CH", &ZV::CZorvanta::LoadCHPlugin};
const Kind kPV{"PV", &ZV::CZorvanta::LoadPVPlugin};
const Kind kDS{"DS", &ZV::CZorvanta::LoadDSPlugin};

class Loader : public testing::Test {
 protected:
  void SetUp() override { engine->SetEventHandler(&events); }
  void TearDown() override { engine->SetEventHandler(nullptr); }
  void Load(const Kind& kind, const std::string& path) { (engine->*kind.load)(path.c_str()); }
  // Loads and answers the engine's lines of that call.
  Lines LoadLines(const Kind& kind, const std::string& path) {
    events.Clear();
    Load(kind, path);
    return CoreLines(events);
  }

  ZV::CZorvanta* engine = zvtest::LastingEngine();
  zvtest::RecordingEventHandler events;
  zvtest::PluginSandbox sandbox;
};

TEST_F(Loader, LoadsALibraryThatDiffersFromTheCoreOnlyInItsBuild) {
  struct Case {
    Kind kind;
    std::string library;
    std::string loaded;  // line 6 after the path
  };
  const Case cases[] = {
      {kCH, "CH_LDT_GOOD",
       " version 3.5.1.7 containing CH Plugin CH_QUENNL_TEST_GOOD supporting mime type(s) "
       "x/ldt-one;x/ldt-two"},
      {kPV, "PV_LDT_GOOD", " version 3.5.1.7 containing PV Plugin PV_QUENNL_TEST_GOOD"},
      {kDS, "DS_LDT_GOOD", " version 3.5.1.7 containing DS Plugin DS_QUENNL_TEST_GOOD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    std::string path = sandbox.Copy(c.library);
    std::string noun = c.kind.tag == std::string("PV") ? "plugin " : "module ";
    EXPECT_EQ(LoadLines(c.kind, path), Lines{"2 Loaded " + noun + path + c.loaded});
    EXPECT_EQ(sandbox.Markers(c.library), (Lines{"loaded", "entry"}));
    EXPECT_TRUE(IsLoaded(path));

    // Loaded for good: a second request is refused before anything runs.
    EXPECT_EQ(LoadLines(c.kind, path),
              Lines{std::string("4 Ignoring request to load ") + c.kind.tag + " plugin from " +
                    path + " - Module already loaded"});
    EXPECT_EQ(sandbox.Markers(c.library), (Lines{"loaded", "entry"}));
  }
  // Handlers registered themselves; the module went into the module registry.
  ASSERT_EQ(engine->GetContentHandlerCount(), 1);
  EXPECT_STREQ(engine->GetContentHandler(0)->GetName(), "CH_QUENNL_TEST_GOOD");
  ASSERT_EQ(engine->GetPreviewHandlerCount(), 1);
  EXPECT_STREQ(engine->GetPreviewHandler(0)->GetName(), "PV_QUENNL_TEST_GOOD");
  ASSERT_EQ(engine->Modules().size(), 1u);
  EXPECT_EQ(engine->Modules().begin()->first, "DS_QUENNL_TEST_GOOD");
}

TEST_F(Loader, RefusesAnotherVersionWithoutRunningAnyOfTheLibrary) {
  struct Case {
    Kind kind;
    std::string library;
    std::string version;
  };
  const Case cases[] = {
      {kCH, "CH_LDT_OLD", "3.0.9.3"},      // minor and release
      {kPV, "PV_LDT_OLD", "3.5.0.100"},    // release only, same build as the core
      {kDS, "DS_LDT_OLD", "4.5.1.100"},    // major only
      {kCH, "CH_LDT_NONOTE", "0.0.0.0"},   // no version note
      {kCH, "CH_LDT_MISSING", "0.0.0.0"},  // no such file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    std::string path = c.library == "CH_LDT_MISSING" ? sandbox.Folder() + "/CH_LDT_MISSING.so"
                                                     : sandbox.Copy(c.library);
    Lines refused{std::string("4 Ignoring request to load ") + c.kind.tag + " plugin from " + path +
                  " - Version mismatch: My version " + kCoreVersion + " Plugin version" +
                  c.version};
    EXPECT_EQ(LoadLines(c.kind, path), refused);
    // Nothing was kept: a second request goes through the rule again.
    EXPECT_EQ(LoadLines(c.kind, path), refused);
    EXPECT_EQ(sandbox.Markers(c.library), Lines{});
    EXPECT_FALSE(IsLoaded(path));
  }
  EXPECT_EQ(engine->GetContentHandlerCount(), 0);
  EXPECT_EQ(engine->GetPreviewHandlerCount(), 0);
  EXPECT_TRUE(engine->Modules().empty());
}

TEST_F(Loader, RefusesTheShippedOlderTextHandler) {
  // The older text handler ships in the program folder stamped with the
  // version it was built as; the rule keeps it out of every scan.
  const std::string path = ZV_ASCIITEXT_LIBRARY;
  const int before = engine->GetContentHandlerCount();
  EXPECT_EQ(LoadLines(kCH, path),
            Lines{"4 Ignoring request to load CH plugin from " + path +
                  " - Version mismatch: My version " + kCoreVersion + " Plugin version3.0.9.3"});
  EXPECT_EQ(engine->GetContentHandlerCount(), before);
  for (int i = 0; i < engine->GetContentHandlerCount(); ++i)
    EXPECT_STRNE(engine->GetContentHandler(i)->GetName(), "CH_QUENNL_DOCUMENT_ASCII");
  EXPECT_FALSE(IsLoaded(path));
}

TEST_F(Loader, UnloadsALibraryWhoseEntryPointIsMissingOrGivesNoObject) {
  if (!zvtest::DlcloseUnloads()) GTEST_SKIP() << "this build keeps libraries mapped after dlclose";
  struct Case {
    Kind kind;
    std::string library;
    std::string line;  // after "Error ", with P for the path
    Lines markers;
  };
  const Lines missing{"loaded", "unloaded"};
  const Lines called{"loaded", "entry", "unloaded"};
  const Case cases[] = {
      {kCH, "CH_LDT_NOENTRY", "locating CH Plugin P version 3.5.1.7 entrypoint: 127", missing},
      {kPV, "PV_LDT_NOENTRY", "locating PV Plugin P version 3.5.1.7 entrypoint: 127", missing},
      {kDS, "DS_LDT_NOENTRY", "locating DS Plugin P version 3.5.1.7 entrypoint: 127", missing},
      {kCH, "CH_LDT_NULL", "initializing CH Plugin P version 3.5.1.7", called},
      {kPV, "PV_LDT_NULL", "initializing PV Plugin P version 3.5.1.7", called},
      {kDS, "DS_LDT_NULL", "initializing DS Plugin P version 3.5.1.7", called},
      // An exception from the entry point stays in the engine.
      {kCH, "CH_LDT_THROW", "initializing CH Plugin P version 3.5.1.7", called},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    std::string path = sandbox.Copy(c.library);
    std::string line = "4 Error " + c.line;
    line.replace(line.find(" P "), 3, " " + path + " ");
    EXPECT_EQ(LoadLines(c.kind, path), Lines{line});
    EXPECT_EQ(sandbox.Markers(c.library), c.markers);
    EXPECT_FALSE(IsLoaded(path));
    // A failed load leaves nothing behind: the next request loads it again.
    EXPECT_EQ(LoadLines(c.kind, path), Lines{line});
    Lines twice = c.markers;
    twice.insert(twice.end(), c.markers.begin(), c.markers.end());
    EXPECT_EQ(sandbox.Markers(c.library), twice);
  }
  EXPECT_EQ(engine->GetContentHandlerCount(), 0);
  EXPECT_EQ(engine->GetPreviewHandlerCount(), 0);
  EXPECT_TRUE(engine->Modules().empty());
}

// Sets a 16-bit little-endian field of the file at path.
void PatchU16(const std::string& path, std::streamoff offset, std::uint16_t value) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(offset);
  char bytes[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
  file.write(bytes, 2);
}

TEST_F(Loader, TellsWhyALibraryThatPassedTheRuleCouldNotBeLoaded) {
  // A relative path: dlopen would search the library path for it.
  std::string good = sandbox.Copy("CH_LDT_GOOD");
  std::string relative = fs::relative(good, fs::current_path()).string();
  ASSERT_NE(relative.front(), '/');
  EXPECT_EQ(LoadLines(kCH, relative),
            Lines{"4 Error loading CH Plugin " + relative + " version 3.5.1.7: 161"});

  // Built for another machine: not a valid library here.
  std::string foreign = sandbox.Copy("CH_LDT_GOOD", "foreign");
  PatchU16(foreign, 18, 183);  // e_machine: AArch64
  EXPECT_EQ(LoadLines(kCH, foreign),
            Lines{"4 Error loading CH Plugin " + foreign + " version 3.5.1.7: 193"});

  // Cut short after its version note (an interrupted copy): mapping it would
  // kill the process, so it never reaches the dynamic linker.
  std::string truncated = sandbox.Copy("CH_LDT_GOOD", "truncated");
  fs::resize_file(truncated, 20000);
  EXPECT_EQ(LoadLines(kCH, truncated),
            Lines{"4 Error loading CH Plugin " + truncated + " version 3.5.1.7: 193"});

  // A library it needs cannot be found.
  std::string needy = sandbox.Copy("CH_LDT_NEEDSDEP");
  EXPECT_EQ(LoadLines(kCH, needy),
            Lines{"4 Error loading CH Plugin " + needy + " version 3.5.1.7: 126"});

  for (const char* library : {"CH_LDT_GOOD", "CH_LDT_NEEDSDEP"})
    EXPECT_EQ(sandbox.Markers(library), Lines{}) << library;
  EXPECT_FALSE(IsLoaded(good));
  EXPECT_EQ(engine->GetContentHandlerCount(), 0);
}

TEST_F(Loader, IgnoresALibraryThatTheProcessLoadedByOtherMeans) {
  if (!zvtest::DlcloseUnloads()) GTEST_SKIP() << "this build keeps libraries mapped after dlclose";
  std::string path = sandbox.Copy("CH_LDT_GOOD");
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  EXPECT_EQ(LoadLines(kCH, path), Lines{"4 Ignoring request to load CH plugin from " + path +
                                        " - Module already loaded"});
  EXPECT_EQ(sandbox.Markers("CH_LDT_GOOD"), Lines{"loaded"}) << "the entry point was called";
  EXPECT_EQ(engine->GetContentHandlerCount(), 0);
  // The engine's query took no lasting reference: ours is the last one.
  dlclose(handle);
  EXPECT_FALSE(IsLoaded(path));
}

TEST_F(Loader, ReportsTheLoadOfAHandlerWhoseNameIsTakenAlready) {
  std::string first = sandbox.Copy("CH_LDT_GOOD", "first");
  std::string second = sandbox.Copy("CH_LDT_GOOD", "second");
  Load(kCH, first);
  const std::string loaded =
      " version 3.5.1.7 containing CH Plugin CH_QUENNL_TEST_GOOD supporting mime type(s) "
      "x/ldt-one;x/ldt-two";
  EXPECT_EQ(LoadLines(kCH, second),
            (Lines{"4 Content Handler CH_QUENNL_TEST_GOOD already registered - can't reregister",
                   "2 Loaded module " + second + loaded}));
  ASSERT_EQ(engine->GetContentHandlerCount(), 1);
  EXPECT_TRUE(IsLoaded(first));
  EXPECT_TRUE(IsLoaded(second));
}

}  // namespace
