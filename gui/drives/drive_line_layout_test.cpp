// Where a line of the drive list puts its name, kind and state: over
// widths given in pixels, and over the English language file's kind and
// state texts measured at a fixed advance per character.

#include "gui/drives/drive_line_layout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gui/config/language.h"
#include "gui/drives/drive_rules.h"
#include "gui/drivetools/run_progress.h"
#include "tests/support/fake_drive_source.h"

namespace {

// The room of a row below the icon: the icon's 32 pixels more.
constexpr int kIconWidth = 32;

TEST(DriveLineLayout, TwoRowsWherePairsFitAThirdForTheStateWhereNoneDoes) {
  struct Case {
    const char* what;
    DriveLineWidths widths;
    int room;
    DriveLinePlacement placement;  // rows, state's row, name, kind and state room
  } cases[] = {
      {"kind and state side by side", {48, 90, 66}, 200, {2, 1, 200, 129, 66}},
      {"side by side to the pixel", {48, 100, 45}, 150, {2, 1, 150, 100, 45}},
      {"a pixel over: the state beside the name", {48, 101, 45}, 150, {2, 0, 100, 150, 45}},
      {"the name a pixel over too: a third row", {101, 101, 45}, 150, {3, 2, 150, 150, 45}},
      {"a long state beside neither", {48, 90, 156}, 200, {3, 2, 200, 200, 156}},
      {"a path shortened on its row", {600, 90, 66}, 200, {2, 1, 200, 129, 66}},
      {"a path shortened beside the state", {600, 101, 45}, 150, {2, 0, 100, 150, 45}},
      {"a path beside a third of the room", {600, 101, 95}, 150, {2, 0, 50, 150, 95}},
      {"a path beside less: a third row", {600, 101, 96}, 150, {3, 2, 150, 150, 96}},
      {"a path and a long state", {600, 90, 156}, 200, {3, 2, 200, 200, 156}},
      {"a list narrower than the kind", {48, 90, 66}, 80, {3, 2, 80, 80, 66}},
      // A state wider than the room beside the icon has the line's width.
      {"a list narrower than the state", {48, 90, 156}, 150, {3, 2, 150, 150, 156}},
      {"a list narrower than the state and the icon", {48, 90, 200}, 150, {3, 2, 150, 150, 182}},
      {"no room at all", {48, 90, 66}, -10, {3, 2, 0, 0, 22}},
      {"no name and no kind text", {0, 0, 66}, 100, {2, 1, 100, 29, 66}},
  };
  for (const Case& c : cases) {
    const DriveLinePlacement p = PlaceDriveLineTexts(c.widths, c.room, c.room + kIconWidth);
    EXPECT_EQ(p.rows, c.placement.rows) << c.what;
    EXPECT_EQ(p.statusRow, c.placement.statusRow) << c.what;
    EXPECT_EQ(p.nameRoom, c.placement.nameRoom) << c.what;
    EXPECT_EQ(p.kindRoom, c.placement.kindRoom) << c.what;
    EXPECT_EQ(p.statusRoom, c.placement.statusRoom) << c.what;
  }
}

// A state wider than the whole line takes as many rows as it needs, each
// as full as fits, broken at its spaces; measured at 6 pixels a character.
TEST(DriveLineLayout, AStateWiderThanTheLineBreaksAtItsSpaces) {
  const auto width = [](const std::string& text) { return static_cast<int>(text.size()) * 6; };
  const struct {
    const char* text;
    int room;
    std::vector<std::string> rows;
  } cases[] = {
      {"[ 268.4 MB (unformatted) ]", 200, {"[ 268.4 MB (unformatted) ]"}},
      {"[ 268.4 MB (unformatted) ]", 156, {"[ 268.4 MB (unformatted) ]"}},
      {"[ 268.4 MB (unformatted) ]", 155, {"[ 268.4 MB (unformatted)", "]"}},
      {"[ 268.4 MB (unformatted) ]", 66, {"[ 268.4 MB", "(unformatted)", "]"}},
      {"[ 1.5 MB ]", 29, {"[", "1.5", "MB ]"}},
      {"[ 1.5 MB ]", 30, {"[ 1.5", "MB ]"}},
      {"", 100, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BreakDriveLineText(c.text, c.room, width), c.rows) << c.text << " in " << c.room;
  }
}

TEST(DriveLineLayout, RowsAreTheDesigned16PixelsOrTheFontsHeightWithItsMargin) {
  EXPECT_EQ(DriveLineRowHeight(13, 2), 16);
  EXPECT_EQ(DriveLineRowHeight(14, 2), 16);
  EXPECT_EQ(DriveLineRowHeight(15, 2), 17);
  EXPECT_EQ(DriveLineRowHeight(22, 2), 24);
}

// The states that a line shows, as the language writes them.
enum class State { kNoMedia, kNoAccess, kSize, kUnformatted };

std::string StateText(State state, const CLanguage& language) {
  zvtest::FakeDriveSource source(nullptr, "Fake_state");
  source.blockCount = state == State::kUnformatted ? 2000000 : 2880;  // 1.02 GB, 1.5 MB
  source.formatted = state != State::kUnformatted;
  source.ready = state != State::kNoMedia && state != State::kNoAccess;
  source.lastError = state == State::kNoAccess ? kAccessDeniedError : 21;
  return DriveStatusText(&source, language);
}

TEST(DriveLineLayout, EveryStateOfTheLanguageShowsWholeBesideShortAndLongNames) {
  const char* bin = std::getenv("ZV_BIN_DIR");
  if (bin == nullptr) GTEST_SKIP() << "ZV_BIN_DIR is not set";
  CLanguage language;
  ASSERT_TRUE(language.LoadFile(std::string(bin) + "/LNG/0000.LNG"));
  // A fixed advance per character stands in for a font.
  constexpr int kAdvance = 6;
  const auto width = [](const std::string& text) {
    return static_cast<int>(text.size()) * kAdvance;
  };
  const std::string device = "/dev/sdd";
  const std::string path = "/home/someone/Pictures/Recovered card images/holiday-card.img";
  constexpr int kNarrow = 160;
  constexpr int kWide = 320;
  struct Case {
    const std::string& name;
    int kind;
    State state;
    int room;
    int rows, statusRow;
  } cases[] = {
      {device, CDataSource::kRemovable, State::kNoMedia, kNarrow, 2, 0},
      {device, CDataSource::kRemovable, State::kNoAccess, kNarrow, 2, 0},
      {device, CDataSource::kRemovable, State::kSize, kNarrow, 2, 1},
      {device, CDataSource::kRemovable, State::kUnformatted, kNarrow, 3, 2},
      {device, CDataSource::kFixed, State::kNoAccess, kNarrow, 2, 1},
      {device, CDataSource::kFixed, State::kUnformatted, kNarrow, 3, 2},
      {path, CDataSource::kImageFile, State::kSize, kNarrow, 2, 1},
      {path, CDataSource::kImageFile, State::kNoAccess, kNarrow, 2, 0},
      {path, CDataSource::kImageFile, State::kUnformatted, kNarrow, 3, 2},
      {device, CDataSource::kRemovable, State::kNoMedia, kWide, 2, 1},
      {device, CDataSource::kRemovable, State::kUnformatted, kWide, 2, 1},
      {device, CDataSource::kCdRom, State::kUnformatted, kWide, 2, 1},
      {path, CDataSource::kImageFile, State::kSize, kWide, 2, 1},
      {path, CDataSource::kImageFile, State::kUnformatted, kWide, 2, 1},
  };
  for (const Case& c : cases) {
    const std::string kind = language.GetText(DriveKindKey(c.kind));
    const std::string state = StateText(c.state, language);
    SCOPED_TRACE(c.name + " | " + kind + " | " + state + " | room " + std::to_string(c.room));
    const DriveLineWidths widths{width(c.name), width(kind), width(state)};
    const DriveLinePlacement p = PlaceDriveLineTexts(widths, c.room, c.room + kIconWidth);
    EXPECT_EQ(p.rows, c.rows);
    EXPECT_EQ(p.statusRow, c.statusRow);
    // Kind and state whole; the name too unless it alone is wider than the
    // list (the path, shortened to the whole room or beside the state).
    EXPECT_GE(p.kindRoom, widths.kind);
    EXPECT_GE(p.statusRoom, widths.status);
    if (widths.name > c.room) {
      EXPECT_GE(p.nameRoom, c.room / 3);
    } else {
      EXPECT_GE(p.nameRoom, widths.name);
    }
    // Two texts on a row keep their gap.
    if (p.statusRow == 0) {
      EXPECT_LE(p.nameRoom + kDriveLineTextGap + widths.status, c.room);
    } else if (p.statusRow == 1) {
      EXPECT_LE(p.kindRoom + kDriveLineTextGap + widths.status, c.room);
    }
  }
}

}  // namespace
