// The main window's side of a recovered file: counted, saved and listed by
// the window's TRecoveredFiles, with one box per scan for files that could
// not be saved.

#include <QLineEdit>
#include <exception>

#include "gui/app/gui_log.h"
#include "gui/config/language.h"
#include "gui/config/message_box.h"
#include "gui/main/form_main.h"
#include "gui/recovered/recovered_files.h"

void TFormMain::ShowFileCount() {
  if (UnshownFileCount == 0) return;
  EditFileCount->setText(QString::number(EditFileCount->text().toLongLong() + UnshownFileCount));
  UnshownFileCount = 0;
}

void TFormMain::OnFileRecovered(CContentHandler* handler, CDataStream* file) {
  SavingFile = true;
  CopyCancel.BeginCopy();
  RecoveredFiles->Writer().SetCancelledFlag(CopyCancel.CancelledFlag());
  ++RecoveredFileCount;
  // During a scan the count shows with the event pass, as the position does.
  ++UnshownFileCount;
  if (!ScanRunning) ShowFileCount();
  try {
    const TRecoveredFiles::Delivery delivery = RecoveredFiles->Deliver(
        Engine, handler, file, RecoveredFileCount,
        ScanRunning && ScanSaving != nullptr ? *ScanSaving : ReadRecoveredFileSettings());
    // A file the stop signal cut is gone: it counts as nothing.
    if (delivery.outcome == TRecoveredFiles::Outcome::kCancelled) {
      --RecoveredFileCount;
      --UnshownFileCount;
      if (!ScanRunning) ShowFileCount();
    }
    // The first failure of a scan is shown; the rest are counted for its
    // end message, so a full or read-only disk gives one box, not thousands.
    if (delivery.outcome == TRecoveredFiles::Outcome::kNotSaved &&
        RecoveredFiles->FilesNotSaved() == 1 && !StopRequested()) {
      ShowInfo(delivery.folder
                   ? AppLanguage->GetTextWithParams(
                         "MainForm.MessageSaveFolderFailed",
                         "FOLDER=" + delivery.path + "\nREASON=" + delivery.reason + "\n")
                   : AppLanguage->GetTextWithParams(
                         "MainForm.MessageSaveFailed",
                         "FILE=" + delivery.path + "\nREASON=" + delivery.reason + "\n"),
               font());
    }
  } catch (const std::exception& e) {
    LogMain(4, std::string("Recovered file not saved: ") + e.what());
  }
  CopyCancel.EndCopy();
  SavingFile = false;
  if (PendingPreview != nullptr) {
    CFileInfo* pending = PendingPreview;
    PendingPreview = nullptr;
    ShowPreview(pending);
  }
}
