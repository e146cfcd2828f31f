#include "gui/main/form_main.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QSessionManager>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <cstdlib>

#include "gui/app/application.h"
#include "gui/app/gui_log.h"
#include "gui/app/instance_channel.h"
#include "gui/app/program_events.h"
#include "gui/app/u3_app_control.h"
#include "gui/app/uncaught_exception.h"
#include "gui/config/branding_images.h"
#include "gui/config/language.h"
#include "gui/config/message_box.h"
#include "gui/config/util.h"
#include "gui/debug/form_debug.h"
#include "gui/preview/preview_pane.h"
#include "gui/drives/device_monitor.h"
#include "gui/recovered/recovered_files.h"
#include "gui/splash/form_splash.h"
#include "plugin/zorvanta.h"

extern "C" CZorvanta* _GetZVSingleton();

TFormMain* FormMain = nullptr;

namespace {
constexpr int kMillisecondsPerSecond = 1000;
}

TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent) {
  setObjectName("FormMain");
  BuildForm();
  FormCreate();
}

TFormMain::~TFormMain() {
  RecoveredFiles.reset();
  // FormDestroy
  qApp->removeEventFilter(this);
  if (Engine != nullptr) Engine->SetEventHandler(nullptr);
  if (FormMain == this) {
    SetLogEngine(nullptr);
    SetUncaughtExceptionHandler({});
    FormMain = nullptr;
  }
}

void TFormMain::FormCreate() {
  if (FormMain == nullptr) FormMain = this;
  ViewMode = 4;
  ClaimInstanceChannel();
  // The program has one main window; a second one (only tests make one)
  // leaves the program-wide handlers to the first.
  if (FormMain == this) {
    SetUncaughtExceptionHandler([this](std::exception_ptr e) { OnUncaughtException(e); });
  }
  RescanPending = false;
  Busy = false;
  SavingFile = false;
  PendingPreview = nullptr;
  const ToolBarSettings toolBar = ReadToolBarSettings(*OEMConfig);
  ToolBarStyle = toolBar.style;
  LoadGlyphs();
  LoadOEMPicture(ImageUpgrade, "Graphics/UpgradeFULL");
  ImageUpgrade->resize(ImageUpgrade->pixmap().size());
  // Qt draws a picture's transparent parts as they are; the flag is still
  // required of the branding.
  OEMConfig->GetValueByPath("Settings/TransparentUpdateLogo");
  LayoutToolBar(toolBar);

  if (FormDebug == nullptr) FormDebug = new TFormDebug();
  if (FormSplash == nullptr) FormSplash = new TFormSplash();
  LoadOEMPicture(FormSplash->Image, "Graphics/SplashFULL");
  const std::int64_t splashSeconds =
      OEMConfig->GetValueByPath("Settings/SplashDisplayTime")->GetInt();
  if (splashSeconds > 0) {
    // A time of 0 (or less) shows no splash rather than one that stays.
    FormSplash->show();
    FormSplash->Timer1->start(static_cast<int>(splashSeconds * kMillisecondsPerSecond));
  }

  Engine = _GetZVSingleton();
  if (FormMain == this) SetLogEngine(Engine);
  Engine->SetEventHandler(&EventSink);
  if (FormMain == this) {
    AppLanguage->SetProblemLog([](const std::string& path, const std::string& reason) {
      LogMain(3,
              "Language file " + path + ": " + reason + "; the texts it lacks show as their keys");
    });
  }
  AppLanguage->SetLanguage(UserConfig->GetValueByPath("UserOptions/Language/Value")->GetInt());
  SearchGroups.clear();
  CorruptedFilePicture = LoadOEMBitmap("Graphics/CorruptedFile");
  PreviewUnavailablePicture = LoadOEMBitmap("Graphics/PreviewUnavailable");
  ApplyLanguage();
  StartupPosted = false;
  Initialising = true;
  qApp->installEventFilter(this);
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::commitDataRequest, this, &TFormMain::OnEndSession);
  }
}

void TFormMain::ClaimInstanceChannel() {
  // Without a runtime folder (tests that start no instance control) there is
  // no channel, as when the shared mapping could not be made.
  if (AppControl.FolderPath().empty()) return;
  channel_ = new CInstanceChannel([this] {
    QCoreApplication::postEvent(this, new QEvent(zvgui::kRestoreAndBringToFrontEvent));
  }, this);
  if (channel_->Start(AppControl.FolderPath()) == CInstanceChannel::StartResult::OtherRaised) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
}

void TFormMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The first idle moment after the window shows.
  if (!StartupPosted) QTimer::singleShot(0, this, [this] { OnIdleHandler(); });
}

void TFormMain::OnIdleHandler() {
  if (StartupPosted) return;
  StartupPosted = true;
  QCoreApplication::postEvent(this, new QEvent(zvgui::kDeferredStartupEvent));
}

bool TFormMain::event(QEvent* event) {
  if (event->type() == zvgui::kRestoreAndBringToFrontEvent) {
    RestoreAndBringToFront();
    return true;
  }
  if (event->type() == zvgui::kDeferredStartupEvent) {
    DeferredStartup();
    return true;
  }
  return QMainWindow::event(event);
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
  // Keys reach the window before the focused control takes them.
  if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == this) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (FormKeyDown(key->key(), key->modifiers())) return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TFormMain::RestoreAndBringToFront() {
  if (isMinimized()) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  if (!isVisible()) show();
  raise();
  activateWindow();
}

void TFormMain::OnEndSession(QSessionManager&) { close(); }

void TFormMain::Timer1Timer() {
  if (!AppControl.StopRequested()) return;
  if (SBCancelScan->isEnabled()) SBCancelScan->click();
  EndProgram();
}

void TFormMain::EndProgram() {
  // The process may take a while yet (a scan returns first): a later start
  // meanwhile must not raise a window that is going away, but wait for it.
  if (EndMessageLoop() && channel_ != nullptr) channel_->Close();
}

void TFormMain::closeEvent(QCloseEvent* event) {
  if (!ActionExit->isEnabled() && !StopRequested()) {
    event->ignore();
    // A close ignored without a word looks like a hung program: during a
    // scan the user is told why and may cancel it, the window closing once
    // the scan has returned.
    if (ActionCancelScan->isEnabled() && !CloseAfterScan &&
        ShowMessageDlg(AppLanguage->GetTextWithParams("MainForm.MessageCloseDuringScan",
                                                      "SOURCE=" + ScanSourcePath + "\n"),
                       mtConfirmation, mbYesNo, font(), mbNo) == mrYes &&
        ActionCancelScan->isEnabled()) {
      CloseAfterScan = true;
      ActionCancelScanExecute();
    }
    return;
  }
  ShowPreview(nullptr);
  FormClose();
  event->accept();
  // Closing the main window ends the program, whatever other window shows.
  EndProgram();
}

void TFormMain::FormClose() {
  Initialising = true;
  RecoveredFiles->Clear();
}

void TFormMain::OnUncaughtException(std::exception_ptr exception) {
  if (Engine == nullptr) return;
  const ExceptionDescription what = DescribeException(exception);
  LogMain(5, "Uncaught exception: Class '" + what.className + "', Message '" + what.message + "'");
}

