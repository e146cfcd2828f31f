#pragma once
// TFormMain: the program's one main window, laid out at absolute positions
// from the branding. Its parts live in files of their own:
//   form_main.cpp          creation, start and end, events
//   form_main_layout.cpp   the controls and the two tool-bar layouts
//   form_main_language.cpp ApplyLanguage
//   form_main_startup.cpp  the deferred start-up and plugin discovery
//   form_main_actions.cpp  Options, About, Exit, Help, the debug-window key
//   form_main_files.cpp    the file list's view modes and reactions, the preview
//   form_main_drives.cpp   the drive list, rescans, device notices and the
//                          shared end of a scan, backup or wipe
//   form_main_drive_actions.cpp  Backup, Wipe, Format, Open File, Close File
//   form_main_scan.cpp     Start Scan, Cancel Scan and the scan's callbacks
//   form_main_recovered.cpp  each recovered file, saved and listed
// The state fields are shared by the window's parts; the comment of each
// says what it means.

#include <QIcon>
#include <QImage>
#include <QMainWindow>
#include <QStringList>
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "gui/app/zv_event_handler.h"
#include "gui/config/icon_manager.h"
#include "gui/drives/rescan_gate.h"
#include "gui/files/view_modes.h"
#include "gui/main/main_layout_fit.h"
#include "gui/main/tool_bar_layout.h"
#include "platform/volume_monitor.h"
#include "plugin/copy_cancel.h"
#include "plugin/plugin_discovery.h"

class CDeviceMonitor;
class CFileInfo;
class CInstanceChannel;
class CZorvanta;
class QAction;
class QCloseEvent;
class QComboBox;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QSessionManager;
class QSocketNotifier;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TAnchors;
class TFileListViews;
class TPreviewPane;
class TRecoveredFiles;
struct RecoveredFileSettings;
namespace plat {
class VolumeSystem;
}

class TFormMain : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the window and runs its create handler. When another window of
  // the program is already listening for later starts, it is asked to come
  // forward and the process ends here with exit code 0.
  explicit TFormMain(QWidget* parent = nullptr);
  // Uninstalls the event sink (FormDestroy). The program's normal end never
  // gets here: the process is ended after the message loop.
  ~TFormMain() override;

  // State of the window, with the value after creation.
  std::uint8_t ViewMode = 4;            // file-list view: 0 thumbnails ... 4 details
  CIconManager IconManager;             // file-type icons
  bool StartupPosted = false;           // the deferred start-up has been posted
  bool Initialising = true;             // content-handler events do not rebuild the type list
  bool CancelRequested = false;         // stop the running scan, backup or wipe
  bool Busy = false;                    // a scan, backup or wipe runs
  bool RescanPending = false;           // a drive change arrived while busy
  std::int32_t RecoveredFileCount = 0;  // files delivered by the current scan
  std::int32_t ToolBarStyle = 0;        // "Settings/UIStyle": 0 row, 1 column
  QImage CorruptedFilePicture;
  QImage PreviewUnavailablePicture;
  CFileInfo* PendingPreview = nullptr;  // preview asked for while saving
  bool SavingFile = false;              // a recovered file is being saved
  CCopyCancel CopyCancel;               // the cancel answer while a file is copied
  CZVEventHandler EventSink;            // installed at creation, bound at start-up
  QStringList SearchGroups;             // one entry per search-group item
  CZorvanta* Engine = nullptr;          // from _GetZVSingleton
  // The source of the running or last scan, remembered at Start Scan: its
  // line may vanish from the drive list while the scan runs.
  std::string ScanSourceName;
  std::string ScanSourcePath;
  bool ScanFinishedSeen = false;        // the engine reported the scan's end
  bool ScanRunning = false;             // inside the engine's Scan call
  bool CloseAfterScan = false;          // the user closed the window during the scan
  std::int32_t UnshownFileCount = 0;    // files counted but not yet in EditFileCount
  // The last block of the running scan's progress reports, of its count:
  // where an aborted scan stopped (the gauge shows only every 50 ms).
  std::int64_t ScanProgressBlock = 0;
  // The furthest block the scan has reported (going back over islands
  // reports blocks behind it).
  std::int64_t ScanProgressFurthest = 0;
  std::int64_t ScanProgressCount = 0;
  // The naming and placing settings of the running scan, read at Start Scan.
  std::unique_ptr<RecoveredFileSettings> ScanSaving;
  // LVFiles's rows with their records, the three image lists, the saving.
  std::unique_ptr<TRecoveredFiles> RecoveredFiles;

  // Controls, named as designed.
  QFrame* PanelTop = nullptr;
  QFrame* PanelBottom = nullptr;
  QToolButton* SBOptions = nullptr;
  QToolButton* SBRescan = nullptr;
  QToolButton* SBFormat = nullptr;
  QToolButton* SBWipe = nullptr;
  QToolButton* SBBackup = nullptr;
  QToolButton* SBOpenFile = nullptr;
  QToolButton* SBCloseFile = nullptr;
  QToolButton* SBAbout = nullptr;
  QToolButton* SBExit = nullptr;
  QToolButton* SBHelp = nullptr;
  QLabel* ImageUpgrade = nullptr;
  QLabel* LabelDrives = nullptr;
  QListWidget* LBDataSources = nullptr;
  QToolButton* SBStartScan = nullptr;
  QToolButton* SBCancelScan = nullptr;
  QLabel* LabelSearchFor = nullptr;
  QComboBox* CBSearchFor = nullptr;
  QLabel* LabelFileTypes = nullptr;
  QListWidget* CLBFileTypes = nullptr;
  QLabel* LabelFiles = nullptr;
  QTreeWidget* LVFiles = nullptr;
  QMenu* LVFilesPopup = nullptr;
  QFrame* PanelPreview = nullptr;
  QLabel* ImagePreview = nullptr;
  QPlainTextEdit* MemoPreview = nullptr;
  QListWidget* ListPreview = nullptr;
  QLabel* LabelFileCount = nullptr;
  QLineEdit* EditFileCount = nullptr;
  QLabel* LabelCurrentSector = nullptr;
  QLineEdit* EditCurrentSector = nullptr;
  QLabel* LabelProgress = nullptr;
  QProgressBar* GaugeProgress = nullptr;
  QTimer* Timer = nullptr;   // the rescan timer, off until the start-up
  QTimer* Timer1 = nullptr;  // the stop watch, every 100 ms
  // Refreshes the listed drives whose probe has not answered yet, every
  // 250 ms while there are any (PollAwaitedProbes).
  QTimer* TimerProbe = nullptr;
  QFileDialog* SD = nullptr;  // the disk-image save dialog of Backup
  QFileDialog* OD = nullptr;  // the disk-image open dialog of Open File
  // The action list AL.
  QObject* AL = nullptr;
  QAction* ActionOptions = nullptr;
  QAction* ActionRescan = nullptr;
  QAction* ActionFormat = nullptr;
  QAction* ActionWipe = nullptr;
  QAction* ActionBackup = nullptr;
  QAction* ActionOpenFile = nullptr;
  QAction* ActionCloseFile = nullptr;
  QAction* ActionAbout = nullptr;
  QAction* ActionExit = nullptr;
  QAction* ActionHelp = nullptr;
  QAction* ActionStartScan = nullptr;
  QAction* ActionCancelScan = nullptr;
  // The file list's view entries: thumbnails, tiles, icons, list, details.
  QAction* ViewModeActions[5] = {};

  // The file list's view modes and the preview pane (form_main_files.cpp).
  // ViewMode above mirrors ViewModes.ViewMode().
  CFileListViewModes ViewModes;
  TFileListViews* FileListViews = nullptr;  // the list's views over its one model
  std::unique_ptr<TPreviewPane> PreviewPane;
  // Fills or empties the preview pane for a listed file's record.
  void ShowPreview(CFileInfo* record);
  // The selection changed: the selected file's preview, or, while a file
  // is being saved, its record kept in PendingPreview.
  void LVFilesChange();
  // Opens the selected file with the desktop's program for its type.
  void LVFilesDblClick();
  // The record that a row of LVFiles carries, or null.
  static CFileInfo* RecordOfRow(QTreeWidgetItem* item);
  // Sets the check marks of LVFilesPopup's entries.
  void LVFilesPopupPopup();
  // The current mode again changes nothing.
  void SetViewMode(std::uint8_t mode);
  // The window's size changed: the preview follows.
  void FormResize();

  // Sets every text of the window from the language.
  void ApplyLanguage();
  // Breaks the tool buttons' captions that are wider than their button.
  void FitToolCaptions();
  // Sizes the file list's columns for the language's headings and font.
  void FitFileListColumns();
  // Widens the left column and a tool column, and makes the window taller,
  // as far as the texts of the language's font need (never below the
  // designed sizes); the window grows or shrinks by what changed since the
  // last fit. Runs after every change of those texts.
  void FitLayoutToTexts();
  // Logs an exception that nothing else caught (level 5, "GUI.Main").
  void OnUncaughtException(std::exception_ptr exception);
  // Message 1125.
  void DeferredStartup();
  // The stop watch: when a stop is requested, cancels a running scan and
  // ends the message loop.
  void Timer1Timer();
  // Message 1126 from a later start: restore from minimised, raise, activate.
  void RestoreAndBringToFront();
  // The desktop session ends: close the window.
  void OnEndSession(QSessionManager& manager);
  // Ctrl+Alt+D shows the debug window; true when the key was taken.
  bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);

  void ActionOptionsExecute();
  void ActionAboutExecute();
  void ActionExitExecute();
  void ActionHelpExecute();
  void ActionCancelScanExecute();
  // The drive actions (form_main_drive_actions.cpp), on the selected source.
  void ActionBackupExecute();
  void ActionWipeExecute();
  void ActionFormatExecute();
  void ActionOpenFileExecute();
  void ActionCloseFileExecute();
  // Start Scan (form_main_scan.cpp): returns when the scan has ended or was
  // refused.
  void ActionStartScanExecute();
  // Frees the records of LVFiles, empties it, its image lists and the count.
  void ClearFileList();

  // File-type list and search groups (form_main_filetypes.cpp). The
  // rebuild refills the list from the handlers' types, refills the combo
  // box and applies the remembered group; inside a TFileTypeRebuildScope it
  // only notes the request.
  void BuildFileTypeList();
  // Applies the selected search group: checks its types, remembers it and
  // saves the user settings.
  void CBSearchForChange();
  // The user toggled item's check.
  void CLBFileTypesClickCheck(QListWidgetItem* item);
  // The MIME types of the list, in order.
  std::vector<std::string> FileTypes() const;
  // The icons of the combo box's items, refilled with it.
  std::vector<QIcon> ILSearchFor;

  // The drive list (form_main_drives.cpp). Its lines hold source names
  // only; every use looks the source up again in the engine.
  //
  // The source of the selected line, or null (no selection, or a name the
  // engine no longer knows).
  CDataSource* SelectedDataSource();
  // Recomputes Backup, Start Scan, Format, Wipe and Close File from the
  // selected source. Everything that changes the list calls it. While Busy
  // all five stay disabled.
  void LBDataSourcesClick();
  // Brings the list in line with the engine's sources and the kind filter.
  void RefreshDataSourceList();
  void OnDataSourceAdded(CDataSource* source);
  // The source is being destroyed: only its name is used.
  void OnDataSourceRemoved(CDataSource* source);
  void OnDataSourceChanged(CDataSource* source);
  // Starts TimerProbe when a listed drive waits for its probe's answer.
  void WatchAwaitedProbes();
  // Refreshes every listed drive that waits for its probe's answer, which
  // takes an answer that has come and returns at once while none has; stops
  // the timer when no drive waits. Nothing while Busy: the operation's
  // source is left alone, and the next tick after it polls again.
  void PollAwaitedProbes();
  void ActionRescanExecute();
  // The rescan timer: rescans while Rescan is enabled; while busy the tick
  // is owed and paid at the end of the operation.
  void TimerTimer();
  // Events of the device monitor read together: one notice. Rescans now,
  // or owes a rescan while busy, or nothing when the branding's
  // "Settings/RescanOnNotification" is off.
  void HandleDeviceChange(const std::vector<plat::BlockDeviceEvent>& events);
  // The one end of a scan, backup or wipe, after its long call (and, for a
  // scan, after the window is restored, so that Exit allows the close):
  // clears Busy, recomputes the drive actions, closes the window when the
  // stop signal is set, and runs a rescan owed meanwhile as the operation's
  // end allows.
  void EndLongOperation(LongOperation operation);
  // The stop signal of the program's control (tests replace it).
  bool StopRequested() const;
  static void SetStopSignalForTests(std::function<bool()> stopSignal);
  void OnContentHandlerAdded(CContentHandler* handler);
  void OnContentHandlerRemoved(CContentHandler* handler);
  void OnContentHandlerChanged(CContentHandler* handler);
  void OnScanPoll(CDataSource* source, std::int64_t offset, bool* cancel);
  void OnScanPosition(CDataSource* source, std::int64_t offset, bool* cancel);
  void OnScanProgress(std::int64_t block, std::int64_t blockCount, bool* cancel);
  void OnScanFinished(bool completed, bool cancelled, int reserved);
  void OnFileRecovered(CContentHandler* handler, CDataStream* file);

  // The folder that the deferred start-up searches for plugins: the
  // program file's folder. Tests give another one.
  static void SetPluginFolderForTests(const std::string& folder);
  // The system whose disks Start Scan checks the save folder against: the
  // running one, or a fake root that a test gives (null: the running one).
  static void SetVolumeSystemForTests(const plat::VolumeSystem* system);
  static std::string PluginFolder();

  // The last tool-bar placement, for the window's tests.
  const ToolBarPlacement& Placement() const { return placement_; }
  // What the window added to its designed sizes for its texts.
  const MainLayoutGrowth& TextGrowth() const { return textGrowth_; }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // FormCloseQuery: closing is allowed while Exit is enabled (not during a
  // scan) or when a stop is requested; then FormClose. Closed during a scan,
  // the window asks whether to cancel the scan and closes once it has ended.
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildForm();
  void BuildToolBar();
  void BuildBottomPanel();
  void FormCreate();
  // The second single-instance rule; ends the process when another window
  // took the request.
  void ClaimInstanceChannel();
  // Ends the message loop, and with it the channel for later starts.
  void EndProgram();
  void LoadGlyphs();
  void LayoutToolBar(const ToolBarSettings& settings);
  void LayoutRow(const ToolBarSettings& settings);
  void LayoutColumn(const ToolBarSettings& settings);
  // Places the two panels for the window's client size.
  void LayoutPanels();
  // The tool column's buttons at the given width (column style).
  void PlaceToolColumn(int buttonWidth);
  // The tool bar's buttons in the order of its placement (ToolBarPlacement).
  std::array<QToolButton*, tbCount> ToolButtons() const;
  MainTextNeeds MeasureTextNeeds() const;
  // Grows the window and its smallest width by dx, the window's height by
  // dy, and lays the panels out for the new size.
  void GrowWindow(int dx, int dy);
  // The left column's controls wider by dx, the right-hand ones moved by it.
  void WidenLeftColumn(int dx);
  // The drive list and the file-type list share what the window grows
  // beyond its starting height (main_layout_fit.h).
  void ShareLeftColumnHeight();
  void OnIdleHandler();
  void FormClose();
  void BindEventSink();
  // Loads the plugins of the program folder; what it found and refused.
  zv::PluginLoadReport LoadPlugins();
  // Says why the file-type list or the drive list is empty when it is so for
  // want of the plugins that fill it (none loaded, or refused); else nothing.
  void TellPluginsMissing(const zv::PluginLoadReport& plugins);

  friend class TFileTypeRebuildScope;
  void SetUpFileTypeControls();
  void FillSearchFor();
  void RestoreSearchForSelection();
  void SetFileTypeChecks(const std::vector<bool>& checks);
  void SetFileTypeListEditable(bool editable);
  void SetUpFileList();
  CFileInfo* SelectedRecord() const;

  void SetUpDriveControls();
  void SetUpDriveActions();
  // Shows the save or open dialog for a disk image; the chosen path, whose
  // folder is then remembered and saved, or nothing when cancelled.
  std::optional<std::string> ChooseDiskImage(QFileDialog* dialog, bool saving);
  // Deletes a line; a selected one loses its selection first, so that no
  // other line becomes selected in its place.
  void DeleteDataSourceLine(QListWidgetItem* item);
  QListWidgetItem* FindDataSourceLine(const std::string& name) const;
  // Opens the device monitor at the end of the start-up.
  void OpenDeviceMonitor();
  void ReadDeviceEvents();

  // Parts of Start Scan (form_main_scan.cpp).
  std::set<std::string> CheckedFileTypes() const;
  // The actions and controls while a scan, backup or wipe runs, or back to
  // idle: nothing that changes the drive list or ends the program is
  // enabled while one runs; Cancel Scan only for a scan (the backup and the
  // wipe have their dialog's Cancel).
  void SetOperationRunning(bool running, bool scan);
  void ApplyScanSettings(CDataSource* source);
  // Enables exactly the handlers given, with one file-type rebuild.
  void SwitchHandlers(const std::vector<CContentHandler*>& enabled);
  void RunScan(CDataSource* source);
  // The event pass of the scan's throttled callbacks.
  void ProcessScanEvents();
  // What the position callbacks write into the engine's cancel flag: the
  // user's cancel, held back while a recovered file is copied (CCopyCancel).
  bool CancelAnswer();
  // Adds the files counted since the last pass to EditFileCount.
  void ShowFileCount();

  CInstanceChannel* channel_ = nullptr;
  std::unique_ptr<CDeviceMonitor> deviceMonitor_;
  bool deviceMonitorOpened_ = false;
  QSocketNotifier* deviceNotifier_ = nullptr;
  int rebuildScopeDepth_ = 0;
  bool rebuildPending_ = false;
  bool settingChecks_ = false;
  TAnchors* topAnchors_ = nullptr;
  TAnchors* bottomAnchors_ = nullptr;
  ToolBarPlacement placement_;
  ToolBarSettings toolBar_;
  MainLayoutGrowth textGrowth_;
  int designedListHeight_ = 0;
  int startPanelHeight_ = 0;  // the bottom panel's at the designed window size
  QSize designedMinimum_{660, 467};
};

// While one lives, requests to rebuild the file-type list (from handlers
// being switched one by one) are only noted; the outermost scope's end runs
// one rebuild, with one application of the search group and one save.
class TFileTypeRebuildScope {
 public:
  explicit TFileTypeRebuildScope(TFormMain* window);
  ~TFileTypeRebuildScope();
  TFileTypeRebuildScope(const TFileTypeRebuildScope&) = delete;
  TFileTypeRebuildScope& operator=(const TFileTypeRebuildScope&) = delete;

 private:
  TFormMain* window_;
};

// The program's main window, once created.
extern TFormMain* FormMain;

// Whether a key with its modifiers is the debug window's Ctrl+Alt+D.
bool IsDebugWindowKey(int key, Qt::KeyboardModifiers modifiers);
