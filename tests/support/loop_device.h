#pragma once
// A loop device over an image file, for tests on the real system's block
// devices: read-only unless asked to be writable; detached by the kernel
// when the object closes it. Needs the right to use /dev/loop-control (tests
// skip when Ok() is false).
//
// While the object lives it holds a descriptor of the device, unless told to
// let go (LetGo): a program under test then meets the device as it meets a
// card reader's node, which nothing else holds open. That matters: the
// kernel drops a block device's cache at its last close, and a descriptor
// held by the test would keep for the program what it would otherwise lose.

#include <cstdint>
#include <string>

namespace zvtest {

class LoopDevice {
 public:
  enum class Access { kReadOnly, kWritable };
  explicit LoopDevice(const std::string& imagePath, Access access = Access::kReadOnly);
  ~LoopDevice();
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  bool Ok() const { return fd_ >= 0 || letGo_; }
  // Closes the object's own descriptor; the device stays attached until the
  // object ends, which then detaches it (at once where nothing else holds
  // it, else at the last close). A process killed in between leaves it
  // attached: whoever can, detaches it then (FailingDevice's server does,
  // with Backing() and Detach). False, still held, where the kernel refuses
  // to keep it attached without a holder.
  bool LetGo();
  // The device and inode of the image file (st_dev, st_ino) the device was
  // attached to.
  struct Backing {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
  };
  Backing BackingFile() const { return backing_; }
  // Detaches /dev/loop<number> where it still serves that backing file (as
  // LOOP_CLR_FD: at its last close); false where it does not, or cannot.
  static bool Detach(int number, const Backing& backing);
  // The kernel name ("loop3"); empty when !Ok().
  const std::string& Name() const { return name_; }
  // Its number (3 for "loop3"); -1 when !Ok().
  int Number() const { return number_; }
  // Why it could not be set up.
  const std::string& Error() const { return error_; }

 private:
  int fd_ = -1;
  int number_ = -1;
  bool letGo_ = false;
  Backing backing_;
  std::string name_;
  std::string error_;
};

}  // namespace zvtest
