/*
 * Maps each menu mode to the list's style and, for modes 0 and 2, the large image list, and keeps
 * the chosen mode, which the check marks and the list's look follow.
 */
#include "gui/files/view_modes.h"

std::optional<ViewModeLook> LookOfViewMode(std::uint8_t mode) {
  switch (mode) {
    case 0:
      return ViewModeLook{FileListStyle::kLargeIcons, LargeImageList::kThumbnails};
    case 1:
      return ViewModeLook{FileListStyle::kSmallIcons, std::nullopt};
    case 2:
      return ViewModeLook{FileListStyle::kLargeIcons, LargeImageList::kLargeFileIcons};
    case 3:
      return ViewModeLook{FileListStyle::kList, std::nullopt};
    case 4:
      return ViewModeLook{FileListStyle::kReport, std::nullopt};
    default:
      return std::nullopt;
  }
}

bool CFileListViewModes::SetViewMode(std::uint8_t mode) {
  if (mode == viewMode_) return false;
  // The mode is stored before the table lookup, so a mode above 4 still clears every check mark
  // while the call returns false.
  viewMode_ = mode;
  const std::optional<ViewModeLook> look = LookOfViewMode(mode);
  if (!look) return false;
  style_ = look->style;
  if (look->largeImages) largeImages_ = *look->largeImages;
  return true;
}

std::array<bool, CFileListViewModes::kModeCount> CFileListViewModes::CheckMarks() const {
  std::array<bool, kModeCount> marks{};
  if (viewMode_ < kModeCount) marks[viewMode_] = true;
  return marks;
}
