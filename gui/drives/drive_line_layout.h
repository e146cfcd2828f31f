#pragma once
// Where a line of the drive list puts its three texts: the display name,
// the kind text ("Removable drive") and the state or size ("[ No media ]",
// "[ 1.02 GB (unformatted) ]"). The designed line is two rows of 16 pixels:
// the name on the first, the kind on the second with the state
// right-aligned beside it. Where the kind and the state do not fit side by
// side, the state goes beside the name when the name stays whole there, or
// when the name is wider than the whole room (an image's path, shortened in
// the middle on any row) and keeps a third of it; otherwise the line takes
// a third row for the state, so that all three show whole. A row of the
// state's own lies below the icon and has the line's whole width; a state
// wider than that too breaks at its spaces onto as many rows as it needs.
// Only a path wider than the list, a kind text wider than the room, or a
// single word of the state wider than the line is shortened.
// Plain arithmetic over measured widths in pixels, no widgets.

#include <functional>
#include <string>
#include <vector>

// What the three texts need, in pixels.
struct DriveLineWidths {
  int name = 0;
  int kind = 0;
  int status = 0;
};

// The rows of a line and the room each text gets, in pixels; a text wider
// than its room is shortened to it.
struct DriveLinePlacement {
  int rows = 2;       // 2, or 3 where the state has a row of its own
  int statusRow = 1;  // 0 beside the name, 1 beside the kind, 2 on rows of its own
  int nameRoom = 0;
  int kindRoom = 0;
  int statusRoom = 0;

  bool operator==(const DriveLinePlacement&) const = default;
};

// The designed height of a text row, and the least gap between two texts
// that share a row (also kept right of the state).
inline constexpr int kDriveLineRowHeight = 16;
inline constexpr int kDriveLineTextGap = 5;

// room: the width from the texts' left edge to the right end of the line,
// less the gap kept right of the state; a negative room gives every text 0.
// lineRoom: the same from the line's own left edge, which a row of the
// state's own has (statusRoom is then the room of each of its rows).
DriveLinePlacement PlaceDriveLineTexts(const DriveLineWidths& widths, int room, int lineRoom);

// The text broken at its spaces into rows of at most room pixels, each as
// long as fits; a word wider than room has a row of its own. width
// measures a piece of text.
std::vector<std::string> BreakDriveLineText(const std::string& text, int room,
                                            const std::function<int(const std::string&)>& width);

// A text row: the designed 16 pixels, or the font's height with the rows'
// top margin where that is more.
int DriveLineRowHeight(int fontHeight, int topMargin);
