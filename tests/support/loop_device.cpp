/*
 * Attaches an image file to a free loop device through /dev/loop-control, with autoclear, and
 * keeps its descriptor. LetGo turns autoclear off and closes it, and the destructor then detaches
 * through Detach, which first checks the device still serves the same file.
 */
#include "tests/support/loop_device.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zvtest {

LoopDevice::LoopDevice(const std::string& imagePath, Access access) {
  const bool writable = access == Access::kWritable;
  int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  if (control < 0) {
    error_ = std::string("/dev/loop-control: ") + std::strerror(errno);
    return;
  }
  // A failed open records the error but still falls through, so the control descriptor is closed
  // below; the loop condition skips every attempt.
  int backing = ::open(imagePath.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (backing < 0) error_ = imagePath + ": " + std::strerror(errno);
  struct stat file;
  // The file's identity is kept so that Detach can later recognise this attachment.
  if (backing >= 0 && ::fstat(backing, &file) == 0)
    backing_ = {static_cast<std::uint64_t>(file.st_dev), static_cast<std::uint64_t>(file.st_ino)};
  // Another process may take the free device first: ask again then.
  for (int attempt = 0; attempt < 5 && fd_ < 0 && backing >= 0; ++attempt) {
    int n = ::ioctl(control, LOOP_CTL_GET_FREE);
    if (n < 0) {
      error_ = std::string("LOOP_CTL_GET_FREE: ") + std::strerror(errno);
      break;
    }
    std::string path = "/dev/loop" + std::to_string(n);
    int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) {
      error_ = path + ": " + std::strerror(errno);
      break;
    }
    loop_config config{};
    config.fd = static_cast<std::uint32_t>(backing);
    // Autoclear makes the kernel detach the device at its last close, so an object that never lets
    // go needs no explicit detach.
    config.info.lo_flags = (writable ? 0 : LO_FLAGS_READ_ONLY) | LO_FLAGS_AUTOCLEAR;
    if (::ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
      fd_ = fd;
      number_ = n;
      name_ = "loop" + std::to_string(n);
      break;
    }
    const int configureError = errno;  // close may change errno
    error_ = std::string("LOOP_CONFIGURE: ") + std::strerror(configureError);
    ::close(fd);
    // Only EBUSY, meaning another process configured that free device first, is worth another
    // attempt; any other error ends the loop.
    if (configureError != EBUSY) break;
  }
  // Once configured, the loop device holds its own reference to the image, so the backing
  // descriptor can be closed.
  if (backing >= 0) ::close(backing);
  ::close(control);
}

LoopDevice::~LoopDevice() {
  if (fd_ >= 0) ::close(fd_);
  // Only after LetGo is an explicit detach needed, since otherwise autoclear handles it when fd_
  // closes.
  if (letGo_) Detach(number_, backing_);
}

bool LoopDevice::LetGo() {
  // Never set up, or already let go: answers the earlier result unchanged.
  if (fd_ < 0) return letGo_;
  // Without autoclear it stays attached when the last descriptor closes.
  loop_info64 info{};
  if (::ioctl(fd_, LOOP_GET_STATUS64, &info) != 0) return false;
  // Only the autoclear bit is cleared; the read-only flag and the rest of the status stay as
  // configured.
  info.lo_flags &= ~static_cast<std::uint32_t>(LO_FLAGS_AUTOCLEAR);
  if (::ioctl(fd_, LOOP_SET_STATUS64, &info) != 0) return false;
  ::close(fd_);
  fd_ = -1;
  letGo_ = true;
  return true;
}

bool LoopDevice::Detach(int number, const Backing& backing) {
  if (number < 0) return false;
  // Nothing allocated: a forked server calls it.
  char path[32];
  std::snprintf(path, sizeof path, "/dev/loop%d", number);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Only the device this object attached: another may have its number by now.
  loop_info64 info{};
  bool detached = false;
  // Clears the device only when its backing device and inode match, so a number reused by another
  // attachment is left alone.
  if (::ioctl(fd, LOOP_GET_STATUS64, &info) == 0 && info.lo_device == backing.device &&
      info.lo_inode == backing.inode)
    detached = ::ioctl(fd, LOOP_CLR_FD, 0) == 0;
  ::close(fd);
  return detached;
}

}  // namespace zvtest
