/*
 * Turns measured pixel widths into the placement of a drive line's three texts. It breaks a state
 * too wide for its rows at its spaces, and picks the row height. Placement comes first; breaking
 * serves only a state on rows of its own.
 */
#include "gui/drives/drive_line_layout.h"

#include <algorithm>

DriveLinePlacement PlaceDriveLineTexts(const DriveLineWidths& widths, int room, int lineRoom) {
  room = std::max(0, room);
  // A row below the icon is never narrower than the texts' room.
  lineRoom = std::max(room, lineRoom);
  const int besideStatus = std::max(0, room - widths.status - kDriveLineTextGap);
  DriveLinePlacement p;
  p.statusRoom = std::min(widths.status, room);
  p.nameRoom = room;
  p.kindRoom = room;
  if (widths.kind <= besideStatus && widths.status <= room) {
    p.statusRow = 1;
    p.kindRoom = besideStatus;
  } else if (widths.status <= room &&
             (widths.name <= besideStatus || (widths.name > room && besideStatus >= room / 3))) {
    // Beside the name where that stays whole, or where it is shortened on
    // any row and keeps a third of the room.
    p.statusRow = 0;
    p.nameRoom = besideStatus;
  } else {
    p.rows = 3;
    p.statusRow = 2;
    // Example: room -10 and lineRoom 22 give room 0 and besideStatus 0, so a state of 66 pixels
    // gets 22.
    p.statusRoom = std::min(widths.status, lineRoom);
  }
  return p;
}

std::vector<std::string> BreakDriveLineText(const std::string& text, int room,
                                            const std::function<int(const std::string&)>& width) {
  std::vector<std::string> rows;
  std::string row;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    start = end + 1;
    // Double or trailing spaces give empty words, which are skipped. For example, "[ 1.5 MB ]" at
    // 6 pixels a character in a room of 29 gives "[", "1.5", "MB ]".
    if (word.empty()) continue;
    if (!row.empty() && width(row + " " + word) <= room) {
      row += " " + word;
      continue;
    }
    if (!row.empty()) rows.push_back(row);
    row = word;
  }
  if (!row.empty()) rows.push_back(row);
  return rows;
}

int DriveLineRowHeight(int fontHeight, int topMargin) {
  return std::max(kDriveLineRowHeight, fontHeight + topMargin);
}
