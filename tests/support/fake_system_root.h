#pragma once
// A fake system root for the volume layer: a temporary folder holding the
// sysfs block-device layout (by name and by number), image files in /dev in place of device nodes, a
// mount table and udev records, built in code and removed with the object.
// Also a BlockIo whose transfers and flushes can be cut short or failed.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/volume_system.h"

namespace zvtest {

class FakeSystemRoot {
 public:
  struct Device {
    std::string name;          // kernel name ("sdb", "sdb1", "sr0")
    std::uint32_t major = 8;
    std::uint32_t minor = 0;
    std::uint64_t diskseq = 0;  // 0: no diskseq attribute (partitions never have one)
    std::int64_t sizeBytes = 0;  // image size; sysfs "size" is this / 512
    bool removable = false;
    bool readOnly = false;
    std::uint32_t logicalBlockSize = 512;
    bool withNode = true;  // create /dev/<name>
  };

  // In a new temporary folder.
  FakeSystemRoot();
  // In the given folder, emptied first (for code whose root is fixed at build
  // time); removed again with the object.
  explicit FakeSystemRoot(std::string folder);
  ~FakeSystemRoot();
  FakeSystemRoot(const FakeSystemRoot&) = delete;
  FakeSystemRoot& operator=(const FakeSystemRoot&) = delete;

  const std::string& Path() const { return root_; }
  plat::VolumeSystem System(plat::BlockIo* io = nullptr) const {
    return plat::VolumeSystem::FakeRoot(root_, io);
  }

  // A whole disk, and a partition of it (number from 1, start in 512-byte
  // units). Adding a name again replaces the device.
  void AddDisk(const Device& disk);
  void AddPartition(const std::string& disk, const Device& part, int number,
                    std::int64_t startSector);
  // Removes the device from sysfs and /dev (a disk with its partitions).
  void Remove(const std::string& name);
  // Replaces the medium: a new image size (0 = no medium) in sysfs and /dev.
  void SetMedium(const std::string& name, std::int64_t sizeBytes);
  void SetHolder(const std::string& name, const std::string& holder);
  // upper (device mapper, md RAID) lies on lower: upper/slaves/lower links to
  // lower's folder and lower/holders/upper is set, as the kernel does.
  void Stack(const std::string& upper, const std::string& lower);
  // The loop/backing_file attribute of a loop device (path as the kernel
  // shows it, under the fake root).
  void SetLoopBackingFile(const std::string& name, const std::string& path);
  void SetHidden(const std::string& name);
  // The device/vendor and device/model attributes of a disk, as written
  // (the kernel pads SCSI texts with blanks and ends them with a newline).
  void SetModel(const std::string& name, const std::string& vendor, const std::string& model);

  // One mount-table line for the device numbers and node.
  void Mount(const std::string& name, const std::string& mountPoint);
  void UnmountAll();
  // Makes the real file system that holds path count as the fake device
  // name: answers the numbers to add that device under, the file system's
  // own when they are a device's, else fallback, after putting a mount-table
  // line first that names /dev/<name> as the source of the file system's
  // anonymous number and mount (so that it wins over other lines of them).
  dev_t AdoptFileSystemOf(const std::string& path, const std::string& name, dev_t fallback);
  // A udev record line "E:key=value" for the device.
  void SetUdevProperty(const std::string& name, const std::string& key, const std::string& value);

  // The image behind /dev/<name>.
  std::string NodePath(const std::string& name) const;
  void WriteImage(const std::string& name, std::int64_t offset, const std::vector<std::uint8_t>& bytes);
  std::vector<std::uint8_t> ReadImage(const std::string& name) const;

  // A 1.44 MB FAT12 image whose boot sector and root folder carry label.
  static std::vector<std::uint8_t> FatFloppyImage(const std::string& label);

 private:
  void CreateLayout();
  void WriteMountTable() const;
  std::string DeviceDir(const std::string& name) const;
  void WriteDevice(const std::string& dir, const Device& d, bool isPartition);
  void WriteFile(const std::string& path, const std::string& text) const;
  Device& Find(const std::string& name);

  std::string root_;
  std::vector<Device> devices_;
  std::vector<std::string> diskOf_;  // parallel to devices_: the disk for partitions, else ""
  std::vector<std::string> mountLines_;
  std::string adoptedLines_;  // mount-table lines of AdoptFileSystemOf, kept first
};

// A BlockIo that passes transfers to the system calls, except where a rule
// says otherwise: a cap on the bytes moved per call (short transfers), an
// errno for calls that reach a byte offset, EINTR answers, a failing flush.
// Every call is recorded.
class ScriptedBlockIo : public plat::BlockIo {
 public:
  struct Call {
    char op;  // 'r', 'w' or 's' (sync)
    std::size_t count;
    off_t offset;
  };
  ssize_t Pread(int fd, void* buffer, std::size_t count, off_t offset) override;
  ssize_t Pwrite(int fd, const void* buffer, std::size_t count, off_t offset) override;
  int Fdatasync(int fd) override;
  std::size_t MaxTransfer() const override { return maxTransfer; }
  // accessErrno when set (root reads every node, whatever its mode), else
  // the real answer.
  int ReadAccess(const std::string& path) override;
  // openErrno when set (a sandbox rule that refuses even root), else the
  // real open.
  int Open(const std::string& path, int flags) override;

  std::size_t maxTransfer = std::size_t{1} << 30;
  std::size_t shortCap = 0;      // >0: no call moves more than this many bytes
  off_t failAt = -1;             // >=0: a call whose range holds this offset fails
  int failErrno = 5;             // EIO
  int eintrCalls = 0;            // the next this many calls answer EINTR
  int syncErrno = 0;             // !=0: Fdatasync fails with it
  int accessErrno = 0;           // !=0: ReadAccess answers it
  int accessCalls = 0;
  int openErrno = 0;             // !=0: Open fails with it
  // Runs before each Open, in the opening thread (a drive's probe opens on
  // a thread of its own): a device whose open does not answer holds it
  // there (tests/support/device_gate.h).
  std::function<void(const std::string& path)> beforeOpen;
  std::vector<Call> calls;

 private:
  ssize_t Transfer(char op, int fd, void* rbuf, const void* wbuf, std::size_t count, off_t offset);
};

}  // namespace zvtest
