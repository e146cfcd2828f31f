#pragma once
// TFormMain: the program's one main window. This file holds its controls,
// its state fields (each owned by one part of the window, as the comments
// say) and the handlers of the program's start and end; the other parts of
// the window add their handlers as they come.

#include <QImage>
#include <QMainWindow>
#include <QStringList>
#include <cstdint>
#include <memory>

#include "gui/app/zv_event_handler.h"
#include "gui/config/icon_manager.h"

class CFileInfo;
class CInstanceChannel;
class CZorvanta;
class QAction;
class QCloseEvent;
class QSessionManager;
class QTimer;
class QToolButton;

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
  CZVEventHandler EventSink;            // installed at creation, bound at start-up
  QStringList SearchGroups;             // one entry per search-group item
  CZorvanta* Engine = nullptr;          // from _GetZVSingleton

  // Actions and controls, named as designed.
  QAction* ActionExit = nullptr;
  QAction* ActionCancelScan = nullptr;
  QToolButton* SBExit = nullptr;
  QToolButton* SBCancelScan = nullptr;
  QTimer* Timer1 = nullptr;  // the stop watch, every 100 ms

  // The stop watch: when a stop is requested, cancels a running scan and
  // ends the message loop.
  void Timer1Timer();
  // Message 1126 from a later start: restore from minimised, raise, activate.
  void RestoreAndBringToFront();
  // The desktop session ends: close the window.
  void OnEndSession(QSessionManager& manager);
  void ActionExitExecute();
  void ActionCancelScanExecute();

 protected:
  bool event(QEvent* event) override;
  // FormCloseQuery: closing is allowed while Exit is enabled (not during a
  // scan) or when a stop is requested; then FormClose.
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildForm();
  void FormCreate();
  // The second single-instance rule; ends the process when another window
  // took the request.
  void ClaimInstanceChannel();
  void FormClose();

  CInstanceChannel* channel_ = nullptr;
};

// The program's main window, once created.
extern TFormMain* FormMain;
