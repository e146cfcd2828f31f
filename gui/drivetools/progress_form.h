#pragma once
// TProgressForm: the modal progress dialog that the backup and the wipe
// share. It owns the controls and the mechanics around a run; the run
// itself (CBackupRun, CWipeRun) knows no widget and reports through the
// CRunView this frame implements.
//
// Mechanics: ShowModalRun clears Finished and shows the dialog modally;
// the first activation (or show) of the visible dialog posts the start
// event (1224 backup, 1225 wipe) once, so a run starts from the dialog's own queue after it is on
// screen. Exactly one run per showing: the start event is posted where a
// started flag is set, and later activations (a box closing, the window
// raised again) post nothing. While the run is active the dialog refuses to
// close (closeEvent, reject); Escape presses BtnCancel; the end of the
// session (commitDataRequest) only sets the cancel flag and never vetoes.
// Every end of a run sets Finished and closes the dialog, which returns
// from ShowModalRun; an exception that leaves the run is shown (unless the
// stop signal is set) and ends it the same way.

#include <QDialog>
#include <QEvent>

#include "gui/drivetools/run_services.h"
#include "platform/volume_system.h"

class QLabel;
class QProgressBar;
class QPushButton;

class TProgressForm : public QDialog, public CRunView {
 public:
  // The client area's designed size, in pixels.
  static constexpr int kClientWidth = 367;
  static constexpr int kClientHeight = 125;

  // infoLabelName: "LabelBackup" or "LabelWipe". parent: the main window,
  // which the dialog is centred on.
  TProgressForm(QWidget* parent, int startEventType, const char* infoLabelName);
  ~TProgressForm() override;

  // Controls, by their designed object names.
  QLabel* LabelInfo = nullptr;
  QLabel* LabelProgress = nullptr;
  QProgressBar* GaugeProgress = nullptr;
  QPushButton* BtnCancel = nullptr;

  // The cancel flag and the finished flag of the designed dialog.
  bool CancelRequested = false;
  bool Finished = false;

  // What the runs take from the program: the main routine sets the engine
  // and the stop signal; tests put in their own pump, clock and stop.
  RunServices Services;
  // The system root for the drive queries (the running system's; tests use
  // a fake root).
  const plat::VolumeSystem* System = &plat::VolumeSystem::Host();

  // How many runs have started over the dialog's life.
  int RunsStarted() const { return runsStarted_; }
  bool RunActive() const { return runActive_; }

  // Sets the font from the language ("Font.Name", "Font.Size"), the caption
  // from titleKey with the application's name parameters, and BtnCancel's
  // text ("Generic.Cancel").
  void ApplyLanguageTexts(const char* titleKey);

  // CRunView, in the dialog's font. BtnCancel is enabled while a run
  // works and disabled once its work has ended; every error or information
  // box of a run comes at its end, so it disables BtnCancel too.
  void ShowProgress(const std::string& text) override;
  void ShowGauge(int percent) override;
  void ShowError(const std::string& text) override;
  void ShowInformation(const std::string& text) override;
  bool ConfirmWarning(const std::string& text) override;
  void WorkEnded() override;

  // Refuses while the run is active.
  void reject() override;
  // The end of the session (WM_QUERYENDSESSION; commitDataRequest): cancels
  // a running run; the session may always end.
  void WMQueryEndSession();

 protected:
  // Clears Finished, shows the dialog modally and returns when it closed.
  void ShowModalRun();
  // The run of one showing, called from the start event.
  virtual void Run() = 0;
  // The end of every run: Finished set, the dialog closed.
  void FinishRun();

  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void PostStartOnce();
  void CentreOnParent();

  QEvent::Type startEvent_;
  bool startPosted_ = false;
  bool runActive_ = false;
  int runsStarted_ = 0;
};
