#pragma once
// A loop device over an image file, for tests on the real system's block
// devices: read-only unless asked to be writable; detached by the kernel
// when the object closes it. Needs the right to use /dev/loop-control (tests
// skip when Ok() is false).

#include <string>

namespace zvtest {

class LoopDevice {
 public:
  enum class Access { kReadOnly, kWritable };
  explicit LoopDevice(const std::string& imagePath, Access access = Access::kReadOnly);
  ~LoopDevice();
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  bool Ok() const { return fd_ >= 0; }
  // The kernel name ("loop3"); empty when !Ok().
  const std::string& Name() const { return name_; }
  // Why it could not be set up.
  const std::string& Error() const { return error_; }

 private:
  int fd_ = -1;
  std::string name_;
  std::string error_;
};

}  // namespace zvtest
