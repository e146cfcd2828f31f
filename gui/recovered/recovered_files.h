#pragma once
// TRecoveredFiles: the main window's list of recovered files (LVFiles) with
// its three image lists, and the saving of each file that a scan delivers.
//
// Deliver names the file, writes it (never onto an existing file, checked
// writes, no partial file kept) and lists it: one row with its name, size
// and properties, and one image in each image list, all added together at
// the end so that the lists stay in step whatever fails before. A file that
// is saved but cannot be listed stays on disk. Each row owns its CFileInfo,
// freed by Clear and by the list's owner at its end.

#include <QPixmap>
#include <cstdint>
#include <string>

#include "gui/recovered/file_info.h"
#include "gui/recovered/image_lists.h"
#include "gui/recovered/recovered_file_writer.h"

class CContentHandler;
class CDataStream;
class CZorvanta;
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

class TRecoveredFiles {
 public:
  static constexpr int kThumbnailPixels = 64;

  explicit TRecoveredFiles(QTreeWidget* list);
  ~TRecoveredFiles();
  TRecoveredFiles(const TRecoveredFiles&) = delete;
  TRecoveredFiles& operator=(const TRecoveredFiles&) = delete;

  TImageList ILThumbnails{{kThumbnailPixels, kThumbnailPixels}};
  TImageList ILLargeFileIcons{{32, 32}};
  TImageList ILSmallFileIcons{{16, 16}};

  // A new scan: numbers counted anew, icons looked up anew, no failures.
  void StartScan();
  // Frees every row's record, removes the rows and empties the image lists.
  // Saved files stay where they are.
  void Clear();

  enum class Outcome { kListed, kSavedNotListed, kNotSaved };
  struct Delivery {
    Outcome outcome = Outcome::kNotSaved;
    std::string path;    // the saved file, or the name that could not be written
    std::string reason;  // why it was not saved or not listed
  };
  // Saves the window's bytes as the handler's kind of file and lists it;
  // number is the file's running number in the scan. Logs every failure
  // under "GUI.Main" at level 4.
  Delivery Deliver(CZorvanta* engine, CContentHandler* handler, CDataStream* window,
                   std::int32_t number, const RecoveredFileSettings& settings);

  // Files of this scan that could not be saved.
  std::int32_t FilesNotSaved() const { return filesNotSaved_; }

  // The record of a row (null for none).
  static CFileInfo* RecordOf(QTreeWidgetItem* item);

  CRecoveredFileWriter& Writer() { return writer_; }

 private:
  // Everything of a row before it is added; building it may fail.
  struct Row {
    QPixmap thumbnail;
    FileTypeImages icons;
    std::string properties;
  };
  Row MakeRow(CZorvanta* engine, const CFileInfo& record, const std::string& mimeClass,
              const std::string& extension, CDataStream* window, bool thumbnails);
  void AddRow(CFileInfo* record, const Row& row, std::int64_t size);

  QTreeWidget* list_;
  CRecoveredFileWriter writer_;
  CFileTypeImageCache icons_;
  std::int32_t filesNotSaved_ = 0;
};
