#pragma once
// The drive list's rules, without widgets: which drive kinds are listed,
// which drive actions a selected source allows, and the texts of a line.
// The main window asks these for every decision; the tests drive them with
// configurable sources.

#include <cstdint>
#include <string>

class CDataSource;
class CLanguage;

// The user's choice of drive kinds to list ("UserOptions/ListHDD/Value",
// "UserOptions/ListCDROM/Value", "UserOptions/ListFloppy/Value").
struct DriveListFilter {
  bool listHDD = true;
  bool listCDROM = true;
  bool listFloppy = true;

  // The three flags from the user settings, through the strict lookup (a
  // missing value ends the program with the branding error box).
  static DriveListFilter FromUserConfig();
};

// Kinds 0 (fixed), 1 (CD-ROM) and 2 (floppy) follow the filter; removable
// drives, disk images and every other kind are always listed.
bool IsDriveTypeListed(int driveKind, const DriveListFilter& filter);

// The enabled state of the five drive actions for the selected source.
struct DriveActionStates {
  bool backup = false;
  bool startScan = false;
  bool format = false;
  bool wipe = false;
  bool closeFile = false;

  bool operator==(const DriveActionStates&) const = default;
};

// The states for source; a null source (no selection, or a name the engine
// no longer knows) disables all five. A source that is not ready (no medium,
// or no access) allows nothing that reads or writes the medium.
DriveActionStates DriveActionStatesFor(CDataSource* source);

// The right-aligned state of a line: "[ No media ]", "[ No access ]" (not
// ready with the source's last error 5, access denied), "[ Not answering ]"
// (not ready with last error 997: the drive's probe has not answered yet),
// "[ 1.44 MB ]", "[ 268.4 MB (2 partitions) ]" (not formatted, and its
// medium's partition table lists partitions: "Generic.Partitions", or
// "Generic.OnePartition" for one; plugin/medium_partitions.h) or
// "[ 1.44 MB (unformatted) ]". The size is block size times block count; a
// product beyond 64 bits shows the largest size, a negative field none.
std::string DriveStatusText(CDataSource* source, const CLanguage& language);

// Windows error 5: what a drive source reports when the user may not read
// its device.
inline constexpr int kAccessDeniedError = 5;

// Windows error 997 (I/O pending): what a drive source reports while it is
// not ready because the probe of its medium has not answered yet.
inline constexpr int kProbePendingError = 997;

// The source is not ready and waits for its probe's answer: the drive list
// refreshes it again until it answers.
bool AwaitsProbe(CDataSource* source);
