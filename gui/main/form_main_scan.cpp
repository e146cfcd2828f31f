// The main window's side of a scan: Start Scan and Cancel Scan, and the
// engine's callbacks while the scan runs. The rules (which handlers, the
// engine's byte counts, the throttle, the texts) live in gui/scan; the
// saving and listing of each file in gui/recovered.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <exception>
#include <optional>
#include <set>

#include "gui/app/gui_log.h"
#include "gui/config/language.h"
#include "gui/config/message_box.h"
#include "gui/config/system_queries.h"
#include "gui/config/util.h"
#include "gui/debug/form_debug.h"
#include "gui/drives/disk_image_dialogs.h"
#include "gui/files/file_list_views.h"
#include "gui/main/form_main.h"
#include "gui/recovered/recovered_files.h"
#include "gui/recovered/save_folder.h"
#include "gui/scan/scan_rules.h"
#include "gui/scan/tick_clock.h"
#include "platform/volume_drives.h"
#include "plugin/content_handler.h"
#include "plugin/data_source.h"
#include "plugin/zorvanta.h"

namespace {

// Process-wide, as the engine calls them per block and handler: they start
// at 0 and are never reset between scans.
CTickThrottle positionThrottle;
CTickThrottle progressThrottle;
// The position's reports are thinned out by the event sink already.
CCallGate progressGate;
// The event pass itself, shared by the three callbacks: the window is drawn
// at most once per pass interval whichever of them comes first. Ten passes a
// second keep the display and the Cancel button responsive; each pass
// draws the list's new rows, which costs the scan more than the 50 ms
// position and progress updates do.
CTickThrottle eventsThrottle;
constexpr std::uint32_t kScanEventsInterval = 100;  // milliseconds

constexpr std::size_t kPathBuffer = 1024;

// A progress bar whose value changes draws at once, and with it every part
// of the window waiting to be drawn (the list's new rows). During a scan it
// waits for the next event pass instead, where the window is drawn once.
void SetValueDrawnLater(QProgressBar* bar, int value) {
  bar->setUpdatesEnabled(false);
  bar->setValue(value);
  bar->setUpdatesEnabled(true);  // schedules the bar's drawing
}

// The system whose disks the save folder is checked against.
const plat::VolumeSystem* volumeSystemForTests = nullptr;

std::string PathOf(CDataSource* source) {
  char path[kPathBuffer + 1] = "";
  source->GetPath(path);
  path[kPathBuffer] = '\0';
  return path;
}

std::int64_t StoredNumber(const std::string& path) {
  return UserConfig->GetValueByPath(path)->GetInt();
}

}  // namespace

void TFormMain::SetVolumeSystemForTests(const plat::VolumeSystem* system) {
  volumeSystemForTests = system;
}

std::set<std::string> TFormMain::CheckedFileTypes() const {
  std::set<std::string> checked;
  const std::vector<std::string> types = FileTypes();
  for (int i = 0; i < CLBFileTypes->count() && i < static_cast<int>(types.size()); ++i) {
    if (CLBFileTypes->item(i)->checkState() == Qt::Checked) {
      checked.insert(types[static_cast<std::size_t>(i)]);
    }
  }
  return checked;
}

void TFormMain::SetOperationRunning(bool running, bool scan) {
  for (QAction* action : {ActionOptions, ActionRescan, ActionOpenFile, ActionExit}) {
    action->setEnabled(!running);
  }
  for (QAction* action : {ActionFormat, ActionWipe, ActionBackup, ActionCloseFile, ActionStartScan}) {
    if (running) action->setEnabled(false);
  }
  if (!running) ActionCloseFile->setEnabled(false);
  ActionCancelScan->setEnabled(running && scan);
  LBDataSources->setEnabled(!running);
  CBSearchFor->setEnabled(!running);
  if (!running) CLBFileTypes->setEnabled(true);
}

void TFormMain::ApplyScanSettings(CDataSource* source) {
  const char* cacheKey = CacheSizeKey(GetMemoryClass());
  const std::int64_t megabytes = StoredNumber(std::string("UserOptions/ScanCacheSize/") + cacheKey);
  bool clamped = false;
  const std::uint32_t cacheBytes = ScanCacheBytes(megabytes, GetTotalPhysicalMemory(), &clamped);
  if (clamped) {
    LogMain(3, "Scan cache size of " + std::to_string(megabytes) + " MB bounded to " +
                   std::to_string(cacheBytes >> 20) + " MB");
  }
  Engine->SetScanCacheSize(cacheBytes);
  const char* readAheadKey = ReadAheadKey(source->GetDriveType());
  const std::int64_t kilobytes =
      StoredNumber(std::string("UserOptions/ScanReadAhead/") + readAheadKey);
  const std::uint32_t readAheadBytes = ScanReadAheadBytes(kilobytes, &clamped);
  if (clamped) {
    LogMain(3, "Scan read-ahead of " + std::to_string(kilobytes) + " kB bounded to " +
                   std::to_string(readAheadBytes) + " bytes");
  }
  Engine->SetScanReadAhead(readAheadBytes);
}

void TFormMain::ClearFileList() {
  RecoveredFiles->Clear();
  FileListViews->ShowFromTop();
  EditFileCount->clear();
}

void TFormMain::ActionStartScanExecute() {
  CDataSource* source = SelectedDataSource();
  if (source == nullptr || Busy) return;
  source->Refresh();
  if (!source->IsReady()) {
    LBDataSourcesClick();
    return;
  }
  // Files saved onto the scanned disk could overwrite the very data the
  // scan is to find: refused before anything changes.
  const std::string sourcePath = PathOf(source);
  const RecoveredFileSettings saving = ReadRecoveredFileSettings();
  const plat::VolumeSystem& system =
      volumeSystemForTests != nullptr ? *volumeSystemForTests : plat::VolumeSystem::Host();
  if (plat::FolderOnSourceDisk(system, saving.saveFolder, sourcePath)) {
    LogMain(4, "Save folder " + saving.saveFolder + " lies on the scanned disk " + sourcePath);
    ShowInfo(AppLanguage->GetTextWithParams("MainForm.MessageSaveDirOnSource",
                                            "SAVEDIR=" + saving.saveFolder + "\nSOURCE=" +
                                                sourcePath + "\n"),
             font());
    return;
  }
  const std::set<std::string> checked = CheckedFileTypes();
  const HandlerSelection selection =
      SelectHandlers(Engine, [&](const std::string& type) { return checked.count(type) > 0; });
  // A folder that cannot take the files, or one below the save folder that
  // is not the user's own, is refused now rather than once per file found.
  if (selection.any) {
    const FolderProblem problem =
        CheckSaveFolder(saving.saveFolder, CategoryFolders(saving, selection.handlers));
    if (problem) {
      LogMain(4, "Save folder refused: " + problem.folder + ": " + problem.reason);
      ShowInfo(AppLanguage->GetTextWithParams(
                   "MainForm.MessageSaveDirUnusable",
                   "FOLDER=" + problem.folder + "\nREASON=" + problem.reason + "\n"),
               font());
      return;
    }
  }
  ScanSourceName = source->GetName();
  ScanSourcePath = sourcePath;
  // Read once for the scan, not once per file.
  ScanSaving = std::make_unique<RecoveredFileSettings>(saving);

  SetOperationRunning(true, true);
  // Busy from here on: the boxes and event passes before the engine's call
  // run events too, and none of them may offer a drive action again.
  Busy = true;
  ShowPreview(nullptr);
  CLBFileTypes->setEnabled(false);
  ApplyScanSettings(source);
  CancelRequested = false;
  RecoveredFileCount = 0;
  RecoveredFiles->StartScan();

  if (!selection.any) {
    ShowInfo(AppLanguage->GetText("MainForm.MessageMustSelectFileType"), font());
  } else {
    if (UserConfig->GetValueByPath("UserOptions/ClearFileList/Value")->GetBool()) ClearFileList();
    SwitchHandlers(selection.handlers);
    RunScan(source);
  }
  // The thumbnails and properties still to make are made from now on at idle time.
  RecoveredFiles->ScanEnded();

  SetOperationRunning(false, true);
  CBSearchForChange();
  GaugeProgress->setValue(0);
  EditCurrentSector->clear();
  // Clears Busy and sets Backup, Start Scan, Format, Wipe and Close File
  // for the selected source.
  EndLongOperation(LongOperation::kScan);
  if (CloseAfterScan) {
    CloseAfterScan = false;
    close();
  }
}

void TFormMain::SwitchHandlers(const std::vector<CContentHandler*>& enabled) {
  const std::set<CContentHandler*> wanted(enabled.begin(), enabled.end());
  CBSearchFor->hide();
  CLBFileTypes->setUpdatesEnabled(false);
  {
    // One rebuild of the file-type list and one save, not one per handler.
    TFileTypeRebuildScope scope(this);
    const int count = Engine->GetContentHandlerCount();
    for (int i = 0; i < count; ++i) {
      CContentHandler* handler = Engine->GetContentHandler(i);
      if (handler != nullptr) handler->SetEnabled(wanted.count(handler) > 0);
    }
  }
  CLBFileTypes->setUpdatesEnabled(true);
  CBSearchFor->show();
}

namespace {

// The scan's time inside: the debug window holds the lines that the engine
// logs for every read of the medium and shows them once per event pass.
class TScanRunning {
 public:
  explicit TScanRunning(bool* running) : running_(running) {
    *running_ = true;
    if (FormDebug != nullptr) FormDebug->HoldLines(true);
  }
  ~TScanRunning() {
    *running_ = false;
    if (FormDebug != nullptr) FormDebug->HoldLines(false);
  }
  TScanRunning(const TScanRunning&) = delete;
  TScanRunning& operator=(const TScanRunning&) = delete;

 private:
  bool* running_;
};

}  // namespace

void TFormMain::RunScan(CDataSource* source) {
  Busy = true;
  ScanFinishedSeen = false;
  UnshownFileCount = 0;
  ScanProgressBlock = 0;
  ScanProgressFurthest = 0;
  ScanProgressCount = 0;
  EventSink.ForgetStreamSeek();
  try {
    TScanRunning running(&ScanRunning);
    Engine->Scan(source);
  } catch (const std::exception& e) {
    ShowFileCount();
    Busy = false;
    if (!StopRequested()) ShowInfo(e.what(), font());
    return;
  }
  ShowFileCount();
  if (ScanFinishedSeen || StopRequested()) return;
  // The engine could not claim the source: say why instead of nothing. The
  // source may be gone by now; only its remembered name finds it.
  CDataSource* still = Engine->FindDataSource(ScanSourceName.c_str());
  const int code = still != nullptr ? still->GetLastErrorCode() : 0;
  LogMain(4, "Scan of " + ScanSourcePath + " did not start, error " + std::to_string(code));
  ShowInfo(ScanNotStartedText(*AppLanguage, ScanSourcePath, WindowsErrorText(*AppLanguage, code)),
           font());
}

void TFormMain::ActionCancelScanExecute() { CancelRequested = true; }

void TFormMain::OnScanPosition(CDataSource* source, std::int64_t offset, bool* cancel) {
  if (!positionThrottle.Due(GetTickCount())) return;
  EditCurrentSector->setText(QString::number(SectorOfOffset(offset, source->GetBlockSize())));
  ProcessScanEvents();
  *cancel = CancelAnswer();
}

void TFormMain::OnScanProgress(std::int64_t block, std::int64_t blockCount, bool* cancel) {
  ScanProgressBlock = block;
  ScanProgressFurthest = std::max(ScanProgressFurthest, block);
  ScanProgressCount = blockCount;
  if (progressGate.Pass() && progressThrottle.Due(GetTickCount())) {
    SetValueDrawnLater(GaugeProgress, ProgressPercent(block, blockCount));
    ProcessScanEvents();
  }
  *cancel = CancelRequested;
}

void TFormMain::ProcessScanEvents() {
  if (!eventsThrottle.Due(GetTickCount(), kScanEventsInterval)) return;
  if (FormDebug != nullptr) FormDebug->ShowLinesIfVisible();
  ShowFileCount();
  FileListViews->LayOutNewRows();
  QCoreApplication::processEvents();
  // A few rows on screen get their thumbnail and properties in each pass;
  // the rows off screen wait for the end of the scan.
  RecoveredFiles->MakeShownDetails();
}

void TFormMain::OnScanFinished(bool completed, bool cancelled, int) {
  ScanFinishedSeen = true;
  ShowFileCount();
  // A drive the engine gave up for answering no read: the message names
  // the last sector it delivered.
  std::int64_t lastSector = -1;
  std::optional<std::int64_t> givenUpAfter;
  if (Engine->ScanGaveUpDrive(&lastSector)) givenUpAfter = lastSector;
  // A scan that lost its drive stopped where the drive went, too.
  CDataSource* source = Engine->FindDataSource(ScanSourceName.c_str());
  const bool lost = !completed && (source == nullptr || !source->IsReady());
  // Where the scan ended, not the last position that the save of its last
  // file (or the thinned display) showed.
  if (ScanRunning) {
    const std::int64_t sector =
        ScanEndSector(cancelled, givenUpAfter.has_value() || lost, givenUpAfter,
                      ScanProgressFurthest, ScanProgressCount);
    if (sector < 0) {
      EditCurrentSector->clear();
    } else {
      EditCurrentSector->setText(QString::number(sector));
    }
  }
  GaugeProgress->setValue(ScanEndGauge(cancelled, givenUpAfter.has_value() || lost,
                                       GaugeProgress->value(), ScanProgressBlock,
                                       ScanProgressCount));
  if (!StopRequested()) {
    const std::string saveFolder = ScanRunning && ScanSaving != nullptr
                                       ? ScanSaving->saveFolder
                                       : ReadRecoveredFileSettings().saveFolder;
    ShowInfo(ScanEndText(*AppLanguage, completed, cancelled, ScanSourcePath, RecoveredFileCount,
                         RecoveredFiles->FilesNotSaved(), RecoveredFiles->FirstNotSavedReason(),
                         WithoutFinalSlashes(saveFolder), givenUpAfter,
                         RecoveredFiles->IncompleteFiles()),
             font());
  }
  GaugeProgress->setValue(0);
}
