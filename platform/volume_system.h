#pragma once
// The system root that the volume layer works under, and the raw transfer
// calls it makes. The drive sources reach block devices only through this
// layer (volume_drives.h, volume_handle.h, volume_probe.h).
//
// The running system is always the root "/", where device nodes must be block
// devices. Tests use a fake root of folders and files: the same sysfs, /dev,
// /proc and /run/udev layout, with regular image files where the real root has
// block-device nodes; the geometry of such a file comes from its size and the
// fake sysfs instead of the device ioctls. No environment variable or other
// outside input selects a root: only code that constructs a VolumeSystem does.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

// The transfer calls of an open device. The defaults are the system calls;
// tests derive from it to inject short transfers and errors.
class BlockIo {
 public:
  virtual ~BlockIo();
  // As pread/pwrite/fdatasync: bytes moved (0 at the end), or -1 with errno.
  virtual ssize_t Pread(int fd, void* buffer, std::size_t count, off_t offset);
  virtual ssize_t Pwrite(int fd, const void* buffer, std::size_t count, off_t offset);
  virtual int Fdatasync(int fd);
  // Largest byte count handed to one Pread or Pwrite; longer runs are split.
  virtual std::size_t MaxTransfer() const;
  // Whether the user may read the node at path, asked of its mode without
  // opening it (an open could spin a CD drive up): 0, or the errno of
  // access(path, R_OK).
  virtual int ReadAccess(const std::string& path);
  // As open(path, flags): a descriptor, or -1 with errno.
  virtual int Open(const std::string& path, int flags);
};

class VolumeSystem {
 public:
  // The running system: root "/", device nodes must be block devices.
  static const VolumeSystem& Host();
  // A fake root for tests (an existing folder). Device nodes are regular
  // files; io, when given, must outlive every use of the system.
  static VolumeSystem FakeRoot(std::string root, BlockIo* io = nullptr);

  // The path of an absolute system path ("/sys/class/block") under the root.
  std::string Path(std::string_view absolute) const;
  // True for a fake root: device nodes are image files.
  bool ImageNodes() const { return imageNodes_; }
  BlockIo& Io() const { return *io_; }

 private:
  VolumeSystem(std::string root, bool imageNodes, BlockIo* io);
  std::string root_;  // without a trailing slash; empty for "/"
  bool imageNodes_;
  BlockIo* io_;
};

// The text of a small system file (sysfs attribute, udev record), at most
// maxBytes of it; nothing when it cannot be read.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maxBytes = 65536);
// The first line of a sysfs attribute as a number; nothing when the file is
// missing or does not start with a decimal number.
std::optional<std::int64_t> ReadSysfsNumber(const std::string& path);

}  // namespace plat
