// Source enumeration over data-source modules loaded from real libraries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/zorvanta.h"
#include "plugin/data_source_module.h"
#include "tests/loader/plugin_sandbox.h"

namespace {

using zvtest::AllLines;
using Lines = std::vector<std::string>;

// The recorder is attached in SetUp and detached in TearDown, because it dies with the fixture
// while the engine lasts beyond it.
class Enumeration : public testing::Test {
 protected:
  void SetUp() override { engine->SetEventHandler(&events); }
  void TearDown() override { engine->SetEventHandler(nullptr); }
  // Loads a copy in the sandbox and answers that copy's path, which IsLoaded checks later.
  std::string LoadDS(const std::string& library) {
    std::string path = sandbox.Copy(library);
    engine->LoadDSPlugin(path.c_str());
    return path;
  }

  ZV::CZorvanta* engine = zvtest::LastingEngine();
  zvtest::RecordingEventHandler events;
  zvtest::PluginSandbox sandbox;
};

TEST_F(Enumeration, WithoutModulesDoesNothing) {
  engine->EnumerateSources();
  EXPECT_TRUE(events.events.empty());
}

TEST_F(Enumeration, WalksTheSupportedModulesInNameOrderOnEveryCall) {
  // Loaded out of name order; DS_LDT_OFF's module (DS_QUENNL_TESTAB) does not
  // support this system, and the two DUP libraries report one module name.
  for (const char* library : {"DS_LDT_B", "DS_LDT_OFF", "DS_LDT_DUP1", "DS_LDT_A", "DS_LDT_DUP2"})
    LoadDS(library);
  // Five libraries give four entries: A, B, OFF and one DUP, because both DUP libraries report one
  // module name.
  ASSERT_EQ(engine->Modules().size(), 4u);

  // Name order puts A before B before DUP; OFF's module stays in the registry but gets no line.
  const Lines walk{
      "[ZVCORE] 1 Scanning sources with DS_QUENNL_TESTA plugin",
      "[DS_LDT_A] 1 enumerating",
      "[ZVCORE] 1 Scanning sources with DS_QUENNL_TESTB plugin",
      "[DS_LDT_B] 1 enumerating",
      // The library loaded later holds the name.
      "[ZVCORE] 1 Scanning sources with DS_QUENNL_TESTDUP plugin",
      "[DS_LDT_DUP2] 1 enumerating",
  };
  // Each pass clears the recorder first, so both calls must yield the same walk.
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    events.Clear();
    engine->EnumerateSources();
    EXPECT_EQ(AllLines(events), walk);
  }
}

TEST_F(Enumeration, AReplacedModuleStaysLoadedButIsNoLongerAsked) {
  std::string first = LoadDS("DS_LDT_DUP1");
  events.Clear();
  std::string second = LoadDS("DS_LDT_DUP2");
  // The second library yields exactly one engine line, its load line.
  EXPECT_EQ(zvtest::CoreLines(events),
            Lines{"2 Loaded module " + second +
                  " version 3.5.1.7 containing DS Plugin DS_QUENNL_TESTDUP"});
  // Both copies remain mapped: the replaced module's library is not closed.
  EXPECT_TRUE(zvtest::IsLoaded(first));
  EXPECT_TRUE(zvtest::IsLoaded(second));
  // The two loads share one registry entry, and the walk below asks only DUP2's module.
  ASSERT_EQ(engine->Modules().size(), 1u);
  events.Clear();
  engine->EnumerateSources();
  EXPECT_EQ(AllLines(events), (Lines{"[ZVCORE] 1 Scanning sources with DS_QUENNL_TESTDUP plugin",
                                     "[DS_LDT_DUP2] 1 enumerating"}));
}

}  // namespace
