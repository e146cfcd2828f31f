/*
 * Tests CFileListViewModes from its start in details through sequences of choices: the style each
 * mode sets, which modes replace the large image list, when a choice reports a change, and how the
 * check marks follow the stored mode.
 */
#include "gui/files/view_modes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Marks = std::array<bool, 5>;

TEST(ViewModes, StartInDetailsWithTheLargeIconsAsLargeList) {
  const CFileListViewModes modes;
  EXPECT_EQ(modes.ViewMode(), 4);
  EXPECT_EQ(modes.Style(), FileListStyle::kReport);
  EXPECT_EQ(modes.LargeImages(), LargeImageList::kLargeFileIcons);
  EXPECT_EQ(modes.CheckMarks(), (Marks{false, false, false, false, true}));
}

// Sequences of choices and the look after each.
TEST(ViewModes, EachChoiceSetsItsStyleAndOnlyZeroAndTwoTheLargeList) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> choices;
    bool lastChanged;
    FileListStyle style;
    LargeImageList large;
  } cases[] = {
      {"thumbnails", {0}, true, FileListStyle::kLargeIcons, LargeImageList::kThumbnails},
      {"tiles", {1}, true, FileListStyle::kSmallIcons, LargeImageList::kLargeFileIcons},
      {"icons", {2}, true, FileListStyle::kLargeIcons, LargeImageList::kLargeFileIcons},
      {"list", {3}, true, FileListStyle::kList, LargeImageList::kLargeFileIcons},
      {"details again changes nothing", {4}, false, FileListStyle::kReport,
       LargeImageList::kLargeFileIcons},
      {"thumbnails twice", {0, 0}, false, FileListStyle::kLargeIcons, LargeImageList::kThumbnails},
      {"thumbnails then icons swaps the large list back", {0, 2}, true, FileListStyle::kLargeIcons,
       LargeImageList::kLargeFileIcons},
      {"thumbnails then tiles keeps the thumbnails as large list", {0, 1}, true,
       FileListStyle::kSmallIcons, LargeImageList::kThumbnails},
      {"thumbnails, list, details keep it too", {0, 3, 4}, true, FileListStyle::kReport,
       LargeImageList::kThumbnails},
      {"a mode above 4 is stored and changes nothing", {0, 7}, false, FileListStyle::kLargeIcons,
       LargeImageList::kThumbnails},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CFileListViewModes modes;
    bool changed = false;
    // changed keeps only the last call's result; e.g. for {0, 0} the first 0 returns true and the
    // second false, so lastChanged is false.
    for (std::uint8_t mode : c.choices) changed = modes.SetViewMode(mode);
    EXPECT_EQ(changed, c.lastChanged);
    // Even 7 becomes the mode, since SetViewMode stores it before the table lookup.
    EXPECT_EQ(modes.ViewMode(), c.choices.back());
    EXPECT_EQ(modes.Style(), c.style);
    EXPECT_EQ(modes.LargeImages(), c.large);
  }
}

TEST(ViewModes, CheckMarksFollowTheCurrentMode) {
  CFileListViewModes modes;
  // Starting from details, modes 0 to 3 each change the look and 4 returns to details; after each
  // step only that mode's entry is checked.
  for (std::uint8_t mode = 0; mode < 5; ++mode) {
    modes.SetViewMode(mode);
    Marks expected{};
    expected[mode] = true;
    EXPECT_EQ(modes.CheckMarks(), expected) << int(mode);
  }
  // 9 is stored but lies outside the five entries, so every mark is false.
  modes.SetViewMode(9);
  EXPECT_EQ(modes.CheckMarks(), Marks{});
}

}  // namespace
