#pragma once
// U3AppControl: the program's control by a portable-drive launcher and its
// single-instance rule. Three per-user objects in the private runtime folder
// stand in for the launcher's named kernel objects ("U3APPCTL_" + name):
//
//   "_MUTEX"  a lock file; the process whose flock is granted is the first
//             instance, and it holds the lock until it ends
//   "_EVENT"  the stop file: while it exists, a stop is requested. The
//             program never makes or removes it, except that a first
//             instance removes one left from an earlier run (a new event
//             starts "not set")
//   "_MEM"    the 8-byte shared block: process id of the first instance and
//             the number 1, both u32 little-endian, written by the first
//             instance only
//
// SIGTERM (see InstallStopSignalHandler) requests a stop as well.

#include <string>

#include "gui/app/runtime_folder.h"

class U3AppControl {
 public:
  // Size of the shared block in bytes.
  static constexpr int kSharedBlockSize = 8;

  // An object that controls nothing yet: not the first instance, and a stop
  // is requested only by SIGTERM.
  U3AppControl() = default;
  U3AppControl(const U3AppControl&) = delete;
  U3AppControl& operator=(const U3AppControl&) = delete;

  // Creates the objects for appName in the folder (which the object keeps
  // open). False, with the reason in *error, when the lock, the stop file or
  // the shared block cannot be made, or the first instance cannot write all
  // eight bytes of the block; the caller then ends with exit code 1.
  bool Create(const char* appName, RuntimeFolder folder, std::string* error);

  bool IsFirstInstance() const { return firstInstance_; }
  // For a start that found the lock held: asks for it again, and when it is
  // granted (the first instance has ended) takes the first instance's steps
  // of Create. True once this is the first instance; false while another
  // holds the lock, or with the reason in *error when a step fails.
  bool TryBecomeFirst(std::string* error);
  // True while the stop file exists, and after SIGTERM.
  bool StopRequested() const;
  // The folder of the objects; empty before Create succeeded.
  const std::string& FolderPath() const { return folder_.path; }

 private:
  // The first instance's steps once the lock is granted: a stop request
  // left from an earlier run removed, the shared block written.
  bool TakeFirstInstanceSteps(std::string* error);

  bool firstInstance_ = false;
  RuntimeFolder folder_;
  UniqueFd sharedBlock_;
  UniqueFd mutex_;
  std::string stopFileName_;
  std::string memName_;
};

// The program's one control object; the main routine creates its objects
// before anything else runs.
extern U3AppControl AppControl;

// Installs a SIGTERM handler that only notes the request; StopRequested
// reports it from then on.
void InstallStopSignalHandler();
// Whether SIGTERM has arrived since InstallStopSignalHandler.
bool StopSignalReceived();
