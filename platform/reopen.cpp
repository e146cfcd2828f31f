/*
 * Opens the node behind a descriptor a second time through /proc/self/fd. It keeps the new
 * descriptor only if fstat shows the same device, inode and file type, and the same device number,
 * as the original had before the open.
 */
#include "platform/reopen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace plat {

int ReopenSameNode(int fd, int flags) {
  struct stat original;
  if (fd < 0 || ::fstat(fd, &original) != 0) return -1;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const int opened = ::open(self.c_str(), flags | O_CLOEXEC);
  if (opened < 0) return -1;
  struct stat now;
  // Comparing st_rdev makes a device node match only the same device. Any mismatch closes the new
  // descriptor and gives -1.
  const bool same = ::fstat(opened, &now) == 0 && now.st_dev == original.st_dev &&
                    now.st_ino == original.st_ino &&
                    (now.st_mode & S_IFMT) == (original.st_mode & S_IFMT) &&
                    now.st_rdev == original.st_rdev;
  if (!same) {
    ::close(opened);
    return -1;
  }
  return opened;
}

}  // namespace plat
