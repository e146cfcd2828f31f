#include "gui/drivetools/image_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/volume_drives.h"

namespace {

// Splits a path into its folder ("." for a bare name, "/" at the root) and
// the name in it.
void SplitPath(const std::string& path, std::string* folder, std::string* name) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    *folder = ".";
    *name = path;
  } else {
    *folder = slash == 0 ? "/" : path.substr(0, slash);
    *name = path.substr(slash + 1);
  }
}

// Why a name that holds something other than a regular file is refused.
int RefusalOf(mode_t mode) {
  if (S_ISDIR(mode)) return EISDIR;
  if (S_ISLNK(mode)) return ELOOP;
  return EEXIST;
}

}  // namespace

std::string ErrorText(int error) { return std::strerror(error); }

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

CImageFile::~CImageFile() {
  if (fd_ >= 0) ::close(fd_);
  if (folderFd_ >= 0) ::close(folderFd_);
}

int CImageFile::Create(const std::string& path) {
  SplitPath(path, &folder_, &name_);
  if (name_.empty() || name_ == "." || name_ == "..") return EISDIR;
  folderFd_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folderFd_ < 0) return errno;

  // The save dialog asked before a file of that name is replaced: only a
  // regular file goes; anything else stays and the create below refuses it.
  struct stat st;
  if (::fstatat(folderFd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(st.st_mode)) return RefusalOf(st.st_mode);
    if (::unlinkat(folderFd_, name_.c_str(), 0) != 0) return errno;
  }
  // The image holds every byte of the drive, deleted files and other
  // users' data among them: its owner alone may read it, as the folders of
  // recovered files.
  fd_ = ::openat(folderFd_, name_.c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) return errno;
  if (::fstat(fd_, &st) != 0) {
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    return error;
  }
  device_ = st.st_dev;
  inode_ = st.st_ino;
  created_ = true;
  return 0;
}

namespace {

// Writes every byte at the file's position (offset < 0) or at offset,
// looping over short writes; 0 or an errno value.
int WriteAll(int fd, std::int64_t offset, const void* bytes, std::size_t count) {
  if (fd < 0) return EBADF;
  const auto* p = static_cast<const unsigned char*>(bytes);
  while (count > 0) {
    const ssize_t n = offset < 0 ? ::write(fd, p, count) : ::pwrite(fd, p, count, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;  // no progress: the medium takes no more
    p += n;
    count -= static_cast<std::size_t>(n);
    if (offset >= 0) offset += n;
  }
  return 0;
}

}  // namespace

int CImageFile::Write(const void* bytes, std::size_t count) { return WriteAll(fd_, -1, bytes, count); }

int CImageFile::WriteAt(std::int64_t offset, const void* bytes, std::size_t count) {
  return offset < 0 ? EINVAL : WriteAll(fd_, offset, bytes, count);
}

int CImageFile::Sync() {
  if (fd_ < 0) return EBADF;
  return ::fsync(fd_) == 0 ? 0 : errno;
}

int CImageFile::Close() {
  if (fd_ < 0) return EBADF;
  const int result = ::close(fd_);
  fd_ = -1;
  // After close the descriptor is gone whatever it answered; EINTR is no
  // failure of the data, which Sync has already brought to the medium.
  return result == 0 || errno == EINTR ? 0 : errno;
}

bool CImageFile::NameIsOurs() const {
  if (!created_) return false;
  struct stat st;
  return ::fstatat(folderFd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(st.st_mode) && st.st_dev == device_ && st.st_ino == inode_;
}

void CImageFile::Discard() {
  if (NameIsOurs()) ::unlinkat(folderFd_, name_.c_str(), 0);
}

std::string CImageFile::KeepAsPartial() {
  if (!NameIsOurs()) return {};
  for (int n = 1; n <= kMaxPartialNames; ++n) {
    const std::string partial = name_ + (n == 1 ? ".partial" : ".partial-" + std::to_string(n));
    if (::renameat2(folderFd_, name_.c_str(), folderFd_, partial.c_str(), RENAME_NOREPLACE) == 0) {
      return folder_ == "/" ? "/" + partial : folder_ + "/" + partial;
    }
    if (errno != EEXIST) return {};
  }
  return {};
}

bool ImageOnSourceDisk(const plat::VolumeSystem& system, const std::string& imagePath,
                       const std::string& sourcePath) {
  std::string folder;
  std::string name;
  SplitPath(imagePath, &folder, &name);
  return plat::FolderOnSourceDisk(system, folder, sourcePath);
}
