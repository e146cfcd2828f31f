#pragma once
// TRecoveredFiles: the main window's list of recovered files (LVFiles) with
// its three image lists, and the saving of each file that a scan delivers.
//
// Deliver names the file, writes it (never onto an existing file, checked
// writes, no partial file kept) and lists it: one row with its name and size,
// and one image in each image list, all added together at the end so that
// the lists stay in step whatever fails before. A file that is saved but
// cannot be listed stays on disk. Each row owns its CFileInfo, freed by Clear
// and by the list's owner at its end.
//
// A row's thumbnail and properties text are not made at delivery: the row
// starts with its type's icon as the thumbnail and no properties, and both
// are made later from the saved file (see pending_details.h for why) -- for
// rows on screen by MakeShownDetails, which the scan's event passes call
// (only what the view shows: thumbnails in the thumbnail view, properties in
// the details view), and for the rest a few per tick of an idle timer that
// runs while no scan does. The thumbnail then replaces the icon in ILThumbnails at the row's
// own index, so the image lists stay in step. Clear, the list owner's end
// and StartScan stop the timer; rows still pending stay pending across a
// scan that keeps the list and are made after it.

#include <QPixmap>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gui/recovered/file_info.h"
#include "gui/recovered/image_lists.h"
#include "gui/recovered/pending_details.h"
#include "gui/recovered/recovered_file_writer.h"

class CContentHandler;
class CDataStream;
class CZorvanta;
class QAbstractItemView;
class QTreeWidget;
class QTreeWidgetItem;

// The settings that name and place recovered files.
struct RecoveredFileSettings {
  std::string saveFolder;   // with "/" joins; the default folder when none is stored
  bool categorized = true;  // a folder per category
  std::int64_t padding = 4; // digits of the number
  bool thumbnails = true;   // pictures of the files themselves as thumbnails
};
// From "UserOptions/SaveDir/Value", "UserOptions/SaveCategorized/Value",
// "Settings/RecoveredFileName0Padding" and "Settings/SupportThumbnails".
RecoveredFileSettings ReadRecoveredFileSettings();

// The category folders that files of the handlers' MIME types go into, each
// once; none when the settings put every file into the save folder.
std::vector<std::string> CategoryFolders(const RecoveredFileSettings& settings,
                                         const std::vector<CContentHandler*>& handlers);

class TRecoveredFiles {
 public:
  static constexpr int kThumbnailPixels = 64;
  // Rows on screen made per event pass of a scan, and rows made per idle
  // tick: each costs a read of the saved file and a decode, a few
  // milliseconds for a photo.
  static constexpr std::size_t kShownRowsPerPass = 2;
  static constexpr std::size_t kRowsPerIdleTick = 4;

  explicit TRecoveredFiles(QTreeWidget* list);
  ~TRecoveredFiles();
  TRecoveredFiles(const TRecoveredFiles&) = delete;
  TRecoveredFiles& operator=(const TRecoveredFiles&) = delete;

  TImageList ILThumbnails{{kThumbnailPixels, kThumbnailPixels}};
  TImageList ILLargeFileIcons{{32, 32}};
  TImageList ILSmallFileIcons{{16, 16}};

  // A new scan: numbers counted anew, icons looked up anew, no failures; the
  // idle making of details stops until ScanEnded.
  void StartScan();
  // The scan has returned: the rows still without details are made at idle time.
  void ScanEnded();
  // Frees every row's record, removes the rows and empties the image lists.
  // Saved files stay where they are. Nothing is pending any more.
  void Clear();

  // What the list shows now: the view (null: none), and whether it shows
  // the rows' thumbnails or their properties text.
  struct ShownList {
    QAbstractItemView* view = nullptr;
    bool thumbnails = false;
    bool properties = false;
  };
  void SetShownList(std::function<ShownList()> shown) { shownList_ = std::move(shown); }
  // Makes what the view shows (thumbnails or properties) for at most budget
  // rows on screen that still lack it.
  void MakeShownDetails(std::size_t budget = kShownRowsPerPass);
  // One tick of the idle work: thumbnails and properties of at most budget
  // rows each, those on screen first.
  void MakePendingDetails(std::size_t budget = kRowsPerIdleTick);
  // Thumbnails and properties texts still to be made.
  std::size_t DetailsPending() const { return thumbnails_.Count() + properties_.Count(); }
  bool IdleWorkRunning() const { return idle_.isActive(); }

  // kCancelled: a cancel cut the copy; the file was removed again.
  enum class Outcome { kListed, kSavedNotListed, kNotSaved, kCancelled };
  struct Delivery {
    Outcome outcome = Outcome::kNotSaved;
    std::string path;    // the saved file, or the file or folder that could not be written
    std::string reason;  // why it was not saved or not listed
    bool folder = false;  // not saved, and path names the folder that failed
  };
  // Saves the window's bytes as the handler's kind of file and lists it;
  // number is the file's running number in the scan. Logs every failure
  // under "GUI.Main" at level 4.
  Delivery Deliver(CZorvanta* engine, CContentHandler* handler, CDataStream* window,
                   std::int32_t number, const RecoveredFileSettings& settings);

  // Files of this scan that could not be saved, and why the first of them
  // was not. A window of which not one byte could be read is not saved: it
  // holds nothing of the drive's.
  std::int32_t FilesNotSaved() const { return filesNotSaved_; }
  const std::string& FirstNotSavedReason() const { return firstNotSavedReason_; }
  // Files of this scan saved with bytes that could not be read (zeros in
  // their place), in the order saved: each its path and the count of those
  // bytes.
  const std::vector<std::pair<std::string, std::int64_t>>& IncompleteFiles() const {
    return incomplete_;
  }

  // The record of a row (null for none).
  static CFileInfo* RecordOf(QTreeWidgetItem* item);

  CRecoveredFileWriter& Writer() { return writer_; }

 private:
  // Everything of a row before it is added; building it may fail.
  struct Row {
    FileTypeImages icons;
    bool thumbnail = false;   // the file's own picture is to be made later
    bool properties = false;  // its properties text is to be made later
  };
  Row MakeRow(CZorvanta* engine, const CFileInfo& record, const std::string& extension,
              bool thumbnails);
  void AddRow(CFileInfo* record, const Row& row, std::int64_t size);
  // The thumbnail and/or the properties of one row, from its saved file.
  void MakeDetails(int row, bool thumbnail, bool properties);
  // Each row of either list once, with what it was taken for.
  void MakeDetails(const std::vector<int>& thumbnailRows, const std::vector<int>& propertyRows);
  RowSpan ShownRowSpan(const ShownList& shown) const;
  void StartIdleWork();

  QTreeWidget* list_;
  CRecoveredFileWriter writer_;
  CFileTypeImageCache icons_;
  std::int32_t filesNotSaved_ = 0;
  std::string firstNotSavedReason_;
  std::vector<std::pair<std::string, std::int64_t>> incomplete_;
  CZorvanta* engine_ = nullptr;  // of the last delivery; the window's engine
  bool scanning_ = false;
  CPendingDetails thumbnails_;  // rows whose picture is still the type's icon
  CPendingDetails properties_;  // rows whose properties text is still to come
  std::function<ShownList()> shownList_;
  QTimer idle_;
};
