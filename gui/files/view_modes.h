#pragma once
// The five view modes of the recovered-file list, chosen from its pop-up
// menu, and what each does to the list: its style and the image list that
// its large-icon style shows. Mode 0 thumbnails, 1 tiles (small icons), 2
// icons, 3 list, 4 details (the report with its columns).
//
// The large image list is state of its own: only modes 0 and 2 set it (to
// the thumbnails and to the large file icons); the other modes leave it as
// it was, and only the large-icon style shows it.

#include <array>
#include <cstdint>
#include <optional>

enum class FileListStyle { kLargeIcons, kSmallIcons, kList, kReport };
enum class LargeImageList { kThumbnails, kLargeFileIcons };

struct ViewModeLook {
  FileListStyle style;
  std::optional<LargeImageList> largeImages;  // set by the mode; empty: unchanged
};

// The table of the five modes; empty for a mode above 4.
std::optional<ViewModeLook> LookOfViewMode(std::uint8_t mode);

class CFileListViewModes {
 public:
  static constexpr int kModeCount = 5;
  static constexpr std::uint8_t kDetails = 4;

  std::uint8_t ViewMode() const { return viewMode_; }
  FileListStyle Style() const { return style_; }
  LargeImageList LargeImages() const { return largeImages_; }

  // SetViewMode: the current mode changes nothing (false). Any other mode is
  // stored; a mode of the table also changes the style and, for 0 and 2, the
  // large image list. True when the list's look changed.
  bool SetViewMode(std::uint8_t mode);

  // The pop-up's check marks: the entry of the current mode checked, the
  // others not (none for a mode above 4).
  std::array<bool, kModeCount> CheckMarks() const;

  // The image list that the items show in the current style: the large
  // list in the large-icon style, the small icons otherwise.
  bool ShowsLargeImages() const { return style_ == FileListStyle::kLargeIcons; }

 private:
  std::uint8_t viewMode_ = kDetails;
  FileListStyle style_ = FileListStyle::kReport;
  LargeImageList largeImages_ = LargeImageList::kLargeFileIcons;
};
