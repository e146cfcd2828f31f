// What the main window adds to its designed sizes for texts of given widths.

#include "gui/main/main_layout_fit.h"

#include <gtest/gtest.h>

namespace {

// The cases show how the three growths are figured from the texts' needs, the button width and the
// list height. The first need grows the left column by what it exceeds 200: 231 gives 31, while
// 200 and 180 give nothing. The second grows the tool column by what it exceeds the button width:
// 94 at 75 gives 19, and at 120 nothing. The height grows by the list's shortfall: the 16/2 lines
// need 130, so 66 grows by 64, and the 20/4 lines need 164, so 66 grows by 98.
TEST(MainLayoutFit, GrowsOnlyWhereTheTextsNeedMoreThanTheDesign) {
  struct Case {
    const char* what;
    MainTextNeeds needs;
    int buttonWidth, listHeight;
    MainLayoutGrowth growth;
  } cases[] = {
      {"everything fits the design", {180, 70, 16, 2}, 75, 130, {0, 0, 0}},
      {"a wide file type", {231, 0, 16, 2}, 75, 130, {31, 0, 0}},
      {"the row's captions break instead", {200, 0, 16, 2}, 20, 130, {0, 0, 0}},
      {"a wide caption in the column", {200, 94, 16, 2}, 75, 130, {0, 19, 0}},
      {"a branded column wider than the caption", {200, 94, 16, 2}, 120, 130, {0, 0, 0}},
      {"the designed list of four lines", {200, 0, 16, 2}, 75, 66, {0, 0, 64}},
      {"lines of a larger font", {200, 0, 20, 4}, 75, 66, {0, 0, 98}},
      {"a list already tall enough", {200, 0, 16, 2}, 75, 150, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const MainLayoutGrowth g = FitMainLayout(c.needs, c.buttonWidth, c.listHeight);
    EXPECT_EQ(g.leftColumn, c.growth.leftColumn) << c.what;
    EXPECT_EQ(g.toolColumn, c.growth.toolColumn) << c.what;
    EXPECT_EQ(g.height, c.growth.height) << c.what;
  }
}

// The row height is the larger of 16 and the font's height: 13 and 16 both give 16, and 21 gives
// 21.
TEST(MainLayoutFit, FileTypeLinesAreTheDesigned16PixelsOrTheFontsHeight) {
  EXPECT_EQ(FileTypeRowHeight(13), 16);
  EXPECT_EQ(FileTypeRowHeight(16), 16);
  EXPECT_EQ(FileTypeRowHeight(21), 21);
}

}  // namespace
