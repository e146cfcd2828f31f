#include "gui/recovered/save_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "gui/config/language.h"
#include "platform/free_space.h"

namespace fs = std::filesystem;

namespace {

constexpr mode_t kFolderMode = 0700;

// The text of a rule, from the language when it has one.
std::string RuleText(const char* key, const char* english) {
  return AppLanguage != nullptr && AppLanguage->HasText(key) ? AppLanguage->GetText(key) : english;
}

FolderProblem SystemProblem(const std::string& folder, int error) {
  return {folder, std::strerror(error)};
}

bool Writable(const std::string& folder) {
  return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// The parts of folder from the first one that does not exist, outermost
// first; empty when the whole folder exists. *error for a part that cannot
// be looked at (other than not being there).
std::vector<fs::path> MissingParts(const std::string& folder, int* error) {
  std::vector<fs::path> missing;
  *error = 0;
  for (fs::path p = fs::path(folder).lexically_normal(); !p.empty(); p = p.parent_path()) {
    if (p.filename().empty() && p != p.root_path()) continue;  // a final "/"
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) break;
    if (errno != ENOENT) {
      *error = errno;
      break;
    }
    missing.insert(missing.begin(), p);
    if (p == p.root_path() || p.parent_path() == p) break;
  }
  return missing;
}

// The folder that holds part ("." for a relative name without one).
std::string ParentOf(const fs::path& part) {
  const std::string parent = part.parent_path().string();
  return parent.empty() ? "." : parent;
}

// Opens name in the folder dir as a folder of the user's own, making it
// first when it is not there.
UniqueFd OpenOwnFolder(int dir, const std::string& name, const std::string& path,
                       FolderProblem* problem) {
  if (::mkdirat(dir, name.c_str(), kFolderMode) != 0 && errno != EEXIST) {
    *problem = SystemProblem(path, errno);
    return UniqueFd();
  }
  UniqueFd folder(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!folder.valid()) {
    const int error = errno;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
      *problem = {path, OwnFolderProblem(st)};
    } else {
      *problem = SystemProblem(path, error);
    }
    return UniqueFd();
  }
  if (::fstat(folder.get(), &st) != 0) {
    *problem = SystemProblem(path, errno);
    return UniqueFd();
  }
  if (std::string rule = OwnFolderProblem(st); !rule.empty()) {
    *problem = {path, rule};
    return UniqueFd();
  }
  return folder;
}

}  // namespace

std::string WithoutFinalSlashes(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string OwnFolderProblem(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) {
    return RuleText("MainForm.FolderIsLink",
                    "it is a link to another place, not a folder of your own");
  }
  if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
  if (st.st_uid != ::geteuid()) {
    return RuleText("MainForm.FolderOfAnotherUser",
                    "it belongs to another user, who could read the recovered files");
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return RuleText("MainForm.FolderOpenToOthers",
                    "other users may write into it and could read the recovered files");
  }
  return {};
}

FolderProblem CheckSaveFolder(const std::string& saveFolder,
                              const std::vector<std::string>& subfolders) {
  int error = 0;
  const std::vector<fs::path> missing = MissingParts(saveFolder, &error);
  if (error != 0) return SystemProblem(saveFolder, error);
  // The folder that exists and in which the rest is made, or the save
  // folder itself.
  const std::string existing = missing.empty() ? saveFolder : ParentOf(missing.front());
  struct stat st {};
  if (::stat(existing.c_str(), &st) != 0) return SystemProblem(existing, errno);
  if (!S_ISDIR(st.st_mode)) return SystemProblem(existing, ENOTDIR);
  if (!Writable(existing)) return SystemProblem(existing, errno);
  // A full file system makes the files and takes none of their bytes.
  if (const int error = plat::NoRoomIn(existing); error != 0)
    return SystemProblem(WithoutFinalSlashes(saveFolder), error);
  if (!missing.empty()) return {};
  for (const std::string& folder : subfolders) {
    if (::lstat(folder.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;  // made in the save folder when needed
      return SystemProblem(folder, errno);
    }
    if (std::string rule = OwnFolderProblem(st); !rule.empty()) return {folder, rule};
    if (!Writable(folder)) return SystemProblem(folder, errno);
  }
  return {};
}

UniqueFd OpenSaveFolder(const std::string& saveFolder, const std::string& folder,
                        FolderProblem* problem) {
  *problem = {};
  int error = 0;
  const std::vector<fs::path> missing = MissingParts(saveFolder, &error);
  if (error != 0) {
    *problem = SystemProblem(saveFolder, error);
    return UniqueFd();
  }
  UniqueFd dir;
  if (missing.empty()) {
    dir = UniqueFd(::open(saveFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) {
      *problem = SystemProblem(saveFolder, errno);
      return UniqueFd();
    }
  } else {
    const std::string base = ParentOf(missing.front());
    dir = UniqueFd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) {
      *problem = SystemProblem(base, errno);
      return UniqueFd();
    }
    for (const fs::path& part : missing) {
      dir = OpenOwnFolder(dir.get(), part.filename().string(), part.string(), problem);
      if (!dir.valid()) return UniqueFd();
    }
  }
  // The folders below the save folder, one by one from it.
  const std::string top = WithoutFinalSlashes(saveFolder);
  if (WithoutFinalSlashes(folder) == top) return dir;
  if (folder.compare(0, top.size() + 1, top + "/") != 0) {
    *problem = SystemProblem(folder, EINVAL);
    return UniqueFd();
  }
  std::string path = top;
  for (const fs::path& name : fs::path(folder.substr(top.size() + 1))) {
    if (name.empty()) continue;
    path += "/" + name.string();
    dir = OpenOwnFolder(dir.get(), name.string(), path, problem);
    if (!dir.valid()) return UniqueFd();
  }
  return dir;
}
