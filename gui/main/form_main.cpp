#include "gui/main/form_main.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QSessionManager>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <cstdlib>

#include "gui/app/gui_log.h"
#include "gui/app/instance_channel.h"
#include "gui/app/program_events.h"
#include "gui/app/u3_app_control.h"
#include "plugin/zorvanta.h"

extern "C" CZorvanta* _GetZVSingleton();

TFormMain* FormMain = nullptr;

namespace {
constexpr int kStopWatchMilliseconds = 100;
}

TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent) {
  setObjectName("FormMain");
  BuildForm();
  FormCreate();
}

TFormMain::~TFormMain() {
  // FormDestroy
  if (Engine != nullptr) Engine->SetEventHandler(nullptr);
  if (GetLogEngine() == Engine) SetLogEngine(nullptr);
  if (FormMain == this) FormMain = nullptr;
}

void TFormMain::BuildForm() {
  ActionExit = new QAction(this);
  ActionExit->setObjectName("ActionExit");
  connect(ActionExit, &QAction::triggered, this, &TFormMain::ActionExitExecute);
  ActionCancelScan = new QAction(this);
  ActionCancelScan->setObjectName("ActionCancelScan");
  ActionCancelScan->setEnabled(false);
  connect(ActionCancelScan, &QAction::triggered, this, &TFormMain::ActionCancelScanExecute);

  SBExit = new QToolButton(this);
  SBExit->setObjectName("SBExit");
  SBExit->setDefaultAction(ActionExit);
  SBCancelScan = new QToolButton(this);
  SBCancelScan->setObjectName("SBCancelScan");
  SBCancelScan->setDefaultAction(ActionCancelScan);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(kStopWatchMilliseconds);
  connect(Timer1, &QTimer::timeout, this, &TFormMain::Timer1Timer);
  Timer1->start();
}

void TFormMain::FormCreate() {
  FormMain = this;
  ViewMode = 4;
  ClaimInstanceChannel();
  RescanPending = false;
  Busy = false;
  SavingFile = false;
  PendingPreview = nullptr;

  Engine = _GetZVSingleton();
  SetLogEngine(Engine);
  Engine->SetEventHandler(&EventSink);

  StartupPosted = false;
  Initialising = true;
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

bool TFormMain::event(QEvent* event) {
  if (event->type() == zvgui::kRestoreAndBringToFrontEvent) {
    RestoreAndBringToFront();
    return true;
  }
  return QMainWindow::event(event);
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
  QCoreApplication::exit(0);
}

void TFormMain::ActionExitExecute() { close(); }

void TFormMain::ActionCancelScanExecute() { CancelRequested = true; }

void TFormMain::closeEvent(QCloseEvent* event) {
  if (!ActionExit->isEnabled() && !AppControl.StopRequested()) {
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
}

void TFormMain::FormClose() { Initialising = true; }
