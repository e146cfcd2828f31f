#pragma once
// CFileInfo: the program's record of one listed recovered file. The list item
// of LVFiles owns it; only the clearing of the list (before a scan) and the
// main window's close free it. The saved file is never deleted with it.

#include <cstdint>
#include <string>

class CFileInfo {
 public:
  std::string Path;                  // full path of the saved file
  std::string MimeType;              // as the content handler gave it; empty when it gave none
  std::int32_t Number = 0;           // 1 for the first file of its scan
  std::int32_t ThumbnailIndex = -1;  // in ILThumbnails
  std::int32_t LargeIconIndex = -1;  // in ILLargeFileIcons
  std::int32_t SmallIconIndex = -1;  // in ILSmallFileIcons; also the item's image
  // The scan ended the file where no end was found (CZorvanta::FileRecoveredCut):
  // it may be cut short, and its properties say so.
  bool Cut = false;
};
