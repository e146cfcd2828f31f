#pragma once
// How much the main window grows so that its texts show whole in the
// language's font. The places of the design are pixels for a small font;
// a larger one would cut the lines of the file-type list and the captions of
// a tool column. The left column (drives, search groups, file types) widens
// to its widest line, a tool column to its widest caption, and the window
// starts tall enough for the file-type list to show a useful number of
// whole lines. The designed sizes are the least: a font whose texts fit
// them changes nothing. Plain arithmetic over measured widths, no widgets.

// What the texts need, in pixels.
struct MainTextNeeds {
  // The widest control of the left column, frames and scroll bar included.
  int leftColumn = 0;
  // The widest caption of a tool button in a column, with its margins
  // (0 for the row, whose captions break over two lines instead).
  int toolButton = 0;
  // One line of the file-type list, and its frame above and below together.
  int fileTypeRow = 0;
  int fileTypeFrame = 0;
};

// What the window adds to its designed sizes for the texts.
struct MainLayoutGrowth {
  int leftColumn = 0;  // to the left column's width, and so to the window's
  int toolColumn = 0;  // to a tool column's button width, and so to the window's
  int height = 0;      // to the window's height, all of it the file-type list's

  bool operator==(const MainLayoutGrowth&) const = default;
};

inline constexpr int kDesignedLeftColumnWidth = 200;
inline constexpr int kDesignedFileTypeRowHeight = 16;
// The file-type list shows this many whole lines at the window's starting
// size; the designed 66 pixels showed four of some fifty types.
inline constexpr int kFileTypeLinesShown = 8;
// Room that a tool button keeps on both sides of its caption together.
inline constexpr int kToolCaptionMargin = 8;

// What the window grows in height beyond its starting size goes to the
// drive list by this part (percent), the rest to the file-type list below
// it: a tall window shows more drives too, not only more file types.
inline constexpr int kDriveListShare = 50;

// The bottom panel's height from which on the two lists share: its height
// at the window's starting size, the designed one (startPanelHeight) grown
// by the text fit (textGrowthHeight), all of which is the file-type list's.
int LeftColumnShareFrom(int startPanelHeight, int textGrowthHeight);

// buttonWidth: the branded width of a tool column's buttons; listHeight: the
// file-type list's height in the designed layout of the window.
MainLayoutGrowth FitMainLayout(const MainTextNeeds& needs, int buttonWidth, int listHeight);

// A line of the file-type list: the designed 16 pixels, or the font's height
// where that is more.
int FileTypeRowHeight(int fontHeight);
