#pragma once
// The private per-user folder that holds the program's named objects: the
// instance lock, the stop file, the shared block and the local socket of the
// main window. Nothing in it may be reachable by another account.

#include <string>

#include "gui/app/unique_fd.h"

struct RuntimeFolder {
  std::string path;  // absolute, without a trailing "/"
  UniqueFd fd;       // the folder itself, opened O_DIRECTORY
};

// The folder's path: $XDG_RUNTIME_DIR when it is set to an absolute path,
// else "/tmp/zv-<uid>".
std::string RuntimeFolderPath();

// Opens path as the runtime folder; the fallback folder "/tmp/zv-<uid>" is
// created with mode 0700 when missing (never a folder named by the
// environment). Refused, with the reason in *error, when path is a link or
// not a folder, belongs to another user, or is open to group or others.
bool OpenRuntimeFolder(const std::string& path, RuntimeFolder* out, std::string* error);
