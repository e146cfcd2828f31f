// The drive actions besides the scan: Backup and Wipe run in their modal
// dialogs while the window is busy; Format hands the drive to the desktop's
// disk tool; Open File and Close File mount and unmount disk images.

#include <sys/stat.h>

#include <QAction>
#include <QFileDialog>
#include <QListWidget>
#include <QProcess>
#include <QStandardPaths>
#include <cstring>
#include <exception>
#include <string>

#include "gui/app/file_dialog_runner.h"
#include "gui/app/gui_log.h"
#include "gui/config/language.h"
#include "gui/config/message_box.h"
#include "gui/config/util.h"
#include "gui/drivetools/backup_form.h"
#include "gui/drivetools/wipe_form.h"
#include "gui/drives/disk_image_dialogs.h"
#include "gui/main/form_main.h"
#include "platform/last_error.h"
#include "plugin/data_source.h"
#include "plugin/zorvanta.h"

namespace {

constexpr std::size_t kPathBufferSize = 1024;

std::string SourcePath(CDataSource* source) {
  char buffer[kPathBufferSize] = {};
  source->GetPath(buffer);
  buffer[kPathBufferSize - 1] = '\0';
  return buffer;
}

// The plain box of an exception that left a backup or wipe.
void ShowExceptionMessage(const std::exception& e, const QFont& font) {
  ShowMessageDlg(e.what(), mtCustom, mbOK, font);
}

}  // namespace

void TFormMain::SetUpDriveActions() {
  SD = new QFileDialog(this);
  SD->setObjectName("SD");
  OD = new QFileDialog(this);
  OD->setObjectName("OD");
  connect(ActionBackup, &QAction::triggered, this, &TFormMain::ActionBackupExecute);
  connect(ActionWipe, &QAction::triggered, this, &TFormMain::ActionWipeExecute);
  connect(ActionFormat, &QAction::triggered, this, &TFormMain::ActionFormatExecute);
  connect(ActionOpenFile, &QAction::triggered, this, &TFormMain::ActionOpenFileExecute);
  connect(ActionCloseFile, &QAction::triggered, this, &TFormMain::ActionCloseFileExecute);
}

std::optional<std::string> TFormMain::ChooseDiskImage(QFileDialog* dialog, bool saving) {
  SetUpDiskImageDialog(*dialog, saving, DiskImageDir());
  const std::optional<QString> chosen = RunFileDialog(*dialog);
  if (!chosen) return std::nullopt;
  const std::string path = chosen->toStdString();
  StoreDiskImageDir(path);
  return path;
}

void TFormMain::ActionBackupExecute() {
  if (Busy) return;
  CDataSource* source = SelectedDataSource();
  if (source == nullptr) {
    LBDataSourcesClick();
    return;
  }
  const std::string name = source->GetName();
  try {
    if (const std::optional<std::string> image = ChooseDiskImage(SD, true)) {
      // The file dialog ran the event loop: a drive change may have deleted
      // the source meanwhile, so it is looked up again.
      source = Engine->FindDataSource(name.c_str());
      if (source != nullptr && FormBackup != nullptr) {
        Busy = true;
        SetOperationRunning(true, false);
        LBDataSourcesClick();
        CancelRequested = false;
        FormBackup->Execute(source, *image);
      }
    }
  } catch (const std::exception& e) {
    ShowExceptionMessage(e, font());
  }
  SetOperationRunning(false, false);
  EndLongOperation(LongOperation::kBackup);
}

void TFormMain::ActionWipeExecute() {
  if (Busy) return;
  CDataSource* source = SelectedDataSource();
  if (source == nullptr) {
    LBDataSourcesClick();
    return;
  }
  Busy = true;
  SetOperationRunning(true, false);
  LBDataSourcesClick();
  CancelRequested = false;
  try {
    if (FormWipe != nullptr) FormWipe->Execute(source);
  } catch (const std::exception& e) {
    if (!StopRequested()) ShowExceptionMessage(e, font());
  }
  SetOperationRunning(false, false);
  EndLongOperation(LongOperation::kWipe);
}

void TFormMain::ActionFormatExecute() {
  CDataSource* source = SelectedDataSource();
  if (source == nullptr || Busy || !source->IsReady()) return;
  const int kind = source->GetDriveType();
  if (kind != CDataSource::kFixed && kind != CDataSource::kFloppy &&
      kind != CDataSource::kRemovable) {
    return;
  }
  // Only a block device goes to the tool, and as one argument of a list:
  // no shell ever sees the path.
  const std::string device = SourcePath(source);
  struct stat status {};
  if (device.empty() || ::stat(device.c_str(), &status) != 0 || !S_ISBLK(status.st_mode)) return;
  const QString tool = QStandardPaths::findExecutable("gnome-disks");
  if (tool.isEmpty()) {
    ShowInfo(AppLanguage->GetText("MainForm.MessageNoFormatTool"), font());
    return;
  }
  if (!QProcess::startDetached(tool, {"--block-device", QString::fromStdString(device),
                                      "--format-device"})) {
    LogMain(3, "The format tool " + tool.toStdString() + " could not be started");
  }
}

void TFormMain::ActionOpenFileExecute() {
  const std::optional<std::string> image = ChooseDiskImage(OD, false);
  if (!image) return;
  plat::SetLastError(plat::ERROR_SUCCESS);
  if (CDataSource* source = Engine->MountFile(image->c_str())) {
    const std::string name = source->GetName();
    if (QListWidgetItem* line = FindDataSourceLine(name)) {
      LBDataSources->setCurrentItem(line);
      line->setSelected(true);
    }
    LBDataSourcesClick();
    return;
  }
  ShowInfo(WindowsErrorText(*AppLanguage, MountFailureCode(Engine, *image)), font());
}

void TFormMain::ActionCloseFileExecute() {
  CDataSource* source = SelectedDataSource();
  // Never under a running operation, which may be reading the image.
  if (source == nullptr || Busy || source->GetDriveType() != CDataSource::kImageFile) return;
  Engine->UnmountFile(source);
}
