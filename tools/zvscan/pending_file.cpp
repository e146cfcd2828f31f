#include "tools/zvscan/pending_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "tools/zvscan/stop_signals.h"

namespace zvscan {
namespace {

constexpr mode_t kMode = 0644;

// Links the unnamed file open as fd under path; never replaces anything.
bool LinkUnnamed(int fd, const std::string& path) {
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, self, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno == EEXIST) return false;
  // Without /proc, a descriptor links by itself, given the right to.
  const int viaProc = errno;
  if (linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno != EEXIST) errno = viaProc;
  return false;
}

}  // namespace

CPendingFile::CPendingFile(std::string folder, std::string extension, int* next)
    : folder_(std::move(folder)), extension_(std::move(extension)), next_(next) {}

CPendingFile::~CPendingFile() { Discard(); }

std::string CPendingFile::PathOf(int number) const {
  return folder_ + "/" + std::to_string(number) + "." + extension_;
}

bool CPendingFile::Create() {
  fd_ = open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kMode);
  if (fd_ >= 0) return true;
  // EISDIR: a kernel that knows no unnamed files.
  if (errno != EOPNOTSUPP && errno != EISDIR) return false;
  return CreateNamed();
}

bool CPendingFile::CreateNamed() {
  for (;;) {
    number_ = (*next_)++;
    path_ = PathOf(number_);
    fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kMode);
    if (fd_ >= 0) break;
    if (errno != EEXIST) {
      *next_ = number_;
      return false;
    }
  }
  named_ = true;
  SetFileBeingSaved(path_.c_str());
  return true;
}

bool CPendingFile::Publish() {
  if (!named_) {
    for (;;) {
      number_ = (*next_)++;
      path_ = PathOf(number_);
      if (LinkUnnamed(fd_, path_)) break;
      if (errno != EEXIST) {
        *next_ = number_;
        return false;
      }
    }
    named_ = true;
  }
  // A file system may report a lost write only when the file is closed.
  const int fd = std::exchange(fd_, -1);
  if (close(fd) != 0) return false;
  SetFileBeingSaved(nullptr);
  published_ = true;
  return true;
}

void CPendingFile::Discard() {
  if (published_) return;
  if (fd_ >= 0) close(std::exchange(fd_, -1));
  if (!named_) return;
  const int error = errno;
  unlink(path_.c_str());
  SetFileBeingSaved(nullptr);
  *next_ = number_;
  named_ = false;
  errno = error;
}

}  // namespace zvscan
