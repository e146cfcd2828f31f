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

void TFormWipe::ApplyLanguage() { ApplyLanguageTexts("WipeForm.Title"); }

void TFormWipe::Execute(CDataSource* source) {
  Source = source;
  CancelRequested = false;
  if (source == nullptr) return;
  LabelInfo->setText(QString::fromStdString(AppLanguage->GetTextWithParams(
      "WipeForm.LabelWipeInformation", ParamText().Add("TARGET", SourcePath(source)).Text())));
  LabelProgress->setText(QString::fromStdString(AppLanguage->GetTextWithParams(
      "WipeForm.LabelWipeProgress", StartParameters(source->GetBlockSize(), source->GetBlockCount()))));
  ShowModalRun();
}

void TFormWipe::Run() {
  CWipeRun run(Source, Services, *this, ZeroBuffer, CancelRequested, *System);
  run.Run();
}
