// The main routine's steps run in this process up to the message loop, with
// a runtime folder and a data folder of the test's own; then the main
// window's start and end handlers are driven directly.

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QKeyEvent>
#include <QListWidget>
#include <QApplication>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui/app/application.h"
#include "gui/app/debug_argument.h"
#include "gui/app/dialog_runner.h"
#include "gui/app/instance_channel.h"
#include "gui/app/program_data_copy.h"
#include "gui/app/wait_until.h"
#include "gui/app/u3_app_control.h"
#include "gui/config/language.h"
#include "gui/config/test_folder.h"
#include "gui/config/test_screens.h"
#include "gui/config/util.h"
#include "gui/debug/form_debug.h"
#include "gui/drivetools/backup_form.h"
#include "gui/drivetools/wipe_form.h"
#include "gui/main/form_main.h"
#include "gui/main/options_hooks.h"
#include "gui/options/form_options.h"
#include "gui/options/form_plugin_options.h"
#include "gui/options/main_engine.h"
#include "gui/options/option_rules.h"
#include "plugin/plugin_discovery.h"
#include "plugin/zorvanta.h"
#include "gui/program/main_routine.h"

namespace {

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
    TFormMain::SetPluginFolderForTests(ProgramFolderOfBuild());
    routine->CreateForms();
    ASSERT_NE(FormMain, nullptr);
    // The loop's first turns: the window shows and starts up.
    FormMain->show();
    ASSERT_TRUE(WaitUntil("the end of the start-up", [] { return !FormMain->Initialising; }));
  }

  // The plugins unregister while the process ends, after Qt's own objects
  // are gone: the windows must not hear of it.
  void TearDown() override {
    if (FormMain != nullptr) FormMain->Engine->SetEventHandler(nullptr);
  }

  static inline TestFolder runtime, config, data;
#ifdef ZV_START_WITHOUT_DEBUG
  static inline int argc = 2;
  static inline char name[] = "ZVGUI", other[] = "-debug";
  static inline char* argv[] = {name, other, nullptr};
#else
  static inline int argc = 3;
  static inline char name[] = "ZVGUI", other[] = "other", debug[] = "/Debug";
  static inline char* argv[] = {name, other, debug, nullptr};
#endif
  static inline zvgui::MainRoutine* routine = nullptr;
};

const auto* const kStart = ::testing::AddGlobalTestEnvironment(new ProgramStart);

#ifdef ZV_START_WITHOUT_DEBUG
constexpr bool kDebugStart = false;
#else
constexpr bool kDebugStart = true;
#endif

TEST(MainRoutine, StepsReachTheLoopWithTheWindowAndItsStopWatch) {
  EXPECT_TRUE(AppControl.IsFirstInstance());
  EXPECT_EQ(DebugStart, kDebugStart);
  EXPECT_NE(FormMain->Engine, nullptr);
  EXPECT_TRUE(FormMain->StartupPosted);
  EXPECT_FALSE(FormMain->Initialising);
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

// The backup and wipe dialogs, after the option dialogs: hidden, over the
// main window, with its engine and the portable-drive stop signal.
TEST(MainRoutine, TheBackupAndWipeDialogsAreCreatedHiddenOverTheMainWindow) {
  for (TProgressForm* form : {static_cast<TProgressForm*>(FormWipe),
                              static_cast<TProgressForm*>(FormBackup)}) {
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->parentWidget(), FormMain);
    EXPECT_EQ(form->Services.engine, FormMain->Engine);
    ASSERT_TRUE(form->Services.stopRequested);
    EXPECT_EQ(form->Services.stopRequested(), AppControl.StopRequested());
  }
  // The main window applies the language to them with the other dialogs.
  const CLanguage saved = *AppLanguage;
  AppLanguage->SetText("BackupForm.Title", "Backup title");
  AppLanguage->SetText("WipeForm.Title", "Wipe title");
  RunDialogsApplyLanguage();
  EXPECT_EQ(FormBackup->windowTitle().toStdString(), "Backup title");
  EXPECT_EQ(FormWipe->windowTitle().toStdString(), "Wipe title");
  *AppLanguage = saved;
}

// Opened twice through the Options button with the same stored values, the
// options dialog starts at this machine's memory class and at the fixed
// disk both times, whatever the user looked at the first time.
TEST(MainRoutine, TheOptionsDialogStartsAtTheSameClassesAtEveryOpening) {
  std::vector<std::vector<int>> shown;
  const DialogRunner previous = SetDialogRunner([&shown](QDialog& dialog) {
    EXPECT_EQ(&dialog, FormOptions);
    dialog.show();
    shown.push_back({FormOptions->CBScanCacheSize->currentIndex(),
                     FormOptions->CBScanReadAhead->currentIndex(),
                     FormOptions->CBBackupBytesPerRead->currentIndex()});
    const std::string name = "options-opened-" + std::to_string(shown.size()) + ".png";
    EXPECT_TRUE(dialog.grab().save(QString::fromStdString(ScreenPath(name.c_str()))));
    FormOptions->CBScanCacheSize->setCurrentIndex(QueriedMemoryClass() == 0 ? 4 : 0);
    FormOptions->CBScanReadAhead->setCurrentIndex(3);
    FormOptions->CBBackupBytesPerRead->setCurrentIndex(5);
    FormOptions->BtnCancel->click();
    return dialog.result();
  });
  FormMain->ActionOptions->trigger();
  FormMain->ActionOptions->trigger();
  SetDialogRunner(previous);
  const std::vector<int> expected = {QueriedMemoryClass(), 0, 0};
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], expected);
  EXPECT_EQ(shown[1], expected);
  EXPECT_FALSE(FormOptions->isVisible());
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
  ASSERT_TRUE(WaitUntil("the window minimised", [] { return FormMain->isMinimized(); }));
  // A later start's request, through the window's own channel.
  ASSERT_TRUE(CInstanceChannel::SendRaiseRequest(CInstanceChannel::SocketPath(AppControl.FolderPath())));
  EXPECT_TRUE(WaitUntil("the window restored and active", [] {
    return !FormMain->isMinimized() && QApplication::activeWindow() == FormMain;
  }));
  EXPECT_TRUE(FormMain->isVisible());
}

TEST(MainWindow, StopRequestCancelsTheRunningScanThroughItsButton) {
  FormMain->CancelRequested = false;
  FormMain->ActionCancelScan->setEnabled(true);
  const std::string stopFile = AppControl.FolderPath() + "/U3APPCTL_ZV_EVENT";
  std::ofstream(stopFile) << "";
  EXPECT_TRUE(
      WaitUntil("the stop watch clicking Cancel Scan", [] { return FormMain->CancelRequested; }));
  ::unlink(stopFile.c_str());
  FormMain->ActionCancelScan->setEnabled(false);
  FormMain->CancelRequested = false;
  // Without a request and with the button disabled nothing happens, however
  // often the stop watch looks.
  int ticks = 0;
  const QMetaObject::Connection counting =
      QObject::connect(FormMain->Timer1, &QTimer::timeout, [&ticks] { ++ticks; });
  EXPECT_TRUE(WaitUntil("three looks of the stop watch", [&ticks] { return ticks >= 3; }));
  QObject::disconnect(counting);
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

// The names of the plugin libraries of a kind in the program folder.
std::vector<std::string> PluginFiles(const char* prefix) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(ProgramFolderOfBuild())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && name.size() > 3 && name.substr(name.size() - 3) == ".so")
      names.push_back(name);
  }
  return names;
}

TEST(DeferredStartup, DebugWindowListsEveryPluginLoadedDataSourcesFirst) {
  EXPECT_EQ(FormDebug->isVisible(), kDebugStart);
  const std::vector<std::string> lines = FormDebug->Lines();
  const std::string folder = ProgramFolderOfBuild();
  // "[ZVCORE] Loaded module PATH version V containing KIND Plugin NAME ..."
  auto find = [&](const std::string& name, const char* kind) {
    const std::string start = "[ZVCORE] Loaded module " + folder + "/" + name + " ";
    const std::string containing = std::string(" containing ") + kind + " Plugin ";
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].rfind(start, 0) == 0 && lines[i].find(containing) != std::string::npos)
        return static_cast<long>(i);
    return -1L;
  };
  long lastDs = -1, firstCh = static_cast<long>(lines.size());
  const std::vector<std::string> handlers = PluginFiles("CH_");
  ASSERT_FALSE(handlers.empty());
  // The older text handler ships stamped with the version it was built as,
  // which the engine's version rule refuses.
  auto refused = [&](const std::string& name) {
    const std::string line = "[ZVCORE] Ignoring request to load CH plugin from " + folder + "/" +
                             name + " - Version mismatch: ";
    for (const std::string& l : lines)
      if (l.rfind(line, 0) == 0) return true;
    return false;
  };
  for (const std::string& name : handlers) {
    const long at = find(name, "CH");
    if (name == "CH_ASCIITEXT.so") {
      EXPECT_EQ(at, -1);
      EXPECT_TRUE(refused(name));
      continue;
    }
    EXPECT_GE(at, 0) << name;
    if (at >= 0) firstCh = std::min(firstCh, at);
  }
  for (const std::string& name : PluginFiles("DS_")) {
    const long at = find(name, "DS");
    EXPECT_GE(at, 0) << name;
    lastDs = std::max(lastDs, at);
  }
  EXPECT_LT(lastDs, firstCh);
}

TEST(DeferredStartup, HiddenDebugWindowComesOnlyWithCtrlAltD) {
  FormDebug->hide();
  QKeyEvent ctrlD(QEvent::KeyPress, Qt::Key_D, Qt::ControlModifier);
  QApplication::sendEvent(FormMain->LBDataSources, &ctrlD);
  QKeyEvent altD(QEvent::KeyPress, Qt::Key_D, Qt::AltModifier);
  QApplication::sendEvent(FormMain->LBDataSources, &altD);
  EXPECT_FALSE(FormDebug->isVisible());
  QKeyEvent ctrlAltD(QEvent::KeyPress, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
  QApplication::sendEvent(FormMain->CLBFileTypes, &ctrlAltD);
  EXPECT_TRUE(FormDebug->isVisible());
}

TEST(DeferredStartup, ActionsOfADriveStayDisabledUntilOneIsSelected) {
  for (QAction* action : {FormMain->ActionStartScan, FormMain->ActionCancelScan,
                          FormMain->ActionFormat, FormMain->ActionWipe, FormMain->ActionBackup}) {
    EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
  }
  EXPECT_TRUE(FormMain->ActionOptions->isEnabled());
  EXPECT_TRUE(FormMain->ActionExit->isEnabled());
}

TEST(DeferredStartup, RescanTimerFollowsTheBrandedInterval) {
  EXPECT_FALSE(FormMain->Timer->isActive());  // the shipped branding has 0
  COEMConfigValue* interval = OEMConfig->FindValueByPath("Settings/RescanInterval");
  ASSERT_NE(interval, nullptr);
  interval->SetInt(30);
  FormMain->Initialising = true;
  QCoreApplication::postEvent(FormMain, new QEvent(QEvent::Type(1125)));
  ASSERT_TRUE(WaitUntil("the end of the start-up", [] { return !FormMain->Initialising; }));
  EXPECT_TRUE(FormMain->Timer->isActive());
  EXPECT_EQ(FormMain->Timer->interval(), 30000);
  interval->SetInt(0);
}

TEST(DeferredStartup, StartUpIsPostedOnceWhateverShowsAndIdlesFollow) {
  int enumerations = 0;
  FormMain->EventSink.OnLog.Bind([&](const char*, int, const char* text) {
    if (std::string(text).find("Scanning sources") != std::string::npos) ++enumerations;
  });
  // Tests running beside this one make and remove loop devices; the drive
  // notices they raise are held back as during a scan, so that only a
  // start-up posted again could list the sources here.
  FormMain->Busy = true;
  FormMain->hide();
  FormMain->show();
  // What the show queued (the idle handler's zero-time timer) runs first,
  // then an event posted after it: a start-up posted again would run there.
  bool turned = false;
  QTimer::singleShot(0, [&turned] {
    QMetaObject::invokeMethod(
        qApp, [&turned] { turned = true; }, Qt::QueuedConnection);
  });
  EXPECT_TRUE(WaitUntil("the events queued by the show", [&turned] { return turned; }));
  FormMain->Busy = false;
  FormMain->RescanPending = false;
  FormMain->EventSink.OnLog.Bind(FormDebug, &TFormDebug::AddLogLine);
  EXPECT_EQ(enumerations, 0);
}

// An exception that escapes an event handler is logged by the main window,
// and the program goes on.
class Throwing : public QObject {
 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw std::length_error("too long");
    return QObject::event(e);
  }
};

TEST(DeferredStartup, ExceptionOutOfAnEventHandlerIsLoggedAndDropped) {
  Throwing object;
  const int before = FormDebug->LB->count();
  const std::size_t linesBefore = FormDebug->Lines().size();
  QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
  QCoreApplication::processEvents();
  ASSERT_GT(FormDebug->LB->count(), before);
  // Drive notices of loop devices that tests beside this one make may add
  // their lines in the same pass: the line is looked for among the new ones.
  const std::vector<std::string> lines = FormDebug->Lines();
  const std::vector<std::string> added(lines.begin() + static_cast<long>(linesBefore), lines.end());
  EXPECT_NE(std::find(added.begin(), added.end(),
                      "[GUI.Main] Uncaught exception: Class 'std::length_error', Message 'too long'"),
            added.end())
      << testing::PrintToString(added);
}

TEST(DeferredStartup, MatchingFolderIsOfferedAndTheEngineRefusesIt) {
  TestFolder folder;
  std::filesystem::create_directory(folder.path() + "/CH_NOT_A_LIBRARY.so");
  const int handlers = FormMain->Engine->GetContentHandlerCount();
  const int before = FormDebug->LB->count();
  zv::LoadPlugins(FormMain->Engine, folder.path(), "GUI.Main");
  ASSERT_GT(FormDebug->LB->count(), before);
  EXPECT_NE(FormDebug->Lines().back().find("CH_NOT_A_LIBRARY.so"), std::string::npos);
  EXPECT_EQ(FormDebug->Lines().back().find("Loaded module"), std::string::npos);
  EXPECT_EQ(FormMain->Engine->GetContentHandlerCount(), handlers);
}

// Exit, closing the main window and the stop signal end the message loop
// with exit code 0 while the debug window, which has no owner, still shows.
// Last in the file: each case ends the loop that the program runs.
TEST(ProgramEnd, EveryWayOutEndsTheLoopWhileTheDebugWindowShows) {
  const std::string stopFile = AppControl.FolderPath() + "/U3APPCTL_ZV_EVENT";
  const struct {
    const char* what;
    std::function<void()> end;
  } cases[] = {
      {"Exit", [] { FormMain->ActionExit->trigger(); }},
      {"closing the main window", [] { FormMain->close(); }},
      {"the stop signal", [stopFile] { std::ofstream(stopFile) << ""; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FormMain->show();
    FormMain->ActionExit->setEnabled(true);
    FormDebug->show();
    QTimer::singleShot(0, FormMain, c.end);
    // Only a guard against a loop that does not end; it fails the case.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(kEventWaitMilliseconds);
    EXPECT_EQ(RunMessageLoop(), 0);
    ::unlink(stopFile.c_str());
    EXPECT_TRUE(FormDebug->isVisible());
  }
  FormMain->show();
  FormMain->Initialising = false;
  FormDebug->setVisible(kDebugStart);
}

}  // namespace
