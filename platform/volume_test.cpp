// The volume layer on a fake system root: which devices are drives, their
// kinds and identities, when a write claim is refused, geometry, transfers
// with short and failing calls, and the file-system probe and label.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/last_error.h"
#include "platform/volume_drives.h"
#include "platform/volume_handle.h"
#include "platform/volume_probe.h"
#include "tests/support/fake_system_root.h"
#include "tests/support/partition_tables.h"

namespace {

using plat::DriveClass;
using plat::DriveEntry;
using Device = zvtest::FakeSystemRoot::Device;

// A machine with a partitioned fixed disk, an empty and a loaded CD-ROM drive,
// a floppy drive with a disk, a card reader with a card, an unused loop device
// and a hidden device.
class VolumeLayer : public ::testing::Test {
 protected:
  // The loop0 device, which has size 0, and the hidden nvme0c0n1 are set up so that the listing
  // test can show that neither appears. fd0 is given no diskseq and so reads back 0.
  void SetUp() override {
    root.AddDisk({.name = "sda", .major = 8, .minor = 0, .diskseq = 1, .sizeBytes = 1 << 20});
    // The last two arguments are the partition number and the start sector. sda1 starts at sector
    // 2048, which the listing test checks.
    root.AddPartition("sda", {.name = "sda1", .major = 8, .minor = 1, .sizeBytes = 512 * 1024}, 1,
                      2048);
    root.AddPartition("sda", {.name = "sda2", .major = 8, .minor = 2, .sizeBytes = 256 * 1024}, 2,
                      4096);
    // sr0 has size 0 and stands for an empty drive. sr1 holds 100 blocks of 2048 bytes, which is
    // 204800 bytes.
    root.AddDisk({.name = "sr0", .major = 11, .minor = 0, .diskseq = 2, .sizeBytes = 0,
                  .removable = true, .logicalBlockSize = 2048});
    root.AddDisk({.name = "sr1", .major = 11, .minor = 1, .diskseq = 3, .sizeBytes = 2048 * 100,
                  .removable = true, .logicalBlockSize = 2048});
    root.AddDisk({.name = "fd0", .major = 2, .minor = 0, .sizeBytes = 1474560});
    root.AddDisk({.name = "mmcblk0", .major = 179, .minor = 0, .diskseq = 4,
                  .sizeBytes = 64 * 1024, .removable = true});
    root.AddDisk({.name = "loop0", .major = 7, .minor = 0, .diskseq = 5, .sizeBytes = 0});
    root.AddDisk({.name = "nvme0c0n1", .major = 259, .minor = 9, .sizeBytes = 4096});
    root.SetHidden("nvme0c0n1");
  }

  // A name that is not a drive records a test failure but returns a default entry, so that the
  // calling test can go on to report its other checks.
  DriveEntry Entry(const std::string& name) {
    std::optional<DriveEntry> e = plat::ReadDrive(system, name);
    EXPECT_TRUE(e) << name;
    return e.value_or(DriveEntry{});
  }

  zvtest::FakeSystemRoot root;
  plat::VolumeSystem system = root.System();
};

TEST_F(VolumeLayer, ListsDrivesWithKindsAndIdentities) {
  struct Expect {
    const char* name;
    DriveClass cls;
    const char* disk;
    int partition;
    std::uint64_t diskseq;
    std::int64_t size;
    std::uint32_t blockSize;
  } expected[] = {
      {"fd0", DriveClass::kFloppy, "fd0", 0, 0, 1474560, 512},
      {"mmcblk0", DriveClass::kRemovable, "mmcblk0", 0, 4, 65536, 512},
      {"sda", DriveClass::kFixed, "sda", 0, 1, 1 << 20, 512},
      {"sda1", DriveClass::kFixed, "sda", 1, 1, 512 * 1024, 512},
      {"sda2", DriveClass::kFixed, "sda", 2, 1, 256 * 1024, 512},
      {"sr0", DriveClass::kCdRom, "sr0", 0, 2, 0, 2048},
      {"sr1", DriveClass::kCdRom, "sr1", 0, 3, 204800, 2048},
  };
  // The list comes back sorted by name, so drives[3] is sda1. The expected table leaves out loop0
  // and nvme0c0n1, and the size check makes their absence part of the test.
  std::vector<DriveEntry> drives = plat::ListDrives(system);
  ASSERT_EQ(drives.size(), std::size(expected));
  for (std::size_t i = 0; i < drives.size(); ++i) {
    const Expect& x = expected[i];
    SCOPED_TRACE(x.name);
    EXPECT_EQ(drives[i].name, x.name);
    EXPECT_EQ(drives[i].devPath, std::string("/dev/") + x.name);
    EXPECT_EQ(drives[i].driveClass, x.cls);
    EXPECT_EQ(drives[i].disk, x.disk);
    EXPECT_EQ(drives[i].partitionNumber, x.partition);
    EXPECT_EQ(drives[i].identity.diskseq, x.diskseq);
    EXPECT_EQ(drives[i].sizeBytes, x.size);
    EXPECT_EQ(drives[i].logicalBlockSize, x.blockSize);
  }
  EXPECT_EQ(drives[3].startSector, 2048);
  EXPECT_EQ(drives[3].identity.major, 8u);
  EXPECT_EQ(drives[3].identity.minor, 1u);
  EXPECT_EQ(plat::PartitionsOf(system, "sda"), (std::vector<std::string>{"sda1", "sda2"}));
}

TEST_F(VolumeLayer, NamesThatCannotBeKernelNamesAreNoDrives) {
  // Empty names, dot names and names containing a slash are refused before any path is built from
  // them, so "../sda" cannot reach a device through a parent folder.
  for (const char* name : {"", ".", "..", "../sda", "sda/sda1"}) {
    EXPECT_FALSE(plat::ReadDrive(system, name)) << name;
  }
}

TEST_F(VolumeLayer, WriteClaimIsRefusedWhileAnyRelatedPartIsInUse) {
  struct Case {
    const char* what;
    std::function<void(zvtest::FakeSystemRoot&)> setup;
    const char* drive;
    std::uint32_t code;
  } cases[] = {
      {"nothing mounted", [](auto&) {}, "sda1", 0},
      {"partition itself mounted", [](auto& r) { r.Mount("sda1", "/media/a"); }, "sda1", 32},
      {"sibling mounted", [](auto& r) { r.Mount("sda2", "/media/b"); }, "sda1", 0},
      {"whole disk while a partition is mounted",
       [](auto& r) { r.Mount("sda2", "/media/b"); }, "sda", 32},
      {"partition of a disk mounted whole", [](auto& r) { r.Mount("sda", "/media/w"); }, "sda1",
       32},
      {"partition of the system disk", [](auto& r) { r.Mount("sda2", "/"); }, "sda1", 32},
      {"the system disk", [](auto& r) { r.Mount("sda1", "/"); }, "sda", 32},
      {"other disk than the system disk", [](auto& r) { r.Mount("sda1", "/"); }, "mmcblk0", 0},
      {"held by device mapper", [](auto& r) { r.SetHolder("sda1", "dm-0"); }, "sda1", 32},
      {"partition held, disk claimed", [](auto& r) { r.SetHolder("sda2", "md0"); }, "sda", 32},
      {"read-only device",
       [](auto& r) {
         r.AddDisk({.name = "sdc", .major = 8, .minor = 32, .sizeBytes = 4096, .readOnly = true});
       },
       "sdc", 19},
      {"mount table unreadable",
       [](auto& r) { std::filesystem::remove(r.Path() + "/proc/self/mountinfo"); }, "mmcblk0",
       32},
      {"mount table too long to be read whole",
       [](auto& r) {
         // 16 MiB of newlines is far above ReadSmallFile's default limit of 65536 bytes. The case
         // expects that a mount table which cannot be read whole is treated as in use.
         std::ofstream(r.Path() + "/proc/self/mountinfo")
             << std::string(std::size_t{16} << 20, '\n');
       },
       "mmcblk0", 32},
  };
  // Each case checks that CheckWriteClaim and a write Open give the same code, and that a refused
  // Open leaves the handle neither open nor writable.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    root.UnmountAll();
    c.setup(root);
    EXPECT_EQ(plat::CheckWriteClaim(system, Entry(c.drive)), c.code);
    plat::VolumeHandle h;
    EXPECT_EQ(plat::VolumeHandle::Open(system, Entry(c.drive), true, &h), c.code);
    EXPECT_EQ(h.IsOpen(), c.code == 0);
    EXPECT_EQ(h.Writable(), c.code == 0);
  }
}

TEST_F(VolumeLayer, MountsAreMatchedByNodeNameAsWellAsDeviceNumber) {
  // A file system with an anonymous device number names its node only.
  std::ofstream(root.Path() + "/proc/self/mountinfo")
      << "40 1 0:45 / /media/x rw - btrfs /dev/mmcblk0 rw\n";
  // The line's device number 0:45 matches no drive, so only its source path /dev/mmcblk0 can tie
  // the mount to the card.
  EXPECT_EQ(plat::CheckWriteClaim(system, Entry("mmcblk0")), 32u);
}

TEST_F(VolumeLayer, OpenChecksTheDeviceIsStillTheSame) {
  DriveEntry before = Entry("mmcblk0");
  plat::VolumeHandle h;
  EXPECT_EQ(plat::VolumeHandle::Open(system, before, false, &h), 0u);
  EXPECT_FALSE(h.Writable());
  h.Close();

  // Another card in its place: same name, same device number, new diskseq.
  root.AddDisk({.name = "mmcblk0", .major = 179, .minor = 0, .diskseq = 9, .sizeBytes = 4096,
                .removable = true});
  EXPECT_EQ(plat::VolumeHandle::Open(system, before, false, &h), 21u);
  // With the device removed, Open fails with a different code from the diskseq mismatch, and it
  // leaves the handle closed.
  root.Remove("mmcblk0");
  EXPECT_EQ(plat::VolumeHandle::Open(system, before, false, &h), 2u);
  EXPECT_FALSE(h.IsOpen());

  // Listed by sysfs without a node.
  root.AddDisk({.name = "sdd", .major = 8, .minor = 48, .sizeBytes = 4096, .withNode = false});
  EXPECT_EQ(plat::VolumeHandle::Open(system, Entry("sdd"), false, &h), 2u);
}

TEST_F(VolumeLayer, GeometryOfImageNodes) {
  struct Case {
    const char* name;
    std::uint32_t bps;
    std::int64_t size;
    std::uint32_t heads, spt;
    std::int64_t cylinders;
  } cases[] = {
      {"fd0", 512, 1474560, 2, 18, 80},
      {"sda", 512, 1 << 20, 255, 63, 0},
      {"sr0", 2048, 0, 255, 63, 0},
      {"sr1", 2048, 204800, 255, 63, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::VolumeHandle h;
    ASSERT_EQ(plat::VolumeHandle::Open(system, Entry(c.name), false, &h), 0u);
    plat::Geometry g;
    ASSERT_EQ(h.QueryGeometry(&g), 0u);
    EXPECT_EQ(g.bytesPerSector, c.bps);
    EXPECT_EQ(g.sizeBytes, c.size);
    EXPECT_EQ(g.heads, c.heads);
    EXPECT_EQ(g.sectorsPerTrack, c.spt);
    EXPECT_EQ(g.Cylinders(), c.cylinders);
  }
  // 512000 bytes is 1000 sectors. Whatever geometry is chosen for a size that is not standard,
  // cylinders × heads × sectors must cover exactly those 1000 sectors.
  root.SetMedium("fd0", 512 * 1000);  // not a standard format
  plat::VolumeHandle h;
  ASSERT_EQ(plat::VolumeHandle::Open(system, Entry("fd0"), false, &h), 0u);
  plat::Geometry g;
  ASSERT_EQ(h.QueryGeometry(&g), 0u);
  EXPECT_EQ(g.Cylinders() * g.heads * g.sectorsPerTrack, 1000);
}

// Transfers through a scripted BlockIo on a 64 KiB card image.
class VolumeTransfers : public VolumeLayer {
 protected:
  void SetUp() override {
    VolumeLayer::SetUp();
    image.resize(64 * 1024);
    // Since 7 is odd, i * 7 + 1 takes 256 distinct values in any 256 bytes in a row, so data read
    // from a wrong offset does not compare equal.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 1);
    root.WriteImage("mmcblk0", 0, image);
    // This replaces the default-constructed scripted system from the member list. io is declared
    // before scripted, so io exists when this system is built.
    scripted = root.System(&io);
  }
  plat::VolumeHandle Open(bool write) {
    plat::VolumeHandle h;
    EXPECT_EQ(plat::VolumeHandle::Open(scripted, Entry("mmcblk0"), write, &h), 0u);
    return h;
  }

  std::vector<std::uint8_t> image;
  zvtest::ScriptedBlockIo io;
  plat::VolumeSystem scripted = root.System();
};

TEST_F(VolumeTransfers, ShortReadsAreContinuedAndLongRunsSplit) {
  io.shortCap = 1000;
  io.maxTransfer = 4096;
  io.eintrCalls = 2;
  plat::VolumeHandle h = Open(false);
  std::vector<std::uint8_t> buf(20000);
  ASSERT_EQ(h.ReadAt(512, 20000, buf.data()), 0u);
  EXPECT_EQ(0, std::memcmp(buf.data(), image.data() + 512, buf.size()));
  for (const auto& c : io.calls) EXPECT_LE(c.count, 4096u);
  // 20000 bytes at no more than 1000 bytes per call take 20 calls. The two interrupted calls come
  // before them, for 22 in all, and maxTransfer caps every request at 4096 bytes.
  EXPECT_EQ(io.calls.size(), 22u);  // 2 interrupted, then 20 of at most 1000 bytes
}

TEST_F(VolumeTransfers, FailedOrEndedReadsZeroTheRestAndReportWhy) {
  struct Case {
    const char* what;
    off_t failAt;
    int err;
    std::int64_t offset;
    std::int64_t good;  // bytes that arrive before the failure
    std::uint32_t code;
  } cases[] = {
      {"I/O error mid-run", 8192 + 700, EIO, 8192, 700, 1117},
      {"medium gone", 8192, ENOMEDIUM, 8192, 0, 21},
      {"run past the device end", -1, 0, 64 * 1024 - 1536, 1536, 38},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    io.failAt = c.failAt;
    io.failErrno = c.err;
    plat::VolumeHandle h = Open(false);
    // The buffer is filled with 0xEE first, so the zero check proves that ReadAt cleared the part
    // that did not arrive.
    std::vector<std::uint8_t> buf(4096, 0xEE);
    EXPECT_EQ(h.ReadAt(c.offset, 4096, buf.data()), c.code);
    EXPECT_EQ(0, std::memcmp(buf.data(), image.data() + c.offset, c.good));
    EXPECT_EQ(std::vector<std::uint8_t>(buf.begin() + c.good, buf.end()),
              std::vector<std::uint8_t>(4096 - c.good, 0));
  }
}

TEST_F(VolumeTransfers, WritesAreContinuedFlushedAndFlushFailuresReported) {
  io.shortCap = 300;
  plat::VolumeHandle h = Open(true);
  std::vector<std::uint8_t> data(2048, 0xA5);
  // With a cap of 300 bytes, writing 2048 bytes takes six writes of 300 bytes and one of 248, and
  // the last recorded call must be the flush.
  ASSERT_EQ(h.WriteAt(4096, 2048, data.data()), 0u);
  EXPECT_EQ(io.calls.back().op, 's');
  std::vector<std::uint8_t> now = root.ReadImage("mmcblk0");
  EXPECT_EQ(std::vector<std::uint8_t>(now.begin() + 4096, now.begin() + 6144), data);
  // Bytes 4095 and 6144 lie just outside the written range [4096, 6144) and must keep the original
  // pattern.
  EXPECT_EQ(now[4095], image[4095]);
  EXPECT_EQ(now[6144], image[6144]);

  io.syncErrno = EIO;
  // A flush that fails is reported even though every write succeeded. It gets the same code as a
  // read I/O error.
  EXPECT_EQ(h.WriteAt(0, 512, data.data()), 1117u);
  io.syncErrno = 0;
  io.failAt = 1000;
  io.failErrno = EROFS;
  EXPECT_EQ(h.WriteAt(512, 1024, data.data()), 19u);
}

TEST_F(VolumeTransfers, BadRangesAndWrongModesAreRefused) {
  plat::VolumeHandle h = Open(false);
  std::uint8_t byte = 0;
  // A negative offset is refused, and so is an offset whose end would overflow int64, both with
  // the same code. A write on a read-only handle gets another code.
  EXPECT_EQ(h.ReadAt(-512, 1, &byte), 87u);
  EXPECT_EQ(h.ReadAt(INT64_MAX - 10, 512, &byte), 87u);
  EXPECT_EQ(h.WriteAt(0, 1, &byte), 5u);
  EXPECT_EQ(h.ReadAt(0, 0, &byte), 0u);
  // A count of 0 succeeds, and none of these calls, including the refused ones, reaches the
  // BlockIo.
  EXPECT_TRUE(io.calls.empty());
}

TEST_F(VolumeLayer, ProbeFindsAFileSystemAndItsLabel) {
  root.WriteImage("fd0", 0, zvtest::FakeSystemRoot::FatFloppyImage("CARD"));
  plat::VolumeHandle h;
  ASSERT_EQ(plat::VolumeHandle::Open(system, Entry("fd0"), false, &h), 0u);
  plat::FileSystemProbe p = plat::ProbeFileSystem(h);
  EXPECT_TRUE(p.found);
  EXPECT_EQ(p.type, "vfat");
  EXPECT_EQ(p.label, "CARD");
  EXPECT_EQ(p.blockSize, 512u);

  plat::VolumeHandle blank;
  ASSERT_EQ(plat::VolumeHandle::Open(system, Entry("mmcblk0"), false, &blank), 0u);
  EXPECT_FALSE(plat::ProbeFileSystem(blank).found);
  // A handle that was never opened reports that nothing was found instead of failing.
  EXPECT_FALSE(plat::ProbeFileSystem(plat::VolumeHandle()).found);
}

// The partitions of an MBR and of a GPT are counted; a medium with a file
// system or nothing at all lists none.
TEST_F(VolumeLayer, ProbeCountsThePartitionsOfAPartitionTable) {
  // This is 2880 sectors, the floppy's size, which the GPT builder needs in order to place its
  // backup header.
  constexpr std::uint64_t kSectors = 1474560 / 512;
  const struct {
    const char* what;
    std::vector<std::uint8_t> start;
    int partitions;
  } cases[] = {
      {"MBR", zvtest::MbrDisk({{64, 1000, 0x0C}, {1064, 1000, 0x06}}), 2},
      {"GPT", zvtest::GptDisk(kSectors, {{64, 1000}, {1064, 1000}, {2064, 500}}), 3},
      {"a file system", zvtest::FakeSystemRoot::FatFloppyImage("CARD"), 0},
      {"zeros", std::vector<std::uint8_t>(34 * 512, 0), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    root.WriteImage("fd0", 0, c.start);
    plat::VolumeHandle h;
    ASSERT_EQ(plat::VolumeHandle::Open(system, Entry("fd0"), false, &h), 0u);
    EXPECT_EQ(plat::CountPartitions(h), c.partitions);
  }
  EXPECT_EQ(plat::CountPartitions(plat::VolumeHandle()), 0);
}

TEST_F(VolumeLayer, LabelComesFromUdevThenFromTheProbe) {
  plat::FileSystemProbe probe;
  probe.label = "FROMDISK";
  DriveEntry card = Entry("mmcblk0");
  // With no udev record, the probe's label is used. With no probe as well, the label is empty.
  EXPECT_EQ(plat::VolumeLabel(system, card, &probe), "FROMDISK");
  EXPECT_EQ(plat::VolumeLabel(system, card, nullptr), "");
  root.SetUdevProperty("mmcblk0", "ID_FS_LABEL", "MY_CARD");
  EXPECT_EQ(plat::VolumeLabel(system, card, &probe), "MY_CARD");
  // ID_FS_LABEL_ENC wins over ID_FS_LABEL. "\x20" decodes to a space and "\x0a" to a newline,
  // which is shown as '?'. The trailing "\x" is incomplete and stays literal.
  root.SetUdevProperty("mmcblk0", "ID_FS_LABEL_ENC", "MY\\x20CARD\\x0a\\x");
  EXPECT_EQ(plat::VolumeLabel(system, card, &probe), "MY CARD?\\x");
  // maxLength 4 cuts the decoded "MY CARD…" to its first 4 bytes.
  EXPECT_EQ(plat::VolumeLabel(system, card, &probe, 4), "MY C");
}

}  // namespace
