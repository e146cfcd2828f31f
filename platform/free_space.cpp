#include "platform/free_space.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace plat {

bool NoRoomBy(const struct statvfs& fs, bool privileged) {
  if ((fs.f_flag & ST_RDONLY) != 0 || fs.f_blocks == 0) return false;
  const auto freeBlocks = privileged ? fs.f_bfree : fs.f_bavail;
  if (freeBlocks == 0) return true;
  // A file system that counts its files (f_files) may run out of them
  // before its blocks.
  const auto freeFiles = privileged ? fs.f_ffree : fs.f_favail;
  return fs.f_files > 0 && freeFiles == 0;
}

int NoRoomIn(const std::string& folder) {
  struct statvfs fs {};
  if (::statvfs(folder.c_str(), &fs) == 0 && NoRoomBy(fs, ::geteuid() == 0)) return ENOSPC;
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  // No file to be made: no file left, or none allowed by the quota, is no
  // room; any other reason is not this check's.
  if (fd < 0) return errno == ENOSPC || errno == EDQUOT ? errno : 0;
  const char byte = 0;
  ssize_t written = -1;
  int error = 0;
  do {
    written = ::write(fd, &byte, 1);
  } while (written < 0 && errno == EINTR);
  if (written < 0) error = errno;
  ::close(fd);
  return error;
}

}  // namespace plat
