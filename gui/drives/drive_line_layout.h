#pragma once
// Where a line of the drive list puts its three texts: the display name,
// the kind text ("Removable drive") and the state or size ("[ No media ]",
// "[ 1.02 GB (unformatted) ]"). The designed line is two rows of 16 pixels:
// the name on the first, the kind on the second with the state
// right-aligned beside it. Where the kind and the state do not fit side by
// side, the state goes beside the name when the name stays whole there, or
// when the name is wider than the whole room (an image's path, shortened in
// the middle on any row) and keeps a third of it; otherwise the line takes
// a third row for the state, so that all three show whole. Only a text
// wider than the whole room is shortened on a line of three rows (a path,
// a list narrower than a kind or state text).
// Plain arithmetic over measured widths in pixels, no widgets.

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
  int statusRow = 1;  // 0 beside the name, 1 beside the kind, 2 on its own row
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
DriveLinePlacement PlaceDriveLineTexts(const DriveLineWidths& widths, int room);

// A text row: the designed 16 pixels, or the font's height with the rows'
// top margin where that is more.
int DriveLineRowHeight(int fontHeight, int topMargin);
