/*
 * Implements the backup dialog: Execute stores the source and image path, fills the information
 * and progress labels from the language and shows the dialog modally; Run, on the start event,
 * builds a fresh image sink and hands source, path, view and cancel flag to CBackupRun, which does
 * the copy.
 */
#include "gui/drivetools/backup_form.h"

#include <QLabel>

#include "gui/config/language.h"
#include "gui/drivetools/backup_run.h"
#include "gui/drivetools/run_progress.h"
#include "plugin/data_source.h"

TFormBackup* FormBackup = nullptr;

TFormBackup::TFormBackup(QWidget* parent) : TProgressForm(parent, kStartEvent, "LabelBackup") {
  MakeImageSink = [] { return std::make_unique<CImageFile>(); };
  ApplyLanguage();
}

void TFormBackup::ApplyLanguage() { ApplyLanguageTexts("BackupForm.Title"); }

void TFormBackup::Execute(CDataSource* source, const std::string& imageFileName) {
  Source = source;
  ImageFileName = imageFileName;
  // Reset on every Execute, since CBackupRun holds the flag by reference and reads it throughout
  // the run.
  CancelRequested = false;
  if (source == nullptr) return;
  const std::string path = SourcePath(source);
  LabelInfo->setText(QString::fromStdString(AppLanguage->GetTextWithParams(
      "BackupForm.LabelBackupInformation",
      ParamText().Add("SOURCE", path).Add("DESTINATION", FileNameOf(imageFileName)).Text())));
  LabelProgress->setText(QString::fromStdString(AppLanguage->GetTextWithParams(
      "BackupForm.LabelBackupProgress", StartParameters(source->GetBlockSize(), source->GetBlockCount()))));
  ShowModalRun();
}

void TFormBackup::Run() {
  // The sink must outlive run, which keeps a reference to it; both are destroyed when Run returns.
  std::unique_ptr<CImageSink> sink = MakeImageSink();
  CBackupRun run(Source, ImageFileName, Services, *this, *sink, CancelRequested, *System);
  run.Run();
}
