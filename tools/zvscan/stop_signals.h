#pragma once
// The stop signals of zvscan (SIGINT, SIGTERM). Their handler only counts
// them: the scan's position and progress callbacks read the count and hand
// a cancel to the engine, which ends the scan at its next progress point.
//
//   first signal   cancel once the file being saved is whole
//   second         stop now: the copy is cut and its file removed
//   third          end at once in the handler, leaving no cut file: an
//                  unnamed file simply goes, and a named one given to
//                  SetFileBeingSaved is removed first
//
// The exit status of a stopped run is 128 + the first signal's number (130
// for SIGINT, 143 for SIGTERM), as a shell reports a program it ended.

namespace zvscan {

// Installs the handler for both signals; each blocks the other while it runs.
void InstallStopSignals();

// The first stop signal taken (0: none) and how many were taken.
int StopSignal();
int StopCount();

// "SIGINT" or "SIGTERM".
const char* StopSignalName(int signal);

// The named file being written (a file system without unnamed files), for
// the third signal to remove; null: none. The text must live until the
// next call.
void SetFileBeingSaved(const char* path);

}  // namespace zvscan
