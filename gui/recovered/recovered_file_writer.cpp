/*
 * Creates recovered files under free numbered names and copies a stream into them.
 * MakePrivateFolders restricts only the folders it made itself. Create opens the save folder as a
 * descriptor and claims a name relative to it, advancing the per-kind counter in next_, which
 * lasts until Reset. Save copies into that file and, on failure, removes it only if it is still
 * the file that was created.
 */
#include "gui/recovered/recovered_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "gui/recovered/recovered_name.h"
#include "gui/recovered/save_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr mode_t kFileMode = 0644;

// Removes path when it is still the file that was created as opened: someone
// may have put another file under the name since.
void RemoveIfSame(const struct stat& opened, const std::string& path) {
  // lstat compares the name's own entry, so a link now under the name never matches the created
  // file and is left alone.
  struct stat named;
  if (::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
      opened.st_ino == named.st_ino) {
    ::unlink(path.c_str());
  }
}

}  // namespace

bool MakePrivateFolders(const std::string& folder) {
  std::error_code error;
  // The missing ones, deepest first, to be made private once they exist.
  std::vector<fs::path> missing;
  // Collects, deepest first, the names that do not exist yet, stopping at the first that does or
  // at the root; e.g. a/b/c with only a present gives a/b/c, then a/b.
  for (fs::path p = fs::path(folder).lexically_normal(); !p.empty() && p != p.root_path();
       p = p.parent_path()) {
    if (fs::symlink_status(p, error).type() != fs::file_type::not_found) break;
    missing.push_back(p);
    if (p.parent_path() == p) break;
  }
  fs::create_directories(folder, error);
  if (error) {
    errno = error.value();
    return false;
  }
  if (!fs::is_directory(folder, error)) {
    errno = error ? error.value() : ENOTDIR;
    return false;
  }
  for (const fs::path& p : missing) {
    // Only real folders: a link put there meanwhile is left alone.
    if (fs::symlink_status(p, error).type() == fs::file_type::directory) ::chmod(p.c_str(), 0700);
  }
  return true;
}

UniqueFd CRecoveredFileWriter::Create(const std::string& folder, const std::string& prefix,
                                      const std::string& extension, std::int64_t padding,
                                      std::string* path, std::string* reason) {
  FolderProblem problem;
  // Without a save folder set, the target folder serves as its own save folder.
  const UniqueFd dir = OpenSaveFolder(saveFolder_.empty() ? folder : saveFolder_, folder, &problem);
  if (!dir.valid()) {
    *path = problem.folder;
    *reason = problem.reason;
    return UniqueFd();
  }
  // A reference into next_, so the increments below persist per folder, prefix and extension; a
  // new key starts at 1.
  std::int64_t& next = next_.try_emplace({folder, prefix, extension}, 1).first->second;
  for (; next <= kMaxNumber; ++next) {
    const std::string name = prefix + NumberText(next, padding) + "." + extension;
    *path = WithoutFinalSlashes(folder) + "/" + name;
    const int fd = ::openat(dir.get(), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd >= 0) {
      ++next;
      return UniqueFd(fd);
    }
    // Any other error ends the search with next unchanged, so a later call retries this number.
    if (errno != EEXIST) {
      *reason = std::strerror(errno);
      return UniqueFd();
    }
  }
  *reason = std::strerror(EEXIST);
  return UniqueFd();
}

bool CRecoveredFileWriter::Save(CDataStream* window, const std::string& folder,
                                const std::string& prefix, const std::string& extension,
                                std::int64_t padding, std::string* path, std::int64_t* size,
                                std::string* reason) {
  path->clear();
  *size = 0;
  lastCancelled_ = false;
  lastReport_ = zv::SaveReport();
  UniqueFd file = Create(folder, prefix, extension, padding, path, reason);
  if (!file.valid()) return false;
  struct stat created;
  if (::fstat(file.get(), &created) != 0) {
    *reason = std::strerror(errno);
    ::unlink(path->c_str());
    return false;
  }
  bool written =
      zv::SaveStream(window, file.get(), size, &buffer_, write_, cancelled_, &lastReport_);
  // Saved at once, since close below may change errno.
  int error = errno;
  lastCancelled_ = !written && error == ECANCELED;
  // A file system may report a lost write only when the file is closed.
  if (::close(file.Release()) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written) return true;
  *reason = std::strerror(error);
  // Removes by identity, so a file put at the path meanwhile is kept.
  RemoveIfSame(created, *path);
  *size = 0;
  return false;
}
