#pragma once
// TFormBackup: the modal dialog that copies a drive into a disk-image file
// (".ZVI", raw blocks, no header). The main routine creates one, FormBackup,
// for every backup; the run itself is CBackupRun.

#include <functional>
#include <memory>
#include <string>

#include "gui/drivetools/image_file.h"
#include "gui/drivetools/progress_form.h"

class CDataSource;

class TFormBackup : public TProgressForm {
 public:
  // The start event: message 1224 of the designed dialog.
  static constexpr int kStartEvent = 1224;

  explicit TFormBackup(QWidget* parent = nullptr);

  // Font, caption ("BackupForm.Title") and button text from the language.
  void ApplyLanguage();
  // Backs source up into the image file at imageFileName (a full path):
  // sets the labels, shows the dialog modally and returns when it closed.
  // A null source shows nothing.
  void Execute(CDataSource* source, const std::string& imageFileName);

  CDataSource* Source = nullptr;
  std::string ImageFileName;

  // Makes the image sink of each run (the image file; tests put in sinks
  // that fail).
  std::function<std::unique_ptr<CImageSink>()> MakeImageSink;

 protected:
  // The whole backup (message 1224).
  void Run() override;
};

// The program's one backup dialog, created by the main routine.
extern TFormBackup* FormBackup;
