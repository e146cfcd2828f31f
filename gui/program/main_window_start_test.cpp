// The main routine's steps run in this process up to the message loop, with
// a runtime folder and a data folder of the test's own; then the main
// window's start and end handlers are driven directly.

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gui/app/debug_argument.h"
#include "gui/app/instance_channel.h"
#include "gui/app/spin_until.h"
#include "gui/app/u3_app_control.h"
#include "gui/config/test_folder.h"
#include "gui/main/form_main.h"
#include "gui/options/form_options.h"
#include "gui/options/form_plugin_options.h"
#include "gui/options/main_engine.h"
#include "gui/program/main_routine.h"

namespace {

// The program folder's branding and language files, copied into a data
// folder of the test's own (portable mode keeps the settings there too).
void CopyProgramData(const std::string& to) {
  const char* bin = std::getenv("ZV_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  namespace fs = std::filesystem;
  fs::copy_file(fs::path(bin) / "ZV.OEM", fs::path(to) / "ZV.OEM");
  fs::copy(fs::path(bin) / "LNG", fs::path(to) / "LNG", fs::copy_options::recursive);
}

// One program start for the whole test program: the steps up to the loop.
class ProgramStart : public ::testing::Environment {
 public:
  void SetUp() override {
    ::chmod(runtime.path().c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    ::setenv("U3_APP_DATA_PATH", data.path().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    CopyProgramData(data.path());
    routine = new zvgui::MainRoutine(argc, argv);
    ASSERT_FALSE(routine->StartInstanceControl().has_value());
    routine->ReadArguments();
    routine->CreateApplication();
    ASSERT_FALSE(routine->LoadConfiguration().has_value());
    routine->CreateForms();
    ASSERT_NE(FormMain, nullptr);
  }

  static inline TestFolder runtime, config, data;
  static inline int argc = 2;
  static inline char name[] = "ZVGUI", debug[] = "/Debug";
  static inline char* argv[] = {name, debug, nullptr};
  static inline zvgui::MainRoutine* routine = nullptr;
};

const auto* const kStart = ::testing::AddGlobalTestEnvironment(new ProgramStart);

TEST(MainRoutine, StepsReachTheLoopWithTheWindowAndItsStopWatch) {
  EXPECT_TRUE(AppControl.IsFirstInstance());
  EXPECT_TRUE(DebugStart);
  EXPECT_NE(FormMain->Engine, nullptr);
  EXPECT_TRUE(FormMain->Initialising);
  EXPECT_EQ(FormMain->ViewMode, 4);
  QTimer* timer = FormMain->findChild<QTimer*>("Timer1");
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 100);
  QToolButton* cancel = FormMain->findChild<QToolButton*>("SBCancelScan");
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->defaultAction(), FormMain->findChild<QAction*>("ActionCancelScan"));
  EXPECT_STREQ(FormMain->metaObject()->className(), "TFormMain");
}

TEST(MainRoutine, TheOptionDialogsAreCreatedHiddenAfterTheMainWindow) {
  ASSERT_NE(FormOptions, nullptr);
  ASSERT_NE(FormPluginOptions, nullptr);
  EXPECT_FALSE(FormOptions->isVisible());
  EXPECT_FALSE(FormPluginOptions->isVisible());
  EXPECT_EQ(MainEngine(), FormMain->Engine) << "the dialogs reach the main window's engine";
}

TEST(MainRoutine, DebugOptionIsFoundAnywhereAmongTheArguments) {
  struct Case {
    std::vector<std::string> args;
    bool debug;
  } cases[] = {
      {{}, false},
      {{"/debug"}, true},
      {{"one", "/DEBUG", "two"}, true},
      {{"x", "y", "/dEbUg"}, true},
      {{"/debugx", "-debug", "debug", "/debug/"}, false},
  };
  const bool saved = DebugStart;
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "ZVGUI");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    DebugStart = false;
    zvgui::MainRoutine routine(argc, argv.data());
    routine.ReadArguments();
    EXPECT_EQ(DebugStart, c.debug) << testing::PrintToString(c.args);
  }
  DebugStart = saved;
}

TEST(MainWindow, RaiseRequestRestoresAMinimisedWindowAndActivatesIt) {
  FormMain->show();
  FormMain->showMinimized();
  ASSERT_TRUE(SpinUntil([] { return FormMain->isMinimized(); }));
  // A later start's request, through the window's own channel.
  ASSERT_TRUE(CInstanceChannel::SendRaiseRequest(CInstanceChannel::SocketPath(AppControl.FolderPath())));
  EXPECT_TRUE(SpinUntil([] {
    return !FormMain->isMinimized() && QApplication::activeWindow() == FormMain;
  }));
  EXPECT_TRUE(FormMain->isVisible());
}

TEST(MainWindow, StopRequestCancelsTheRunningScanThroughItsButton) {
  FormMain->CancelRequested = false;
  FormMain->ActionCancelScan->setEnabled(true);
  const std::string stopFile = AppControl.FolderPath() + "/U3APPCTL_ZV_EVENT";
  std::ofstream(stopFile) << "";
  EXPECT_TRUE(SpinUntil([] { return FormMain->CancelRequested; }, 2000));
  ::unlink(stopFile.c_str());
  FormMain->ActionCancelScan->setEnabled(false);
  FormMain->CancelRequested = false;
  // Without a request and with the button disabled nothing happens.
  SpinUntil([] { return false; }, 300);
  EXPECT_FALSE(FormMain->CancelRequested);
}

TEST(MainWindow, CloseIsRefusedWhileExitIsDisabledUnlessAStopIsRequested) {
  FormMain->show();
  FormMain->ActionExit->setEnabled(false);
  FormMain->Initialising = false;
  EXPECT_FALSE(FormMain->close());
  EXPECT_TRUE(FormMain->isVisible());
  EXPECT_FALSE(FormMain->Initialising);

  const std::string stopFile = AppControl.FolderPath() + "/U3APPCTL_ZV_EVENT";
  std::ofstream(stopFile) << "";
  EXPECT_TRUE(FormMain->close());
  ::unlink(stopFile.c_str());
  EXPECT_TRUE(FormMain->Initialising);  // the close handler ran

  FormMain->ActionExit->setEnabled(true);
  FormMain->show();
  FormMain->Initialising = false;
  FormMain->ActionExit->trigger();
  EXPECT_FALSE(FormMain->isVisible());
  EXPECT_TRUE(FormMain->Initialising);
  FormMain->show();
}

}  // namespace
