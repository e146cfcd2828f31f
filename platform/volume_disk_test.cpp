// Which disk a file system lies on, on a fake system root: the numbers of
// block devices through /sys/dev/block, partitions and their whole disks, and
// file systems with anonymous numbers through the mount table.
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/volume_drives.h"
#include "tests/support/fake_system_root.h"

namespace {

using Device = zvtest::FakeSystemRoot::Device;

// Two SCSI disks, an NVMe disk and a memory card, each with partitions; a
// btrfs on sdb2 and one on sdc1 (named through a /dev/disk link), and a tmpfs.
class DiskOfFileSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    AddDiskWithParts("sdb", 8, 16, {"sdb1", "sdb2"});
    AddDiskWithParts("sdc", 8, 32, {"sdc1"});
    AddDiskWithParts("nvme0n1", 259, 0, {"nvme0n1p1", "nvme0n1p2"});
    AddDiskWithParts("mmcblk0", 179, 0, {"mmcblk0p1"});
    std::filesystem::create_directories(root.Path() + "/dev/disk/by-uuid");
    std::filesystem::create_symlink("../../sdc1", root.Path() + "/dev/disk/by-uuid/5e1f");
    std::ofstream(root.Path() + "/proc/self/mountinfo", std::ios::trunc)
        << "22 27 0:21 / /sys rw,relatime - sysfs sysfs rw\n"
           "40 27 0:45 /@home /home rw,relatime shared:2 - btrfs /dev/sdb2 rw,subvol=/@home\n"
           "41 27 0:46 / /tmp rw,relatime - tmpfs tmpfs rw\n"
           "42 27 0:47 / /srv rw,relatime - btrfs /dev/disk/by-uuid/5e1f rw\n";
  }

  void AddDiskWithParts(const std::string& disk, std::uint32_t major, std::uint32_t minor,
                        const std::vector<std::string>& parts) {
    root.AddDisk({.name = disk, .major = major, .minor = minor, .sizeBytes = 1 << 20});
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const std::uint32_t n = static_cast<std::uint32_t>(i + 1);
      root.AddPartition(
          disk, {.name = parts[i], .major = major, .minor = minor + n, .sizeBytes = 64 * 1024},
          static_cast<int>(n), 2048 * n);
    }
  }

  zvtest::FakeSystemRoot root;
  plat::VolumeSystem system = root.System();
};

TEST_F(DiskOfFileSystem, FindsDrivesByNumber) {
  struct Case {
    dev_t device;
    const char* name;  // nullptr: not listed
    const char* disk;
  } cases[] = {
      {makedev(8, 17), "sdb1", "sdb"},           {makedev(8, 16), "sdb", "sdb"},
      {makedev(259, 2), "nvme0n1p2", "nvme0n1"}, {makedev(179, 1), "mmcblk0p1", "mmcblk0"},
      {makedev(65, 0), nullptr, nullptr},        {makedev(0, 45), nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(major(c.device)) + ":" + std::to_string(minor(c.device)));
    std::optional<plat::DriveEntry> e = plat::DriveOfNumber(system, c.device);
    ASSERT_EQ(e.has_value(), c.name != nullptr);
    if (!e) continue;
    EXPECT_EQ(e->name, c.name);
    EXPECT_EQ(e->disk, c.disk);
  }
}

TEST_F(DiskOfFileSystem, DriveOfNumberRefusesALinkToAnotherDevice) {
  // A number whose sysfs folder now belongs to a device with other numbers.
  std::filesystem::create_directory_symlink("../../devices/virtual/block/sdc",
                                            root.Path() + "/sys/dev/block/8:48");
  EXPECT_FALSE(plat::DriveOfNumber(system, makedev(8, 48)));
}

TEST_F(DiskOfFileSystem, TellsWhetherAFileSystemLiesOnTheScannedDisk) {
  struct Case {
    const char* what;
    dev_t fileSystem;
    dev_t device;
    bool onDisk;
    std::optional<std::uint64_t> mountId = std::nullopt;  // statx's, of the output folder
  } cases[] = {
      {"on the scanned partition itself", makedev(8, 17), makedev(8, 17), true},
      {"on a partition of the scanned disk", makedev(8, 17), makedev(8, 16), true},
      {"on the whole disk of the scanned partition", makedev(8, 16), makedev(8, 17), true},
      {"on another partition of the same disk", makedev(8, 18), makedev(8, 17), true},
      {"on the scanned whole disk", makedev(8, 16), makedev(8, 16), true},
      {"on a partition of another disk", makedev(8, 33), makedev(8, 17), false},
      {"on another whole disk", makedev(8, 32), makedev(8, 16), false},
      {"NVMe: on a partition of the scanned disk", makedev(259, 2), makedev(259, 0), true},
      {"NVMe: on the other partition", makedev(259, 1), makedev(259, 2), true},
      {"NVMe: scanning a SCSI disk", makedev(259, 1), makedev(8, 16), false},
      {"memory card: on its partition", makedev(179, 1), makedev(179, 0), true},
      {"unlisted device, same number", makedev(65, 0), makedev(65, 0), true},
      {"unlisted file-system device", makedev(65, 0), makedev(8, 16), false},
      {"unlisted scanned device", makedev(8, 17), makedev(65, 0), false},
      {"btrfs on a partition of the scanned disk", makedev(0, 45), makedev(8, 16), true},
      {"btrfs on the scanned partition", makedev(0, 45), makedev(8, 18), true},
      {"btrfs on another disk", makedev(0, 45), makedev(8, 32), false},
      {"btrfs named through a /dev/disk link", makedev(0, 47), makedev(8, 32), true},
      {"tmpfs", makedev(0, 46), makedev(8, 16), false},
      {"anonymous number not in the mount table", makedev(0, 99), makedev(8, 16), false},
      // A btrfs subvolume's number is in no line; its mount id is.
      {"btrfs subvolume on the scanned disk, by its mount", makedev(0, 90), makedev(8, 16), true,
       40},
      {"btrfs subvolume on another disk, by its mount", makedev(0, 91), makedev(8, 16), false, 42},
      {"btrfs subvolume named through a link, by its mount", makedev(0, 91), makedev(8, 32), true,
       42},
      {"tmpfs, by its mount", makedev(0, 46), makedev(8, 16), false, 41},
      {"mount id not in the mount table", makedev(0, 45), makedev(8, 16), false, 77},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::FileSystemOnDisk(system, c.fileSystem, c.device, c.mountId), c.onDisk)
        << c.what;
  }
}

TEST_F(DiskOfFileSystem, WithoutAMountTableOnlyListedNumbersCount) {
  std::filesystem::remove(root.Path() + "/proc/self/mountinfo");
  EXPECT_FALSE(plat::FileSystemOnDisk(system, makedev(0, 45), makedev(8, 16)));
  EXPECT_TRUE(plat::FileSystemOnDisk(system, makedev(8, 18), makedev(8, 16)));
}

}  // namespace
