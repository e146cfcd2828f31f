/*
 * A modal progress dialog that runs one piece of work, through Run, each time ShowModalRun is
 * called. When the dialog is first shown or activated, it posts a start event to itself, so Run
 * executes inside exec's event loop. The Cancel button, plain Escape and a session-end request
 * only set CancelRequested. The dialog refuses to close until FinishRun has set Finished, and the
 * Services callbacks let the work pump events and read ticks while it runs.
 */
#include "gui/drivetools/progress_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QStyle>
#include <exception>

#include "gui/config/language.h"
#include "gui/config/language_font.h"
#include "gui/config/language_texts.h"
#include "gui/config/message_box.h"
#include "gui/drivetools/run_progress.h"

namespace {

// Places and sizes of the controls, in pixels of the client area.
constexpr QRect kInfoLabel(8, 8, 351, 20);
constexpr QRect kProgressLabel(8, 32, 351, 20);
constexpr QRect kGauge(8, 58, 353, 21);
constexpr QRect kCancelButton(146, 92, 75, 25);

// The label is a child of parent, so Qt deletes it with the dialog.
QLabel* MakeLabel(QWidget* parent, const char* name, const QRect& place) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setGeometry(place);
  // Paths and file names are shown as they are, never as markup.
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

TProgressForm::TProgressForm(QWidget* parent, int startEventType, const char* infoLabelName)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      startEvent_(static_cast<QEvent::Type>(startEventType)) {
  setFixedSize(kClientWidth, kClientHeight);
  setModal(true);
  LabelInfo = MakeLabel(this, infoLabelName, kInfoLabel);
  LabelProgress = MakeLabel(this, "LabelProgress", kProgressLabel);
  GaugeProgress = new QProgressBar(this);
  GaugeProgress->setObjectName("GaugeProgress");
  GaugeProgress->setGeometry(kGauge);
  GaugeProgress->setRange(0, 100);
  GaugeProgress->setValue(0);
  BtnCancel = new QPushButton(this);
  BtnCancel->setObjectName("BtnCancel");
  BtnCancel->setGeometry(kCancelButton);
  BtnCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
  // Without this, a focused Cancel button could become the default and be pressed by Enter.
  BtnCancel->setAutoDefault(false);
  connect(BtnCancel, &QPushButton::clicked, this, [this] { CancelRequested = true; });
  // A session-end request cancels only a run in progress; it never closes the dialog itself.
  connect(qApp, &QGuiApplication::commitDataRequest, this,
          [this](QSessionManager&) { WMQueryEndSession(); });

  // The defaults keep the dialog responsive during Run and never ask the work to stop.
  Services.pump = [] { QCoreApplication::processEvents(); };
  Services.tickCount = SteadyTickCount;
  Services.stopRequested = [] { return false; };
}

TProgressForm::~TProgressForm() = default;

void TProgressForm::ApplyLanguageTexts(const char* titleKey) {
  ApplyLanguageFont(*this);
  std::string names;
  if (!AppNameParameters(names)) names.clear();
  setWindowTitle(QString::fromStdString(AppLanguage->GetTextWithParams(titleKey, names)));
  BtnCancel->setText(QString::fromStdString(AppLanguage->GetText("Generic.Cancel")));
}

void TProgressForm::ShowProgress(const std::string& text) {
  LabelProgress->setText(QString::fromStdString(text));
}

void TProgressForm::ShowGauge(int percent) { GaugeProgress->setValue(percent); }

void TProgressForm::ShowError(const std::string& text) {
  WorkEnded();
  ShowMessageDlg(text, mtError, mbOK, font());
}

void TProgressForm::ShowInformation(const std::string& text) {
  WorkEnded();
  ShowInfo(text, font());
}

void TProgressForm::WorkEnded() { BtnCancel->setEnabled(false); }

bool TProgressForm::ConfirmWarning(const std::string& text) {
  return ShowMessageDlg(text, mtWarning, mbYesNo, font(), mbNo) == mrYes;
}

void TProgressForm::ShowModalRun() {
  // Reset on each call so a second run can start and closing stays refused until it finishes.
  Finished = false;
  startPosted_ = false;
  BtnCancel->setEnabled(true);
  CentreOnParent();
  exec();
}

void TProgressForm::PostStartOnce() {
  // A hidden dialog starts nothing: the wipe asks its question before the
  // dialog is shown, and an activation then must not start a run.
  if (startPosted_ || !isVisible()) return;
  startPosted_ = true;
  // Posted rather than called, so Run starts only after showing and activation have been handled.
  QCoreApplication::postEvent(this, new QEvent(startEvent_));
}

bool TProgressForm::event(QEvent* e) {
  if (e->type() == startEvent_) {
    runActive_ = true;
    ++runsStarted_;
    // An exception must not leave through Qt's event loop: its message is
    // shown (not while the program is asked to end) and the dialog closes.
    try {
      Run();
    } catch (const std::exception& e) {
      // stopRequested may be empty, so it is tested before it is called.
      if (!Services.stopRequested || !Services.stopRequested()) ShowInformation(e.what());
    }
    runActive_ = false;
    // FinishRun sets Finished before done, so the closeEvent and reject guards let the dialog go.
    FinishRun();
    return true;
  }
  if (e->type() == QEvent::WindowActivate) PostStartOnce();
  return QDialog::event(e);
}

void TProgressForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  PostStartOnce();
}

void TProgressForm::FinishRun() {
  Finished = true;
  done(QDialog::Accepted);
}

void TProgressForm::closeEvent(QCloseEvent* e) {
  // The window's close button does nothing while work is unfinished.
  if (!Finished) {
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

void TProgressForm::reject() {
  if (!Finished) return;
  QDialog::reject();
}

void TProgressForm::keyPressEvent(QKeyEvent* e) {
  // Escape is routed to Cancel, because the reject it would otherwise reach is refused mid-run;
  // Escape with any modifier goes to QDialog.
  if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
    BtnCancel->click();
    return;
  }
  QDialog::keyPressEvent(e);
}

void TProgressForm::WMQueryEndSession() {
  if (runActive_) CancelRequested = true;
}

void TProgressForm::CentreOnParent() {
  const QWidget* parent = parentWidget();
  QRect area;
  if (parent != nullptr) {
    area = parent->frameGeometry();
  } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    area = screen->availableGeometry();
  }
  // The dialog's centre is moved onto the area's centre; with neither a parent nor a primary
  // screen, the area stays invalid and the dialog stays put.
  if (area.isValid()) move(area.center() - rect().center());
}
