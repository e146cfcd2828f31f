#include "tests/support/loop_device.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zvtest {

LoopDevice::LoopDevice(const std::string& imagePath, Access access) {
  const bool writable = access == Access::kWritable;
  int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  if (control < 0) {
    error_ = std::string("/dev/loop-control: ") + std::strerror(errno);
    return;
  }
  int backing = ::open(imagePath.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (backing < 0) error_ = imagePath + ": " + std::strerror(errno);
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
    config.info.lo_flags = (writable ? 0 : LO_FLAGS_READ_ONLY) | LO_FLAGS_AUTOCLEAR;
    if (::ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
      fd_ = fd;
      name_ = "loop" + std::to_string(n);
      break;
    }
    const int configureError = errno;  // close may change errno
    error_ = std::string("LOOP_CONFIGURE: ") + std::strerror(configureError);
    ::close(fd);
    if (configureError != EBUSY) break;
  }
  if (backing >= 0) ::close(backing);
  ::close(control);
}

LoopDevice::~LoopDevice() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace zvtest
