#pragma once
// The drives of the system: the block devices in /sys/class/block, whole disks
// and partitions. The kernel name stands where Windows has a drive letter and
// the device node is /dev/<name>.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/volume_system.h"

namespace plat {

// What sysfs tells of a drive's kind: sr* CD-ROM, fd* floppy, a disk whose
// "removable" attribute is 1 removable (partitions take their disk's), the
// rest fixed.
enum class DriveClass { kFixed, kRemovable, kCdRom, kFloppy };

// Which device stands behind a kernel name. A disk that is hot-plugged in
// place of another may get the same name but never the same identity: the
// device number may be reused, the disk sequence number (kernels from 5.15)
// is not.
struct DeviceIdentity {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint64_t diskseq = 0;  // 0 where the kernel has none
  bool operator==(const DeviceIdentity&) const = default;
};

struct DriveEntry {
  std::string name;     // kernel name, as in /sys/class/block ("sdb1")
  std::string devPath;  // the node as the system names it ("/dev/sdb1")
  DriveClass driveClass = DriveClass::kFixed;
  DeviceIdentity identity;
  std::string disk;         // the whole disk: the entry's own name for a disk
  int partitionNumber = 0;  // 0 for a whole disk
  std::int64_t startSector = 0;  // partition start in 512-byte units
  std::int64_t sizeBytes = 0;    // from sysfs "size" (512-byte units)
  std::uint32_t logicalBlockSize = 512;  // sysfs queue/logical_block_size
  bool readOnly = false;                 // sysfs "ro"
};

// The drives of the system in name order. A device of size 0 is no drive,
// except a drive for removable media (CD-ROM, floppy, removable disk), which
// is listed without a medium. Hidden devices are left out.
std::vector<DriveEntry> ListDrives(const VolumeSystem& system);

// The entry of one kernel name whatever its size; nothing when sysfs does not
// list it (or the name could not be a kernel name).
std::optional<DriveEntry> ReadDrive(const VolumeSystem& system, const std::string& name);

// The kernel names of a whole disk's partitions.
std::vector<std::string> PartitionsOf(const VolumeSystem& system, const std::string& disk);

// The entry of the block device with this device number (st_rdev of its
// node), found through /sys/dev/block; nothing when sysfs does not list it.
std::optional<DriveEntry> DriveOfNumber(const VolumeSystem& system, dev_t device);

// Whether the file system with number fileSystem (st_dev of any file in it)
// lies on the disk of block device device (st_rdev of its node): on the
// device itself, on the whole disk it is a partition of, or on any partition
// of that disk. A file system with an anonymous number (btrfs) is found
// through the source of its mount-table line: the line of mountId (statx's
// stx_mnt_id of the same file) when given, else a line that shows the number
// itself. btrfs gives every subvolume a number of its own that the table
// never shows, so only the mount id finds a btrfs there. Stacked devices
// count as lying on every whole disk beneath them: the sysfs slaves of a
// device-mapper (LVM, LUKS) or md RAID device are followed down, and so is,
// for the file system only, a loop device's backing file to the drive that
// file lies on (writing beside a scanned loop device's file never changes
// it). The file system lies on the disk when the two sets of disks meet.
// Devices that sysfs does not list compare by number only.
bool FileSystemOnDisk(const VolumeSystem& system, dev_t fileSystem, dev_t device,
                      std::optional<std::uint64_t> mountId = std::nullopt);

// The drive whose node a source names as its path: "/dev/" and a kernel name
// (a "/" in the name as sysfs writes it, "!"), or, on the running system,
// any path of a block-device node. Nothing for other paths (image files).
std::optional<DriveEntry> DriveOfNode(const VolumeSystem& system, const std::string& nodePath);

// Vendor and model of the whole disk of a drive as sysfs tells them
// (device/vendor and device/model of the disk), trimmed and joined by one
// blank, at most maxLength bytes, control characters shown as '?'; empty
// when sysfs tells neither.
std::string DiskModel(const VolumeSystem& system, const DriveEntry& drive,
                      std::size_t maxLength = 128);

// A file system as a file in it shows it: its number and, where the kernel
// tells, the id of the mount the file lies under (a btrfs subvolume's number
// appears in no mount-table line; the mount id does).
struct FileSystemRef {
  dev_t device = 0;
  std::optional<std::uint64_t> mountId;
};

// The file system of the file at path, links followed; nothing, with errno
// set, when path cannot be examined.
std::optional<FileSystemRef> FileSystemAt(const std::string& path);

// The file system that a folder lies on or, while it does not exist, would be
// made on: that of its nearest existing parent (a relative path's parents end
// at "."). Nothing when the nearest existing one cannot be examined; hand the
// result to FileSystemOnDisk.
std::optional<FileSystemRef> FileSystemOfFolder(const std::string& folder);

// Whether folder (or, while it does not exist, its nearest existing parent)
// lies on the disk of the block device that a source's path names (a drive's
// "/dev/" node, or any block-device node on the running system), by the rule
// of FileSystemOnDisk. False for a source path that names no block device
// (an image file) and for a folder that cannot be examined. Whoever saves
// files while reading a source asks this first: every file written onto the
// source's disk can overwrite data still to be read.
bool FolderOnSourceDisk(const VolumeSystem& system, const std::string& folder,
                        const std::string& sourcePath);

// Whether a write claim may open the drive: 0, or the Windows error that
// refuses it. ERROR_SHARING_VIOLATION (32): the drive is mounted or held by
// another device (device mapper, RAID); a whole disk one of whose partitions
// is; a partition of a disk that is mounted as a whole; any part of the disk
// that holds the system's root file system. ERROR_WRITE_PROTECT (19): the
// device is read-only. The mount table is <root>/proc/self/mountinfo; when it
// cannot be read whole the claim is refused with 32 as well.
std::uint32_t CheckWriteClaim(const VolumeSystem& system, const DriveEntry& drive);

}  // namespace plat
