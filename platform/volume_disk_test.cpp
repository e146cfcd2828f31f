// Which disk a file system lies on, on a fake system root: the numbers of
// block devices through /sys/dev/block, partitions and their whole disks,
// file systems with anonymous numbers through the mount table, and stacked
// devices (device mapper, md RAID, loop over a file) down to their disks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/volume_drives.h"
#include "tests/support/fake_system_root.h"

namespace {

using Device = zvtest::FakeSystemRoot::Device;

// Three SCSI disks, an NVMe disk and a memory card, each with partitions; a
// btrfs on sdb2 and one on sdc1 (named through a /dev/disk link), and a tmpfs.
// Stacked on them: two LVM volumes on sdb1 (dm-0 with a btrfs named through
// /dev/mapper, dm-6); LUKS dm-1 over LVM dm-2 over nvme0n1p2; RAID1 md0 over
// sdc1 and sde1, partitioned (md0p1); dm-3 on mmcblk0p1; and a corrupt tree
// where dm-4 and dm-5 lie on each other (dm-5 on sde1 as well) and dm-7 on
// itself.
class DiskOfFileSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    AddDiskWithParts("sdb", 8, 16, {"sdb1", "sdb2"});
    AddDiskWithParts("sdc", 8, 32, {"sdc1"});
    AddDiskWithParts("sde", 8, 64, {"sde1"});
    AddDiskWithParts("nvme0n1", 259, 0, {"nvme0n1p1", "nvme0n1p2"});
    AddDiskWithParts("mmcblk0", 179, 0, {"mmcblk0p1"});
    for (std::uint32_t n : {0, 1, 2, 3, 4, 5, 6, 7}) {
      root.AddDisk(
          {.name = "dm-" + std::to_string(n), .major = 253, .minor = n, .sizeBytes = 64 * 1024});
    }
    AddDiskWithParts("md0", 9, 0, {});
    root.AddPartition("md0", {.name = "md0p1", .major = 259, .minor = 10, .sizeBytes = 32 * 1024},
                      1, 2048);
    const char* const stacks[][2] = {
        {"dm-0", "sdb1"}, {"dm-6", "sdb1"}, {"dm-1", "dm-2"},      {"dm-2", "nvme0n1p2"},
        {"md0", "sdc1"},  {"md0", "sde1"},  {"dm-3", "mmcblk0p1"}, {"dm-4", "dm-5"},
        {"dm-5", "dm-4"}, {"dm-5", "sde1"}, {"dm-7", "dm-7"},
    };
    for (const auto& [upper, lower] : stacks) root.Stack(upper, lower);
    std::filesystem::create_directories(root.Path() + "/dev/disk/by-uuid");
    std::filesystem::create_symlink("../../sdc1", root.Path() + "/dev/disk/by-uuid/5e1f");
    std::filesystem::create_directories(root.Path() + "/dev/mapper");
    std::filesystem::create_symlink("../dm-0", root.Path() + "/dev/mapper/vg-home");
    std::ofstream(root.Path() + "/proc/self/mountinfo", std::ios::trunc)
        << "22 27 0:21 / /sys rw,relatime - sysfs sysfs rw\n"
           "40 27 0:45 /@home /home rw,relatime shared:2 - btrfs /dev/sdb2 rw,subvol=/@home\n"
           "41 27 0:46 / /tmp rw,relatime - tmpfs tmpfs rw\n"
           "42 27 0:47 / /srv rw,relatime - btrfs /dev/disk/by-uuid/5e1f rw\n"
           "43 27 0:48 / /data rw,relatime - btrfs /dev/mapper/vg-home rw\n";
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
      // Stacked devices lie on every whole disk beneath them.
      {"LVM on a partition of the scanned disk", makedev(253, 0), makedev(8, 16), true},
      {"LVM on another partition of the scanned one's disk", makedev(253, 0), makedev(8, 18), true},
      {"LVM on another disk", makedev(253, 0), makedev(8, 32), false},
      {"btrfs on LVM, named through /dev/mapper", makedev(0, 48), makedev(8, 16), true},
      {"LUKS over LVM over a partition of the scanned disk", makedev(253, 1), makedev(259, 0),
       true},
      {"LUKS over LVM over the scanned partition", makedev(253, 1), makedev(259, 2), true},
      {"LUKS over LVM over another disk", makedev(253, 1), makedev(8, 16), false},
      {"RAID1 over the scanned disk and another", makedev(9, 0), makedev(8, 32), true},
      {"RAID1 over another disk and the scanned one", makedev(9, 0), makedev(8, 65), true},
      {"partition of a RAID1 over the scanned disk", makedev(259, 10), makedev(8, 64), true},
      {"RAID1 over other disks", makedev(9, 0), makedev(8, 16), false},
      {"dm device on another disk", makedev(253, 3), makedev(8, 16), false},
      {"dm device on the scanned memory card", makedev(253, 3), makedev(179, 0), true},
      {"slaves loop, the scanned disk beneath it", makedev(253, 4), makedev(8, 64), true},
      {"slaves loop, the scanned disk not beneath it", makedev(253, 4), makedev(8, 16), false},
      {"device its own slave", makedev(253, 7), makedev(8, 16), false},
      // The scanned device stacked: its disks beneath count too.
      {"scanning LVM, folder on a partition of the disk beneath", makedev(8, 18), makedev(253, 0),
       true},
      {"scanning LVM, folder on another volume on the same partition", makedev(253, 6),
       makedev(253, 0), true},
      {"scanning LVM, folder on another disk", makedev(8, 33), makedev(253, 0), false},
      {"scanning LUKS, folder on the LVM volume beneath", makedev(253, 2), makedev(253, 1), true},
      {"scanning LUKS, folder on another disk", makedev(8, 17), makedev(253, 1), false},
      {"scanning RAID1, folder on a disk beneath", makedev(8, 64), makedev(9, 0), true},
      {"scanning a RAID1 partition, folder on a disk beneath", makedev(8, 33), makedev(259, 10),
       true},
      {"scanning RAID1, folder on a dm device sharing a disk", makedev(253, 4), makedev(9, 0),
       true},
      {"scanning a slaves loop, folder on another disk", makedev(8, 17), makedev(253, 5), false},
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

// A loop device's file system lies on the disk of its backing file; a loop
// device whose file cannot be examined has nothing beneath it.
TEST_F(DiskOfFileSystem, FollowsALoopDeviceToTheDiskOfItsBackingFile) {
  std::filesystem::create_directories(root.Path() + "/images");
  std::ofstream(root.Path() + "/images/disk.img") << "image";
  // Make the file's real file system one of the fake root.
  const dev_t under = root.AdoptFileSystemOf(root.Path() + "/images", "sdp", makedev(8, 240));
  root.AddDisk({.name = "sdp", .major = major(under), .minor = minor(under), .sizeBytes = 4096});
  root.AddDisk({.name = "loop0", .major = 7, .minor = 0, .sizeBytes = 4096});
  root.SetLoopBackingFile("loop0", "/images/disk.img");
  root.AddDisk({.name = "loop1", .major = 7, .minor = 1, .sizeBytes = 4096});
  root.SetLoopBackingFile("loop1", "/images/gone.img (deleted)");
  // Device mapper over the loop device.
  root.AddDisk({.name = "dm-8", .major = 253, .minor = 8, .sizeBytes = 4096});
  root.Stack("dm-8", "loop0");

  EXPECT_TRUE(plat::FileSystemOnDisk(system, makedev(7, 0), under));
  EXPECT_TRUE(plat::FileSystemOnDisk(system, makedev(253, 8), under));
  if (under != makedev(253, 3)) {
    EXPECT_FALSE(plat::FileSystemOnDisk(system, makedev(7, 0), makedev(253, 3)));
  }
  EXPECT_FALSE(plat::FileSystemOnDisk(system, makedev(7, 1), under));
  // Saving beside a scanned loop device's file never writes into that file.
  EXPECT_FALSE(plat::FileSystemOnDisk(system, under, makedev(7, 0)));
}

}  // namespace

namespace {

// The drive behind a source's path, and what sysfs tells of its disk's maker.
TEST_F(DiskOfFileSystem, DriveOfNodeAndDiskModel) {
  struct Case {
    const char* path;
    const char* name;  // nullptr: no drive
  } cases[] = {
      {"/dev/sdb1", "sdb1"}, {"/dev/sdb", "sdb"},   {"/dev/nvme0n1p2", "nvme0n1p2"},
      {"/dev/sdz", nullptr}, {"/dev/", nullptr},    {"/dev/../sys", nullptr},
      {"sdb1", nullptr},     {"/tmp/x.zvi", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::optional<plat::DriveEntry> e = plat::DriveOfNode(system, c.path);
    ASSERT_EQ(e.has_value(), c.name != nullptr);
    if (e) {
      EXPECT_EQ(e->name, c.name);
    }
  }

  // SCSI pads its texts; a partition answers its disk's; control characters
  // never reach a message.
  root.SetModel("sdb", "ATA     ", "Samsung SSD 870 \n");
  root.SetModel("nvme0n1", "", "WD\tBlue SN570\n");
  EXPECT_EQ(plat::DiskModel(system, *plat::ReadDrive(system, "sdb1")), "ATA Samsung SSD 870");
  EXPECT_EQ(plat::DiskModel(system, *plat::ReadDrive(system, "sdb")), "ATA Samsung SSD 870");
  EXPECT_EQ(plat::DiskModel(system, *plat::ReadDrive(system, "nvme0n1p1")), "WD?Blue SN570");
  EXPECT_EQ(plat::DiskModel(system, *plat::ReadDrive(system, "sdc1")), "");
  EXPECT_EQ(plat::DiskModel(system, *plat::ReadDrive(system, "sdb"), 7), "ATA Sam");
}

// A folder that does not exist yet lies where its nearest existing parent
// does.
TEST(FileSystemOfFolder, WalksUpToTheNearestExistingFolder) {
  const std::string base =
      (std::filesystem::temp_directory_path() / ("zv-fsof-" + std::to_string(::getpid())))
          .string();
  std::filesystem::create_directories(base + "/a");
  std::ofstream(base + "/file") << "x";
  struct stat st;
  ASSERT_EQ(::stat(base.c_str(), &st), 0);
  for (const std::string& path :
       {base, base + "/a", base + "/a/", base + "/new", base + "/new/deeper/still//",
        base + "/file/below"}) {
    SCOPED_TRACE(path);
    std::optional<plat::FileSystemRef> ref = plat::FileSystemOfFolder(path);
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->device, st.st_dev);
  }
  EXPECT_FALSE(plat::FileSystemOfFolder(""));
  std::filesystem::remove_all(base);
}

}  // namespace
