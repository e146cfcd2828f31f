#include "gui/drives/drive_line_layout.h"

#include <algorithm>

DriveLinePlacement PlaceDriveLineTexts(const DriveLineWidths& widths, int room) {
  room = std::max(0, room);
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
  }
  return p;
}

int DriveLineRowHeight(int fontHeight, int topMargin) {
  return std::max(kDriveLineRowHeight, fontHeight + topMargin);
}
