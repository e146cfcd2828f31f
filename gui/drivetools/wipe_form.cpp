/*
 * Drives one wipe from its dialog: Execute builds a CWipeRun over the dialog's services, buffer,
 * cancel flag and system root, asks its question while the dialog is hidden, then fills the labels
 * and shows the dialog modally; the start event calls Run, which does the writing, and the run is
 * dropped once Execute returns.
 */
#include "gui/drivetools/wipe_form.h"

#include <QLabel>

#include "gui/config/language.h"
#include "gui/drivetools/run_progress.h"
#include "gui/drivetools/wipe_run.h"
#include "plugin/data_source.h"

TFormWipe* FormWipe = nullptr;

TFormWipe::TFormWipe(QWidget* parent) : TProgressForm(parent, kStartEvent, "LabelWipe") {
  ApplyLanguage();
}

TFormWipe::~TFormWipe() = default;

void TFormWipe::ApplyLanguage() { ApplyLanguageTexts("WipeForm.Title"); }

void TFormWipe::Execute(CDataSource* source) {
  Source = source;
  CancelRequested = false;
  if (source == nullptr) return;
  run_ = std::make_unique<CWipeRun>(Source, Services, *this, ZeroBuffer, CancelRequested, *System);
  if (!run_->Confirm()) {
    // The wipe ended at its question: the dialog was never shown.
    run_.reset();
    Finished = true;
    return;
  }
  LabelInfo->setText(QString::fromStdString(AppLanguage->GetTextWithParams(
      "WipeForm.LabelWipeInformation", ParamText().Add("TARGET", SourcePath(source)).Text())));
  LabelProgress->setText(QString::fromStdString(AppLanguage->GetTextWithParams(
      "WipeForm.LabelWipeProgress", StartParameters(source->GetBlockSize(), source->GetBlockCount()))));
  ShowModalRun();
  run_.reset();
}

void TFormWipe::Run() {
  // Run does nothing when no run is held, as after Execute has returned.
  if (run_ != nullptr) run_->Write();
}
