#pragma once
// Where recovered files may go, checked before a scan and again for every
// file.
//
// The save folder itself is the user's choice: it may be a link, or a folder
// that others may write into too (a shared folder of mode 1777). Every
// folder below it that the program makes or puts files into -- the category
// folders, and the parts of the save folder that do not exist yet -- must be
// the user's own: a real folder (no link), owned by the user and open to
// nobody else for writing. Otherwise another user who may write into the
// save folder could put a folder of theirs (or a link to one) under the
// category's name beforehand and read every file the scan recovers.

#include <string>
#include <vector>

#include "gui/app/unique_fd.h"

struct stat;

// A folder that cannot take recovered files, and why: the system's text for
// errno, or the rule of the user's own folders that it breaks. No folder:
// no problem.
struct FolderProblem {
  std::string folder;
  std::string reason;
  explicit operator bool() const { return !folder.empty(); }
};

// Which rule of the user's own folders st (from lstat) breaks; "" for none.
std::string OwnFolderProblem(const struct stat& st);

// Whether files can be saved now, without making anything: saveFolder is a
// folder that the user may write into, or the deepest part of it that
// exists is, so that the rest can be made, and its file system has room
// for a file (plat::NoRoomIn; the save folder is named then); each of subfolders (folders
// below saveFolder) that exists is a folder of the user's own that the user
// may write into. The first folder that fails, with why.
FolderProblem CheckSaveFolder(const std::string& saveFolder,
                              const std::vector<std::string>& subfolders);

// Makes saveFolder with its missing parents and then folder (saveFolder
// itself or a folder below it) and opens folder for making files in it.
// Folders made get mode 0700; an existing folder below saveFolder, and any
// part of saveFolder that was missing but is there when it is made, must be
// a folder of the user's own. Invalid, with *problem, when not.
UniqueFd OpenSaveFolder(const std::string& saveFolder, const std::string& folder,
                        FolderProblem* problem);

// folder without the "/" at its end ("/" stays).
std::string WithoutFinalSlashes(std::string folder);
