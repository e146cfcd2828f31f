#include "gui/program/main_routine.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>

#include "gui/about/form_about.h"
#include "gui/app/application.h"
#include "gui/app/debug_argument.h"
#include "gui/app/dialog_runner.h"
#include "gui/app/instance_channel.h"
#include "gui/app/later_start.h"
#include "gui/app/u3_app_control.h"
#include "gui/app/uncaught_exception.h"
#include "gui/config/util.h"
#include "gui/drivetools/backup_form.h"
#include "gui/drivetools/wipe_form.h"
#include "gui/main/form_main.h"
#include "gui/main/options_hooks.h"
#include "gui/options/form_options.h"
#include "gui/options/form_plugin_options.h"
#include "gui/options/main_engine.h"

namespace zvgui {

namespace {

constexpr char kAppControlName[] = "ZV";
constexpr int kExitFailed = 1;
// How long a later start waits for a running instance to show its window
// or to end, and how often it looks.
constexpr auto kLaterStartWait = std::chrono::seconds(60);
constexpr auto kLaterStartPause = std::chrono::milliseconds(100);

[[noreturn]] void EndProcess(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace

MainRoutine::MainRoutine(int& argc, char** argv) : argc_(argc), argv_(argv) { Util::Initialize(); }

// Only tests destroy a routine; the program ends through EndProcess.
MainRoutine::~MainRoutine() = default;

std::optional<int> MainRoutine::StartInstanceControl() {
  RuntimeFolder folder;
  std::string error;
  if (!OpenRuntimeFolder(RuntimeFolderPath(), &folder, &error) ||
      !AppControl.Create(kAppControlName, std::move(folder), &error)) {
    std::fprintf(stderr, "ZVGUI: %s\n", error.c_str());
    return kExitFailed;
  }
  InstallStopSignalHandler();
  if (AppControl.IsFirstInstance()) return std::nullopt;
  // Another instance holds the lock: its window comes forward, or, where
  // none answers (the other is ending, or still opening its window), this
  // start waits for the lock and becomes the first.
  const QString channel = CInstanceChannel::SocketPath(AppControl.FolderPath());
  const auto deadline = std::chrono::steady_clock::now() + kLaterStartWait;
  bool waitSaid = false;
  error.clear();
  const LaterStartResult result = RunLaterStart({
      [&] { return CInstanceChannel::SendRaiseRequest(channel); },
      [&] { return AppControl.TryBecomeFirst(&error) || !error.empty(); },
      [&] { return std::chrono::steady_clock::now() < deadline; },
      [&] {
        if (!waitSaid) {
          std::fprintf(stderr, "ZVGUI: the running instance has no window to bring forward; "
                               "waiting for it to end\n");
          waitSaid = true;
        }
        std::this_thread::sleep_for(kLaterStartPause);
      },
  });
  if (!error.empty()) {
    std::fprintf(stderr, "ZVGUI: %s\n", error.c_str());
    return kExitFailed;
  }
  if (result == LaterStartResult::kFirstNow) return std::nullopt;
  if (result == LaterStartResult::kNoAnswer) {
    std::fprintf(stderr, "ZVGUI: the running instance neither showed its window nor ended\n");
  }
  return 0;
}

void MainRoutine::ReadArguments() {
  for (int i = 1; i < argc_; ++i) {
    if (IsDebugArgument(argv_[i])) DebugStart = true;
  }
}

void MainRoutine::CreateApplication() { app_ = std::make_unique<TApplication>(argc_, argv_); }

std::optional<int> MainRoutine::LoadConfiguration() {
  if (!LoadOEMConfig()) {
    std::fprintf(stderr, "ZVGUI: the branding file %sZV.OEM is missing or not valid\n",
                 GetDataDir().c_str());
    return kExitFailed;
  }
  LoadUserConfig();
  return std::nullopt;
}

void MainRoutine::CreateForms() {
  new TFormMain();
  // The option dialogs reach the engine through the main window.
  SetMainEngineAccessor([] { return FormMain != nullptr ? FormMain->Engine : nullptr; });
  FormOptions = new TFormOptions();
  FormPluginOptions = new TFormPluginOptions();
  FormAbout = new TFormAbout();
  // The backup and wipe dialogs write their log lines to the main window's
  // engine and end a run quietly on the portable-drive stop signal.
  FormWipe = new TFormWipe(FormMain);
  FormBackup = new TFormBackup(FormMain);
  for (TProgressForm* form : {static_cast<TProgressForm*>(FormWipe),
                              static_cast<TProgressForm*>(FormBackup)}) {
    form->Services.engine = FormMain->Engine;
    form->Services.stopRequested = [] { return AppControl.StopRequested(); };
  }
  // What the main window asks of the option dialogs.
  TOptionsHooks& hooks = OptionsHooks();
  hooks.LoadOptions = [] { FormOptions->LoadOptions(); };
  hooks.SaveOptions = [] { FormOptions->SaveOptions(); };
  hooks.ShowOptions = [] { RunDialog(*FormOptions); };
  hooks.ApplyLanguage = {[] { FormOptions->ApplyLanguage(); },
                         [] { FormPluginOptions->ApplyLanguage(); },
                         [] { FormWipe->ApplyLanguage(); },
                         [] { FormBackup->ApplyLanguage(); }};
}

int MainRoutine::RunMessageLoop() {
  FormMain->show();
  return ::RunMessageLoop();
}

void RunProgram(int argc, char** argv) {
  MainRoutine routine(argc, argv);
  if (std::optional<int> code = routine.StartInstanceControl()) EndProcess(*code);
  try {
    routine.ReadArguments();
    routine.CreateApplication();
    if (std::optional<int> code = routine.LoadConfiguration()) EndProcess(*code);
    routine.CreateForms();
    routine.RunMessageLoop();
  } catch (...) {
    const ExceptionDescription what = DescribeException(std::current_exception());
    std::fprintf(stderr, "ZVGUI: %s: %s\n", what.className.c_str(), what.message.c_str());
  }
  EndProcess(0);
}

}  // namespace zvgui
