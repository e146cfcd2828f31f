// The tool bar's places from branding trees built here.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gui/config/oem_config.h"
#include "gui/main/tool_bar_layout.h"

namespace {

// Builds a Settings group with UIStyle and all four required flags, adding the size overrides only
// when they are set. It then reads the group through the real ReadToolBarSettings.
struct Branding {
  int style = 0;
  bool format = true, wipe = true, backup = true, files = true;
  std::optional<int> height = std::nullopt;
  std::optional<int> width = std::nullopt;

  // The tree is local, and the settings come back as plain values that do not refer to it.
  ToolBarSettings Read() const {
    COEMConfig tree;
    COEMConfigGroup* s = tree.CreateGroup("Settings");
    s->CreateValue("UIStyle")->SetInt(style);
    s->CreateValue("ShowFormat")->SetBool(format);
    s->CreateValue("ShowWipe")->SetBool(wipe);
    s->CreateValue("ShowBackup")->SetBool(backup);
    s->CreateValue("ShowFileButtons")->SetBool(files);
    if (height) s->CreateValue("ButtonHeight")->SetInt(*height);
    if (width) s->CreateValue("ButtonWidth")->SetInt(*width);
    return ReadToolBarSettings(tree);
  }
};

// The shown buttons, in order of their place, as "name@left" (row) or
// "name@top" (column).
std::vector<std::string> Shown(const ToolBarPlacement& p) {
  // The names follow TToolButtonId order and must stay in step with it.
  static const char* kNames[tbCount] = {"Options", "Rescan", "Format", "Wipe", "Backup",
                                        "OpenFile", "CloseFile", "About", "Exit", "Help"};
  std::vector<std::string> out;
  for (int i = 0; i < tbCount; ++i) {
    // A hidden button has no rectangle and is left out, so a missing name in the list means that
    // button is hidden.
    if (!p.buttons[i]) continue;
    out.push_back(std::string(kNames[i]) + "@" +
                  std::to_string(p.column ? p.buttons[i]->top() : p.buttons[i]->left()));
  }
  return out;
}

using Names = std::vector<std::string>;

TEST(ToolBarLayout, RowClosesUpTheShownButtonsFromTheLeft) {
  struct Case {
    Branding branding;
    Names shown;
  } cases[] = {
      {{}, {"Options@4", "Rescan@68", "Format@132", "Wipe@196", "Backup@260", "OpenFile@324",
            "CloseFile@388", "About@452", "Exit@516", "Help@674"}},
      {{.format = false, .wipe = false},
       {"Options@4", "Rescan@68", "Backup@132", "OpenFile@196", "CloseFile@260", "About@324",
        "Exit@388", "Help@674"}},
      {{.backup = false}, {"Options@4", "Rescan@68", "Format@132", "Wipe@196", "OpenFile@260",
                           "CloseFile@324", "About@388", "Exit@452", "Help@674"}},
      {{.files = false}, {"Options@4", "Rescan@68", "Format@132", "Wipe@196", "Backup@260",
                          "About@324", "Exit@388", "Help@674"}},
      {{.format = false, .wipe = false, .backup = false, .files = false},
       {"Options@4", "Rescan@68", "About@132", "Exit@196", "Help@674"}},
  };
  for (const Case& c : cases) {
    // With a 744-wide client and no logo, the logo sits at 744 - 5 = 739, so Help's expected left
    // is 739 - 60 - 5 = 674 in every case.
    const ToolBarPlacement p = PlaceRow(c.branding.Read(), 744, QSize(0, 0));
    EXPECT_EQ(Shown(p), c.shown);
    // The row always uses the designed 60 x 75 size.
    for (const auto& b : p.buttons)
      if (b) {
        EXPECT_EQ(b->size(), QSize(60, 75));
      }
  }
}

// In the first case the logo goes to 744 - 40 - 5 = 699 and Help to 699 - 60 - 5 = 634, and the
// width grows by 40 + 2 * 5 = 50. A 900-wide client with a 100-wide logo gives 795, 730 and 110.
TEST(ToolBarLayout, RowKeepsLogoAndHelpAtTheRightEdge) {
  struct Case {
    int clientWidth;
    QSize logo;
    int logoLeft, helpLeft, growth;
  } cases[] = {
      {744, {40, 60}, 699, 634, 50},
      {744, {0, 0}, 739, 674, 10},
      {900, {100, 30}, 795, 730, 110},
  };
  // The default branding keeps every button shown, so Help always has a rectangle to check.
  const ToolBarSettings settings = Branding{}.Read();
  for (const Case& c : cases) {
    const ToolBarPlacement p = PlaceRow(settings, c.clientWidth, c.logo);
    EXPECT_EQ(p.logo, QPoint(c.logoLeft, 4));
    EXPECT_EQ(p.buttons[tbHelp]->left(), c.helpLeft);
    EXPECT_EQ(p.minClientWidthGrowth, c.growth);
    EXPECT_FALSE(p.column);
  }
}

// The stacked tops step by button height plus the 4-pixel gap, 54 by default, starting at 4. Help
// is counted as a row in the smallest height.
TEST(ToolBarLayout, ColumnStacksTheShownButtonsAndPutsHelpAtTheFoot) {
  struct Case {
    Branding branding;
    Names shown;
    int minHeight;
    QSize size;
  } cases[] = {
      {{.style = 1},
       {"Options@4", "Rescan@58", "Format@112", "Wipe@166", "Backup@220", "OpenFile@274",
        "CloseFile@328", "About@382", "Exit@436", "Help@500"},
       10 * 54 + 8,
       {75, 50}},
      {{.style = 1, .files = false},
       {"Options@4", "Rescan@58", "Format@112", "Wipe@166", "Backup@220", "About@274", "Exit@328",
        "Help@500"},
       8 * 54 + 8,
       {75, 50}},
      {{.style = 1, .format = false, .wipe = false, .backup = false, .files = false},
       {"Options@4", "Rescan@58", "About@112", "Exit@166", "Help@500"},
       5 * 54 + 8,
       {75, 50}},
      {{.style = 1, .height = 40, .width = 90},
       {"Options@4", "Rescan@48", "Format@92", "Wipe@136", "Backup@180", "OpenFile@224",
        "CloseFile@268", "About@312", "Exit@356", "Help@510"},
       10 * 44 + 8,
       {90, 40}},
      {{.style = 1, .height = 64},
       {"Options@4", "Rescan@72", "Format@140", "Wipe@208", "Backup@276", "OpenFile@344",
        "CloseFile@412", "About@480", "Exit@548", "Help@486"},
       10 * 68 + 8,
       {75, 64}},
  };
  for (const Case& c : cases) {
    // In a 554-high panel Help's top is 554 - 4 - 50 = 500, or 510 with 40-high buttons. With
    // 64-high buttons the foot rule gives 486, while Exit is stacked at 548.
    const ToolBarPlacement p = PlaceColumn(c.branding.Read(), 554, 661, QSize(40, 30));
    EXPECT_TRUE(p.column);
    EXPECT_EQ(Shown(p), c.shown);
    EXPECT_EQ(p.minClientHeight, c.minHeight);
    EXPECT_EQ(p.panelWidth, 8 + c.size.width());
    for (const auto& b : p.buttons) {
      if (!b) continue;
      EXPECT_EQ(b->size(), c.size);
      EXPECT_EQ(b->left(), 4);
    }
    // The column puts the logo in the bottom panel, at 661 - 40 - 5 = 616 and 4 from the top.
    EXPECT_EQ(p.logo, QPoint(661 - 40 - 5, 4));
  }
}

// An override changes only its own value, and the other keeps its default.
TEST(ToolBarLayout, OverridesApplyOnlyWhenTheBrandingHasThem) {
  EXPECT_EQ(Branding{}.Read().buttonHeight, 50);
  EXPECT_EQ(Branding{}.Read().buttonWidth, 75);
  EXPECT_EQ((Branding{.height = 33}).Read().buttonHeight, 33);
  EXPECT_EQ((Branding{.height = 33}).Read().buttonWidth, 75);
  EXPECT_EQ((Branding{.width = 99}).Read().buttonWidth, 99);
  // The row keeps the designed size whatever the overrides say.
  const ToolBarPlacement row = PlaceRow((Branding{.height = 33, .width = 99}).Read(), 744, {});
  EXPECT_EQ(row.buttons[tbOptions]->size(), QSize(60, 75));
}

// Only UIStyle exists, so the first required flag is missing. The death test expects exit code 1
// and the message on standard error.
TEST(ToolBarLayout, MissingRequiredFlagIsABrandingError) {
  COEMConfig tree;
  tree.CreateGroup("Settings")->CreateValue("UIStyle")->SetInt(0);
  EXPECT_EXIT(ReadToolBarSettings(tree), ::testing::ExitedWithCode(1), "Missing OEM value");
}

TEST(ToolBarLayout, LongCaptionsBreakAtTheSpaceThatBalancesTheLines) {
  // Every character 6 pixels wide; buttons of 56 pixels hold 9 characters.
  const auto width = [](const QString& line) { return 6 * static_cast<int>(line.size()); };
  const struct {
    const char* caption;
    const char* shown;
  } cases[] = {
      {"Options", "Options"},
      {"Open file", "Open file"},  // fits: one line
      {"Refresh drives", "Refresh\ndrives"},
      {"Close image file", "Close\nimage file"},  // 5 | 10 beats 11 | 4
      {"Wiederherstellen", "Wiederherstellen"},   // no space: the button elides it
      {"Backup  drive", "Backup\ndrive"},         // doubled spaces do not make empty lines
      {"Very long caption text", "Very long\ncaption text"},
  };
  // Each caption is checked on its own, and a failure names the caption.
  for (const auto& c : cases)
    EXPECT_EQ(WrapCaption(QString::fromUtf8(c.caption), 56, width).toStdString(), c.shown)
        << c.caption;
}

}  // namespace
