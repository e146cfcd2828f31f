#pragma once
// What lies on a medium, as far as a drive list shows it: whether it holds a
// file system the system knows (libblkid's probe), how many partitions its
// partition table lists, and the volume label (the udev database, or the
// probe where udev has no record).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/volume_drives.h"
#include "platform/volume_handle.h"
#include "platform/volume_system.h"

namespace plat {

struct FileSystemProbe {
  bool found = false;       // a file system, not a partition table or RAID member
  std::string type;         // "vfat", "ext4", "iso9660", ...
  std::string label;        // the label as the file system holds it, if any
  std::uint32_t blockSize = 0;  // the file system's block size, 0 when unknown
};

// Probes the medium of an open drive for a file system (reads only). found is
// false when nothing is recognised, when the probe is ambiguous, or when the
// medium cannot be read.
FileSystemProbe ProbeFileSystem(const VolumeHandle& handle);

// The partitions that a partition table on the medium lists (MBR primary and
// logical partitions, GPT entries in use, and the other tables libblkid
// knows; an extended partition, which only holds logical ones, is not
// counted), reading only; 0 when the medium holds no table that libblkid
// trusts or cannot be read. Asked of a medium without a file system, it tells
// a partitioned whole disk from an empty one.
int CountPartitions(const VolumeHandle& handle);

// A property of the device's record in the udev database
// (<root>/run/udev/data/b<major>:<minor>); nothing without the record or key.
std::optional<std::string> UdevProperty(const VolumeSystem& system, const DeviceIdentity& device,
                                        std::string_view key);

// The volume label of a drive: udev's ID_FS_LABEL_ENC (decoded) or
// ID_FS_LABEL, else the probe's label; at most maxLength bytes, with control
// characters shown as '?' so that a label never breaks a log line.
std::string VolumeLabel(const VolumeSystem& system, const DriveEntry& drive,
                        const FileSystemProbe* probe, std::size_t maxLength = 255);

}  // namespace plat
