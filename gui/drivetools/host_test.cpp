// The dialogs on this machine's block devices, through the real loader and
// enumeration: loop devices over files in the temporary folder. Skipped
// with the reason where no loop device can be set up (they need the right
// to use /dev/loop-control) or sysfs does not list it.
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <blkid/blkid.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "gui/drivetools/backup_form.h"
#include "gui/drivetools/backup_run.h"
#include "gui/drivetools/drivetools_test_fixture.h"
#include "gui/drivetools/wipe_form.h"
#include "platform/damaged_area.h"
#include "platform/volume_drives.h"
#include "tests/support/bad_area_medium.h"
#include "tests/support/damaged_layout.h"
#include "tests/support/failing_device.h"
#include "tests/support/loop_device.h"
#include "tests/support/tiny_ext2.h"

namespace drivetools_test {
namespace {

std::vector<std::uint8_t> Ext2Image() {
  const std::string image = zvtest::TinyExt2Image();
  return std::vector<std::uint8_t>(image.begin(), image.end());
}

// A library is loaded once per process and hands its module to the engine
// that loaded it: every test here shares one engine, as the program does.
class HostDrives : public DriveToolsTest {
 protected:
  static ZV::CZorvanta& Engine() {
    static ZV::CZorvanta* engine = new ZV::CZorvanta();
    return *engine;
  }
  void SetUp() override {
    DriveToolsTest::SetUp();
    Engine().SetEventHandler(&events);
  }
  void TearDown() override {
    Engine().SetEventHandler(nullptr);
    DriveToolsTest::TearDown();
  }
  void AttachHost(TProgressForm& form) {
    Attach(form);
    form.Services.engine = &Engine();
  }

  // The drive library of the program folder, loaded and enumerated by the
  // engine; the source of the loop device, or null with the reason.
  CDataSource* LoopSource(const zvtest::LoopDevice& loop, std::string* why) {
    return DriveSource(loop.Name(), why);
  }
  CDataSource* DriveSource(const std::string& name, std::string* why) {
    const char* bin = std::getenv("ZV_BIN_DIR");
    if (bin == nullptr) {
      *why = "ZV_BIN_DIR is not set";
      return nullptr;
    }
    Engine().LoadDSPlugin((std::string(bin) + "/DS_NTDRIVE.so").c_str());
    Engine().EnumerateSources();
    CDataSource* source = Engine().FindDataSource(("NTDriveLetter_" + name).c_str());
    if (source == nullptr) *why = "the drive library does not list " + name + " here";
    return source;
  }

  // The PNG handler of the program folder: a scan reads the medium only
  // through its handlers.
  static void LoadPictureHandler() {
    const char* bin = std::getenv("ZV_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    Engine().LoadCHPlugin((std::string(bin) + "/CH_PNGIMG.so").c_str());
  }

  // Backs source up into the folder's file name with kilobytes per read;
  // the image's path. The boxes hold what the run showed. With passOnly the
  // run is cancelled as it starts going back over the blocks its pass could
  // not read (which asks the device for each block of a damaged area): the
  // tests of the pass measure it alone, its image and its failed requests;
  // failedAtGoingBack then holds the device's failed requests at that point
  // (-1: the run did not go back).
  // onGoingBack, when given, runs at every device request from the point the
  // run goes back on.
  std::string BackUp(CDataSource* source, const std::string& name, std::int32_t kilobytes,
                     const zvtest::FailingDevice* device = nullptr,
                     const std::function<void()>& onGoingBack = {}) {
    SetKilobytesPerRead(kilobytes);
    boxes.clear();
    TFormBackup form;
    AttachHost(form);
    failedAtGoingBack = -1;
    std::size_t seen = events.events.size();
    events.onSeek = [&](int) {
      for (; failedAtGoingBack < 0 && seen < events.events.size(); ++seen) {
        const auto& e = events.events[seen];
        if (e.op != "Log" || e.text.rfind("Backup: going back over ", 0) != 0) continue;
        failedAtGoingBack = device != nullptr ? device->FailedReads() : 0;
        if (passOnly) form.CancelRequested = true;
      }
      if (failedAtGoingBack >= 0 && onGoingBack) onGoingBack();
    };
    const std::string image = Path(name);
    form.Execute(source, image);
    events.onSeek = nullptr;
    return image;
  }
  bool passOnly = true;
  std::int64_t failedAtGoingBack = -1;

  std::string MakeImage(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = Path(name);
    WriteFile(path, bytes);
    return path;
  }
};

// What every program that lists the machine's drives does to a device, at
// any time (udev at a new device, the drive list of a test running beside):
// a libblkid probe for file systems and partition tables.
void ProbeAsTheMachineDoes(const std::string& node) {
  blkid_probe probe = blkid_new_probe_from_filename(node.c_str());
  if (probe == nullptr) return;
  blkid_probe_enable_partitions(probe, 1);
  (void)blkid_do_safeprobe(probe);
  blkid_free_probe(probe);
}

std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 509) % 251);
  return bytes;
}

TEST_F(HostDrives, ABackupOfALoopDeviceEqualsItsBytes) {
  const std::vector<std::uint8_t> bytes = Pattern(3 << 20);
  zvtest::LoopDevice loop(MakeImage("backing.img", bytes));
  if (!loop.Ok()) GTEST_SKIP() << "cannot set up a loop device here: " << loop.Error();
  std::string why;
  CDataSource* source = LoopSource(loop, &why);
  if (source == nullptr) GTEST_SKIP() << why;
  ASSERT_TRUE(source->IsReady());
  TFormBackup form;
  AttachHost(form);
  const std::string image = Path("loop.zvi");
  form.Execute(source, image);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.rfind("BackupForm.MessageCompleted ", 0), 0u) << boxes[0].text;
  EXPECT_TRUE(ReadFile(image) == bytes);
}

// The write claim opens the device with O_EXCL, which the kernel refuses
// while a file system of it is mounted, in any mount namespace.
TEST_F(HostDrives, AWipeOfAMountedLoopDeviceIsRefusedAndOfAnUnmountedOneZeroesIt) {
  const std::string backing = MakeImage("wipe.img", Ext2Image());
  zvtest::LoopDevice loop(backing, zvtest::LoopDevice::Access::kWritable);
  if (!loop.Ok()) GTEST_SKIP() << "cannot set up a loop device here: " << loop.Error();
  std::string why;
  CDataSource* source = LoopSource(loop, &why);
  if (source == nullptr) GTEST_SKIP() << why;

  // A child mounts the device in a mount namespace of its own and holds it
  // until told to end.
  const std::string device = "/dev/" + loop.Name();
  const std::string mountPoint = Path("mnt");
  std::filesystem::create_directory(mountPoint);
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    char status = 'n';
    if (::unshare(CLONE_NEWNS) == 0 &&
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        ::mount(device.c_str(), mountPoint.c_str(), "ext2", MS_RDONLY, nullptr) == 0) {
      status = 'y';
    }
    (void)!::write(ready[1], &status, 1);
    char done;
    (void)!::read(release[0], &done, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char mounted = 'n';
  (void)!::read(ready[0], &mounted, 1);
  ::close(ready[0]);
  auto endChild = [&] {
    ::close(release[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
  };
  if (mounted != 'y') {
    endChild();
    GTEST_SKIP() << "cannot mount a file system of the loop device in a namespace here";
  }
  {
    TFormWipe form;
    AttachHost(form);
    form.Execute(source);
  }
  endChild();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, Box("WipeForm.CantGetWriteAccess", "TARGET=" + device + "\n"));
  EXPECT_TRUE(ReadFile(backing) == Ext2Image());

  // Unmounted (the child's namespace is gone), the wipe zeroes the device.
  boxes.clear();
  TFormWipe form;
  AttachHost(form);
  form.Execute(source);
  ASSERT_EQ(boxes.size(), 2u);
  // A loop device tells no model: the question says so rather than nothing.
  EXPECT_NE(boxes[0].text.find(" MODEL=" + AppLanguage->GetText("Generic.Unknown") + " "),
            std::string::npos)
      << boxes[0].text;
  EXPECT_EQ(boxes[1].text.rfind("WipeForm.MessageCompleted ", 0), 0u) << boxes[1].text;
  const std::vector<std::uint8_t> after = ReadFile(backing);
  EXPECT_EQ(after.size(), Ext2Image().size());
  EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](std::uint8_t b) { return b == 0; }));
}

// A device that fails chosen sectors, backed up through the drive library's
// source and through the disk-image source on its node, at each default
// bytes per read (floppy, CD-ROM and others, removable, hard disk and
// file): the image is the device's bytes with exactly the bad sectors
// zeroed, and the result counts exactly those. A cached read fails the
// whole read-ahead window around a bad sector, so this holds only when the
// failed runs are read again past the page cache.
TEST_F(HostDrives, ABackupOfAFailingDeviceLosesExactlyItsBadSectors) {
  constexpr std::int64_t kSector = 512;
  constexpr std::int64_t kSectors = 8192;
  // Single sectors, three inside one page, two either side of a 16 KiB
  // chunk boundary, one whole page, and the last sector.
  const std::vector<std::int64_t> bad = {5,    31,   32,   1001, 1002, 1003, 4096, 4097,
                                         4098, 4099, 4100, 4101, 4102, 4103, 8191};
  std::vector<zvtest::FailingDevice::ByteRange> ranges;
  std::vector<std::uint8_t> bytes = Pattern(kSectors * kSector);
  std::vector<std::uint8_t> expected = bytes;
  for (std::int64_t sector : bad) {
    ranges.push_back({sector * kSector, (sector + 1) * kSector});
    std::fill_n(expected.begin() + sector * kSector, kSector, 0);
  }
  zvtest::FailingDevice device(folder, std::move(bytes), ranges);
  if (!device.Ok()) GTEST_SKIP() << device.Error();
  std::string why;
  CDataSource* drive = DriveSource(device.Name(), &why);
  if (drive == nullptr) GTEST_SKIP() << why;
  CDataSource* image = Engine().MountFile(device.Node().c_str());
  ASSERT_NE(image, nullptr);

  for (CDataSource* source : {drive, image}) {
    ASSERT_EQ(source->GetBlockSize(), kSector);
    ASSERT_EQ(source->GetBlockCount(), kSectors);
    for (std::int32_t kilobytes : {16, 256, 512, 1024}) {
      SCOPED_TRACE(std::string(source->GetName()) + ", " + std::to_string(kilobytes) + " kB");
      const std::string copy = BackUp(source, "failing.zvi", kilobytes);
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text.rfind("BackupForm.MessageCompletedWithErrors ", 0), 0u)
          << boxes[0].text;
      EXPECT_NE(boxes[0].text.find(" ERRORS=" + std::to_string(bad.size()) + " "),
                std::string::npos)
          << boxes[0].text;
      const std::vector<std::uint8_t> got = ReadFile(copy);
      ASSERT_EQ(got.size(), expected.size());
      std::vector<std::int64_t> wrong;
      for (std::int64_t sector = 0; sector < kSectors; ++sector) {
        if (!std::equal(got.begin() + sector * kSector, got.begin() + (sector + 1) * kSector,
                        expected.begin() + sector * kSector)) {
          wrong.push_back(sector);
        }
      }
      EXPECT_TRUE(wrong.empty()) << wrong.size() << " sectors differ, the first "
                                 << (wrong.empty() ? -1 : wrong.front());
    }
  }
  Engine().UnmountFile(image);
}

// The pictures a scan of the device delivers, as bytes.
std::vector<std::string> Delivered(const zvtest::RecordingEventHandler& events) {
  return events.recoveredBytes;
}

// The drive library's lines of unreadable runs ("Error reading", and
// "Stepped over" for the rest of a damaged area measured), each cut after
// the offset.
std::vector<std::string> ReadErrorLines(const zvtest::RecordingEventHandler& events) {
  std::vector<std::string> out;
  for (const auto& r : events.events) {
    if (r.op != "Log" || r.category != "DS_NTDRIVE") continue;
    if (r.text.rfind("Error reading ", 0) == 0)
      out.push_back(r.text.substr(0, r.text.rfind(": ")));
    else if (r.text.rfind("Stepped over ", 0) == 0)
      out.push_back(r.text.substr(0, r.text.rfind(" in a damaged area")));
  }
  return out;
}

// The lines of a run of bad sectors [begin, end) of drive name: one naming
// it; where it is longer than the run a drive source isolates sector by
// sector before it measures the area, one naming those sectors and one
// saying the rest was stepped over.
std::vector<std::string> RunLines(const std::string& name, std::int64_t begin, std::int64_t end) {
  const std::int64_t sectors = (end - begin) / 512;
  const std::int64_t isolated = plat::DamagedArea::kIsolatedSectors;
  if (sectors <= isolated)
    return {"Error reading " + std::to_string(sectors) + " blocks from " + name + " at offset " +
            std::to_string(begin)};
  return {"Error reading " + std::to_string(isolated) + " blocks from " + name + " at offset " +
              std::to_string(begin),
          "Stepped over " + std::to_string(sectors - isolated) + " blocks of " + name +
              " at offset " + std::to_string(begin + isolated * 512)};
}

// A damaged device scanned and backed up through the drive library's source:
// every picture outside the bad areas comes back as from the undamaged
// device, the image is exact outside them, and the source is refreshed once
// per run of failed reads, not once per unreadable block. The drive library
// names each damaged area (its first sectors failed, the rest stepped over), and the engine counts
// its blocks.
TEST_F(HostDrives, ADamagedDeviceLosesOnlyItsBadAreasToTheScanAndTheBackup) {
  LoadPictureHandler();
  std::vector<std::string> clean;
  std::int64_t cleanRequests[2] = {0, 0};  // of the scan and of the backup
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged" : "clean");
    zvtest::DamagedLayout layout(damaged);
    zvtest::FailingDevice device(folder, layout.bytes, layout.bad);
    if (!device.Ok()) GTEST_SKIP() << device.Error();
    std::string why;
    CDataSource* drive = DriveSource(device.Name(), &why);
    if (drive == nullptr) GTEST_SKIP() << why;

    events.events.clear();
    events.recoveredBytes.clear();
    EXPECT_EQ(Engine().Scan(drive), true);
    const std::int64_t scanFailures = device.FailedReads();
    const std::int64_t scanRequests = device.Reads();
    const std::vector<std::string> found = Delivered(events);
    std::vector<std::string> areaLines;
    for (const zvtest::FailingDevice::ByteRange& r : layout.bad) {
      for (std::string& line : RunLines(drive->GetName(), r.begin, r.end))
        areaLines.push_back(std::move(line));
    }
    EXPECT_EQ(ReadErrorLines(events), areaLines);
    EXPECT_EQ(Engine().ScanUnreadableBlocks(), damaged ? 16384 : 0);
    std::int64_t refreshes = 0;
    for (const std::string& line : events.LogLines()) {
      if (line.find(std::string(drive->GetName()) + " WXP") != std::string::npos) ++refreshes;
    }
    if (!damaged) {
      clean = found;
      EXPECT_EQ(clean.size(), layout.pictures.size());
      EXPECT_EQ(refreshes, 0);
    } else {
      int readable = 0;
      for (const zvtest::DamagedLayout::Picture& p : layout.pictures) {
        if (!layout.Readable(p)) continue;
        ++readable;
        EXPECT_NE(std::find(clean.begin(), clean.end(), p.bytes), clean.end());
        EXPECT_NE(std::find(found.begin(), found.end(), p.bytes), found.end())
            << "the picture at " << p.offset;
      }
      EXPECT_GE(readable, 50);
      // A few runs of failed reads at each edge of each area.
      EXPECT_GT(refreshes, 0);
      EXPECT_LE(refreshes, 4 * 4);
    }

    events.events.clear();
    const std::string copy = BackUp(drive, "damaged.zvi", 256);
    EXPECT_EQ(ReadErrorLines(events), areaLines);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(
        boxes[0].text.rfind(
            damaged ? "BackupForm.MessageCompletedWithErrors " : "BackupForm.MessageCompleted ", 0),
        0u)
        << boxes[0].text;
    if (damaged)
      EXPECT_NE(boxes[0].text.find(" ERRORS=16384 "), std::string::npos) << boxes[0].text;
    EXPECT_TRUE(ReadFile(copy) == layout.ExpectedImage());
    // A damaged area is measured, not read sector by sector: a few dozen
    // failed device requests for each of the four areas of 4096 sectors.
    EXPECT_LE(scanFailures, 4 * 64);
    EXPECT_LE(device.FailedReads() - scanFailures, 4 * 64);
    // And the healthy rest is read in runs as on the clean device, not block
    // by block or page by page behind each area.
    const std::int64_t requests[2] = {scanRequests, device.Reads() - scanRequests};
    for (int run : {0, 1}) {
      if (!damaged) cleanRequests[run] = requests[run];
      EXPECT_LE(requests[run], cleanRequests[run] + 4 * 300) << (run == 0 ? "scan" : "backup");
    }

    // The disk-image source on the device's node ("Open image", zvscan on a
    // device path) reads it the same way.
    if (!damaged) continue;
    CDataSource* image = Engine().MountFile(device.Node().c_str());
    ASSERT_NE(image, nullptr);
    const std::int64_t before = device.FailedReads();
    const std::string imageCopy = BackUp(image, "damaged-image.zvi", 256);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(" ERRORS=16384 "), std::string::npos) << boxes[0].text;
    EXPECT_TRUE(ReadFile(imageCopy) == layout.ExpectedImage());
    EXPECT_LE(device.FailedReads() - before, 4 * 64);
    Engine().UnmountFile(image);
  }
}

// Damaged areas starting 700 KiB into a MiB, scanned at the program's
// read-ahead for a hard disk (1 MiB) and at the largest (8 MiB): the good
// head of each failed run ahead of an area is learnt by halving, not read
// sector by sector (6,264 and 35,066 requests of one sector before); the
// requests of one sector left are the areas' own measurement.
TEST_F(HostDrives, ADamagedAreaDeepInsideAReadAheadRunCostsFewOneSectorRequests) {
  LoadPictureHandler();
  for (std::uint32_t readAhead : {1u << 20, 8u << 20}) {
    SCOPED_TRACE(std::to_string(readAhead >> 10) + " KiB read-ahead");
    zvtest::DamagedLayout layout(true, 700 << 10);
    zvtest::FailingDevice device(folder, layout.bytes, layout.bad);
    if (!device.Ok()) GTEST_SKIP() << device.Error();
    std::string why;
    CDataSource* drive = DriveSource(device.Name(), &why);
    if (drive == nullptr) GTEST_SKIP() << why;
    events.events.clear();
    events.recoveredBytes.clear();
    Engine().SetScanCacheSize(64u << 20);
    Engine().SetScanReadAhead(readAhead);
    EXPECT_TRUE(Engine().Scan(drive));
    Engine().SetScanCacheSize(2097152);
    Engine().SetScanReadAhead(262144);
    EXPECT_LE(device.SingleSectorReads(), 4 * 64);
    EXPECT_EQ(Engine().ScanUnreadableBlocks(), 16384);
    EXPECT_EQ(ReadErrorLines(events).size(), 2 * layout.bad.size());
    const std::vector<std::string> found = Delivered(events);
    for (const zvtest::DamagedLayout::Picture& p : layout.pictures) {
      if (!layout.Readable(p)) continue;
      EXPECT_NE(std::find(found.begin(), found.end(), p.bytes), found.end())
          << "the picture at " << p.offset;
    }
  }
}

// The scans and backups that a worn drive meets: the scan at the engine's
// read-ahead (256 KiB) and at the hard disk's (1024 KiB), the backup at the
// floppy's 16 kB per read and at the hard disk's 1024 kB.
struct WornRun {
  const char* what;
  bool scan;
  std::uint32_t bytes;  // read-ahead of the scan, or kilobytes per read of the backup
};
constexpr WornRun kWornRuns[] = {{"scan at 256 KiB read-ahead", true, 256u << 10},
                                 {"scan at 1024 KiB read-ahead", true, 1024u << 10},
                                 {"backup at 16 kB per read", false, 16},
                                 {"backup at 1024 kB per read", false, 1024}};

// The runs of unreadable sectors of bad (sorted ranges): the ranges that
// touch joined.
std::vector<zvtest::FailingDevice::ByteRange> UnreadableRuns(
    std::vector<zvtest::FailingDevice::ByteRange> bad) {
  std::sort(bad.begin(), bad.end(), [](const auto& a, const auto& b) { return a.begin < b.begin; });
  std::vector<zvtest::FailingDevice::ByteRange> runs;
  for (const auto& r : bad) {
    if (!runs.empty() && r.begin <= runs.back().end) {
      runs.back().end = std::max(runs.back().end, r.end);
    } else {
      runs.push_back(r);
    }
  }
  return runs;
}

class WornDrive : public HostDrives {
 protected:
  // Runs run over the device's drive; false (with a failure) when it could
  // not. What it found and logged is in events and boxes.
  void RunOn(CDataSource* drive, const WornRun& run) {
    events.events.clear();
    events.recoveredBytes.clear();
    if (run.scan) {
      Engine().SetScanCacheSize(64u << 20);
      Engine().SetScanReadAhead(run.bytes);
      EXPECT_TRUE(Engine().Scan(drive));
      Engine().SetScanCacheSize(2097152);
      Engine().SetScanReadAhead(262144);
    } else {
      image = ReadFile(BackUp(drive, "worn.zvi", static_cast<std::int32_t>(run.bytes)));
    }
  }
  // What the last run read is exact outside the bad sectors: every
  // readable picture found, or the image the device's bytes with exactly
  // the bad sectors zeroed.
  void ExpectEveryReadableSectorRead(const zvtest::DamagedLayout& layout, const WornRun& run,
                                     std::int64_t badSectors) {
    if (run.scan) {
      EXPECT_EQ(Engine().ScanUnreadableBlocks(), badSectors);
      const std::vector<std::string> found = Delivered(events);
      for (const zvtest::DamagedLayout::Picture& p : layout.pictures) {
        if (!layout.Readable(p)) continue;
        EXPECT_NE(std::find(found.begin(), found.end(), p.bytes), found.end())
            << "the picture at " << p.offset;
      }
      return;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(" ERRORS=" + std::to_string(badSectors) + " "),
              std::string::npos)
        << boxes[0].text;
    const std::vector<std::uint8_t> expected = layout.ExpectedImage();
    ASSERT_EQ(image.size(), expected.size());
    std::int64_t wrong = 0;
    for (std::size_t at = 0; at < image.size(); at += 512) {
      if (!std::equal(image.begin() + at, image.begin() + at + 512, expected.begin() + at)) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << "sectors of the image differ from the device's";
  }
  std::vector<std::uint8_t> image;
};

// A worn drive, its four damaged areas and single bad sectors scattered
// over it, scanned and backed up through the drive library's source: each
// "Error reading" line names exactly one run of unreadable sectors, every
// run once. Lines used to take in readable sectors by the thousand (a
// failed read-ahead run joined with the next one that failed), start a
// sector before an area or name its tail twice.
TEST_F(WornDrive, EachErrorLineNamesExactlyARunOfUnreadableSectors) {
  LoadPictureHandler();
  zvtest::DamagedLayout layout(true);
  const auto scattered = zvtest::DamagedLayout::ScatteredSectors(80);
  layout.bad.insert(layout.bad.end(), scattered.begin(), scattered.end());
  const auto runs = UnreadableRuns(layout.bad);
  zvtest::FailingDevice device(folder, layout.bytes, layout.bad);
  if (!device.Ok()) GTEST_SKIP() << device.Error();
  std::string why;
  CDataSource* drive = DriveSource(device.Name(), &why);
  if (drive == nullptr) GTEST_SKIP() << why;
  std::vector<std::string> expected;
  std::int64_t badSectors = 0;
  for (const auto& r : runs) {
    for (std::string& line : RunLines(drive->GetName(), r.begin, r.end))
      expected.push_back(std::move(line));
    badSectors += (r.end - r.begin) / 512;
  }
  for (const WornRun& run : kWornRuns) {
    SCOPED_TRACE(run.what);
    device.DropCache();
    RunOn(drive, run);
    std::vector<std::string> lines = ReadErrorLines(events);
    std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
      return std::stoll(a.substr(a.rfind(' ') + 1)) < std::stoll(b.substr(b.rfind(' ') + 1));
    });
    std::string wrong;
    for (const std::string& line : lines) {
      if (std::find(expected.begin(), expected.end(), line) == expected.end())
        wrong += "\n  logged: " + line;
    }
    for (const std::string& line : expected) {
      if (std::find(lines.begin(), lines.end(), line) == lines.end())
        wrong += "\n  not logged: " + line;
    }
    EXPECT_TRUE(lines == expected) << lines.size() << " lines for " << expected.size()
                                   << " runs" << wrong;
    ExpectEveryReadableSectorRead(layout, run, badSectors);
  }
}

// Single bad sectors scattered over a drive cost at most two failed device
// requests each in the scan and the backup (about 10 before: the failed
// run, its halves down to the sector, the read-ahead that met it again),
// and every readable sector around them is still read. Beside them stand
// the page cache's own failures at the first bad sector, before the drive
// is known damaged and read past it: the kernel's read-ahead windows that
// held bad sectors and its retries of the page (5 here). A parallel run of
// the whole suite on a loaded machine saw 27 more in the backup at 16 kB
// (other programs probing the machine's drives read the device too): the
// bound leaves room for that and still lies far below the 660 to 997
// failed requests of the isolation by halving.
TEST_F(WornDrive, AScatteredBadSectorCostsAtMostTwoFailedRequests) {
  LoadPictureHandler();
  zvtest::DamagedLayout layout(false);
  layout.bad = zvtest::DamagedLayout::ScatteredSectors(80);
  const std::int64_t badSectors = static_cast<std::int64_t>(layout.bad.size());
  zvtest::FailingDevice device(folder, layout.bytes, layout.bad);
  if (!device.Ok()) GTEST_SKIP() << device.Error();
  std::string why;
  CDataSource* drive = DriveSource(device.Name(), &why);
  if (drive == nullptr) GTEST_SKIP() << why;
  for (const WornRun& run : kWornRuns) {
    SCOPED_TRACE(run.what);
    device.DropCache();
    const std::int64_t before = device.FailedReads();
    RunOn(drive, run);
    const std::int64_t failed = device.FailedReads() - before;
    const std::int64_t otherFailures = 8 + badSectors;
    EXPECT_LE(failed, 2 * badSectors + otherFailures)
        << failed << " failed requests for " << badSectors << " bad sectors";
    ExpectEveryReadableSectorRead(layout, run, badSectors);
  }
}

// Damaged areas starting 12 KiB and 700 KiB into a MiB, backed up at the
// floppy's 16 kB per read and the hard disk's 1024 kB: behind the first area
// the healthy rest of the device is read in runs as on the clean device, not
// with one device request per chunk (about 2,950 requests there at 16 kB
// before, against 80), and the image is exact outside the areas.
TEST_F(HostDrives, ABackupReadsTheHealthyRestBehindADamagedAreaAsOnACleanDevice) {
  const std::int32_t kilobytesPerRead[] = {16, 1024};
  for (std::int64_t areaOffset : {std::int64_t{12} << 10, std::int64_t{700} << 10}) {
    std::int64_t cleanRequests[2] = {0, 0};
    for (bool damaged : {false, true}) {
      zvtest::DamagedLayout layout(damaged, areaOffset);
      zvtest::FailingDevice device(folder, layout.bytes, layout.bad);
      if (!device.Ok()) GTEST_SKIP() << device.Error();
      std::string why;
      CDataSource* drive = DriveSource(device.Name(), &why);
      if (drive == nullptr) GTEST_SKIP() << why;
      // Halfway from the first area to the second (the same bytes on the
      // clean device): out of reach of the kernel's read-ahead that ran
      // into the first area before it failed.
      const auto bad = zvtest::DamagedLayout::BadAreas(areaOffset);
      device.CountReadsFrom((bad[0].end + bad[1].begin) / 2);
      for (int run : {0, 1}) {
        SCOPED_TRACE(std::string(damaged ? "damaged" : "clean") + ", areas " +
                     std::to_string(areaOffset >> 10) + " KiB into a MiB, " +
                     std::to_string(kilobytesPerRead[run]) + " kB per read");
        device.DropCache();
        const std::int64_t before = device.ReadsFromMark();
        const std::string copy = BackUp(drive, "rest.zvi", kilobytesPerRead[run]);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(ReadFile(copy) == layout.ExpectedImage());
        const std::int64_t requests = device.ReadsFromMark() - before;
        if (!damaged) {
          cleanRequests[run] = requests;
          continue;
        }
        // The three areas behind it cost about a hundred requests each: the
        // readable sectors at their heads and tails read one by one, the
        // areas measured (about 275 in all, where the clean count itself
        // falls from 80 to 50 on a loaded machine).
        EXPECT_LE(requests, cleanRequests[run] + 3 * 150);
      }
    }
  }
}

// A refresh of a drive while a claim holds it open (the drive list asks for
// one at any time, a backup after a failed chunk) probes the medium through
// an open of its own: libblkid advises random access on the descriptor it
// probes, and on a duplicate of the claim's the claim's reads lost the
// kernel's read-ahead, one device request per read of 16 kB from then on.
TEST_F(HostDrives, ARefreshDuringAClaimLeavesTheClaimsReadAheadAlone) {
  zvtest::DamagedLayout layout(false);
  zvtest::FailingDevice device(folder, layout.bytes, {});
  if (!device.Ok()) GTEST_SKIP() << device.Error();
  std::string why;
  CDataSource* drive = DriveSource(device.Name(), &why);
  if (drive == nullptr) GTEST_SKIP() << why;
  device.DropCache();
  ASSERT_TRUE(drive->AcquireReadLock());
  drive->Refresh();
  ASSERT_TRUE(drive->IsReady());
  const std::int64_t before = device.Reads();
  constexpr std::int64_t kBlocks = 32;  // 16 kB
  std::vector<std::uint8_t> chunk(kBlocks * 512);
  bool exact = true;
  for (std::int64_t block = 0; block < drive->GetBlockCount(); block += kBlocks) {
    ASSERT_TRUE(drive->ReadBlocks(block, kBlocks, chunk.data())) << "block " << block;
    exact = exact && std::equal(chunk.begin(), chunk.end(), layout.bytes.begin() + block * 512);
  }
  drive->ReleaseReadLock();
  EXPECT_TRUE(exact);
  // 4,096 reads: about a hundred requests with the kernel's read-ahead, some
  // hundreds more when a loaded machine evicts pages read ahead before they
  // are used; one per read without it.
  EXPECT_LE(device.Reads() - before, 1000);
}

// A drive that stops answering after its first MiB while its node stays:
// the scan and the backup give it up after 16 MiB of unreadable blocks
// instead of reading every block left, name it and the last sector it
// delivered; the backup keeps what it has as ".partial".
TEST_F(HostDrives, ADriveThatAnswersNoReadIsGivenUpWithTheLastSectorRead) {
  constexpr std::int64_t kSize = std::int64_t{48} << 20;
  const std::vector<std::uint8_t> bytes = Pattern(kSize);
  zvtest::FailingDevice device(folder, bytes, {});
  if (!device.Ok()) GTEST_SKIP() << device.Error();
  std::string why;
  CDataSource* drive = DriveSource(device.Name(), &why);
  if (drive == nullptr) GTEST_SKIP() << why;
  device.FailFrom(std::int64_t{1} << 20);
  // What the page cache still holds of the device (its probe at enumeration)
  // is served without a request, as bytes it delivered: a drive that died
  // before the scan has delivered nothing of it to the scan.
  device.DropCache();
  LoadPictureHandler();

  events.events.clear();
  EXPECT_FALSE(Engine().Scan(drive));
  std::vector<std::string> gaveUp;
  for (const std::string& line : events.LogTexts(4)) {
    if (line.find("answered no read") != std::string::npos) gaveUp.push_back(line);
  }
  ASSERT_EQ(gaveUp.size(), 1u);
  EXPECT_NE(gaveUp[0].find(drive->GetName()), std::string::npos) << gaveUp[0];
  EXPECT_NE(gaveUp[0].find(device.Node()), std::string::npos) << gaveUp[0];
  EXPECT_NE(gaveUp[0].find("after sector 2047 "), std::string::npos) << gaveUp[0];
  // The program's end message takes the give-up and the sector from the engine.
  std::int64_t lastSector = -5;
  EXPECT_TRUE(Engine().ScanGaveUpDrive(&lastSector));
  EXPECT_EQ(lastSector, 2047);
  // Not every block: the unreadable stretch was measured with a few dozen
  // failed requests, not read sector by sector (32,768 of them).
  EXPECT_LE(device.FailedReads(), 256);

  const std::int64_t before = device.FailedReads();
  const std::string copy = BackUp(drive, "dying.zvi", 256);
  EXPECT_LE(device.FailedReads() - before, 256);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.rfind("BackupForm.MessageDriveUnresponsive ", 0), 0u) << boxes[0].text;
  EXPECT_NE(boxes[0].text.find(" TARGET=" + device.Node() + " "), std::string::npos);
  EXPECT_NE(boxes[0].text.find(" SECTOR=2047"), std::string::npos) << boxes[0].text;
  EXPECT_NE(boxes[0].text.find(" DESTINATION=dying.zvi.partial "), std::string::npos)
      << boxes[0].text;
  EXPECT_FALSE(std::filesystem::exists(copy));
  const std::vector<std::uint8_t> kept = ReadFile(copy + ".partial");
  ASSERT_GE(kept.size(), std::size_t{1} << 20);
  EXPECT_TRUE(std::equal(kept.begin(), kept.begin() + (1 << 20), bytes.begin()));
  EXPECT_TRUE(
      std::all_of(kept.begin() + (1 << 20), kept.end(), [](std::uint8_t b) { return b == 0; }));
}

// A scan through the drive library's source goes back, once its pass is
// done, over the blocks it read as unreadable: the picture inside a 1 MiB
// readable island 38 MiB into a 58 MiB area comes back whole (the area's
// measurement steps over the island, and the scan read none of it), the
// engine counts only the bad sectors as unreadable, the lines name as failed
// only the area's first sectors, and going back costs one failed request
// per 512 KiB of the area and a few at the island's edges.
TEST_F(HostDrives, AScanGoesBackForThePicturesInsideAReadableIslandOfALongArea) {
  LoadPictureHandler();
  constexpr std::int64_t kMiB = std::int64_t{1} << 20;
  zvtest::DamagedLayout layout(false);
  const std::int64_t area = 4 * kMiB + (12 << 10);
  const std::int64_t island = 42 * kMiB + (12 << 10);
  const std::int64_t end = 62 * kMiB + (12 << 10);
  layout.bad = {{area, island}, {island + kMiB, end}};
  zvtest::FailingDevice device(folder, layout.bytes, layout.bad);
  if (!device.Ok()) GTEST_SKIP() << device.Error();
  std::string why;
  CDataSource* drive = DriveSource(device.Name(), &why);
  if (drive == nullptr) GTEST_SKIP() << why;
  events.events.clear();
  events.recoveredBytes.clear();
  const std::int64_t before = device.FailedReads();
  EXPECT_TRUE(Engine().Scan(drive));
  const std::vector<std::string> found = Delivered(events);
  int inIsland = 0;
  for (const zvtest::DamagedLayout::Picture& p : layout.pictures) {
    const std::int64_t pend = p.offset + static_cast<std::int64_t>(p.bytes.size());
    const bool readable = pend <= area || (p.offset >= island && pend <= island + kMiB) ||
                          p.offset >= end;
    if (!readable) continue;
    if (p.offset >= island && pend <= island + kMiB) ++inIsland;
    EXPECT_NE(std::find(found.begin(), found.end(), p.bytes), found.end())
        << "the picture at " << p.offset;
  }
  EXPECT_EQ(inIsland, 1);
  EXPECT_EQ(Engine().ScanUnreadableBlocks(), (end - area - kMiB) / 512);
  const std::vector<std::string> lines = ReadErrorLines(events);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), RunLines(drive->GetName(), area, end).front());
  for (const std::string& line : lines)
    EXPECT_TRUE(line.rfind("Stepped over ", 0) == 0 || line == lines.front()) << line;
  const std::int64_t failed = device.FailedReads() - before;
  EXPECT_LE(failed, 80 + (end - area) / (512 << 10) + 8) << failed << " failed requests";
}

// A working drive with one large unreadable area (16, 32 and 200 MiB) is
// backed up past it: it used to be given up as unresponsive once 16 MiB in
// a row had read nothing, and the image ended at the area ("stopped after
// 40960 of 163840 blocks"), every readable block behind it missing. The
// image is now the device's bytes with exactly the area as zeros, the
// result counts exactly its blocks, its lines name it, and it costs a few
// dozen failed device requests however long it is. That count is the
// backup's own whatever else runs on the machine: the probes of other
// programs listing the drives, which come at any time during the backup
// (the more, the longer it takes: 82 requests were seen for the 200 MiB
// area on a loaded machine), never read into the area. The area's end
// found, its first 16 MiB are probed every 512 KiB, so that a readable
// stretch there would be read (platform/damaged_area.h): up to 32 more.
TEST_F(HostDrives, ABackupReadsPastALargeUnreadableArea) {
  for (const std::int64_t mib : {16, 32, 200}) {
    SCOPED_TRACE("an area of " + std::to_string(mib) + " MiB");
    const zvtest::BadAreaMedium m = zvtest::MakeBadAreaMedium(mib << 20);
    zvtest::FailingDevice device(folder, m.bytes, {m.area});
    if (!device.Ok()) GTEST_SKIP() << device.Error();
    std::string why;
    CDataSource* drive = DriveSource(device.Name(), &why);
    if (drive == nullptr) GTEST_SKIP() << why;
    const std::int64_t beforeProbe = device.FailedReads();
    device.DropCache();
    ProbeAsTheMachineDoes(device.Node());
    EXPECT_EQ(device.FailedReads(), beforeProbe) << "failed requests of another program's probe";
    events.events.clear();
    const std::int64_t before = device.FailedReads();
    const std::string copy = BackUp(drive, "area.zvi", 256);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind("BackupForm.MessageCompletedWithErrors ", 0), 0u)
        << boxes[0].text;
    EXPECT_NE(boxes[0].text.find(" ERRORS=" + std::to_string(m.AreaSectors()) + " "),
              std::string::npos)
        << boxes[0].text;
    EXPECT_TRUE(ReadFile(copy) == m.Image());
    EXPECT_EQ(ReadErrorLines(events), RunLines(drive->GetName(), m.area.begin, m.area.end));
    const std::int64_t failed = device.FailedReads() - before;
    EXPECT_LE(failed, 80 + 32) << failed << " failed requests";
  }
}

// Readable islands inside a damaged area: 64 KiB seven MiB into an area of
// 20 MiB, and a single sector near its end. The pass measures the area with
// a few dozen failed requests and steps over them (the image held 0 of the
// 64 KiB); going back over the blocks it could not read, the run asks the
// device for each of them once and finds every readable sector: the image is
// the device's bytes with exactly the unreadable sectors as zeros, the result
// counts exactly those, and the whole backup costs no more failed requests
// than the area has sectors. A drive that dies while the run goes back ends
// it at once, and the image of the pass is kept whole.
TEST_F(HostDrives, ABackupGoesBackForTheReadableSectorsInsideADamagedArea) {
  constexpr std::int64_t kSector = 512;
  zvtest::BadAreaMedium m = zvtest::MakeBadAreaMedium(std::int64_t{20} << 20);
  const std::int64_t island = m.area.begin + (std::int64_t{7} << 20) + 3 * kSector;
  const std::int64_t single = m.area.end - 100 * kSector;
  // The area's bytes are not zeros, so that the image tells what was read.
  const std::vector<std::uint8_t> pattern = Pattern(static_cast<std::size_t>(m.area.end - m.area.begin));
  std::copy(pattern.begin(), pattern.end(), m.bytes.begin() + m.area.begin);
  const std::vector<zvtest::FailingDevice::ByteRange> bad = {
      {m.area.begin, island}, {island + (64 << 10), single}, {single + kSector, m.area.end}};
  std::vector<std::uint8_t> expected = m.bytes;
  std::int64_t badSectors = 0;
  for (const auto& r : bad) {
    std::fill(expected.begin() + r.begin, expected.begin() + r.end, 0);
    badSectors += (r.end - r.begin) / kSector;
  }
  for (const bool dies : {false, true}) {
    SCOPED_TRACE(dies ? "the drive dies going back" : "a working drive");
    zvtest::FailingDevice device(folder, m.bytes, bad);
    if (!device.Ok()) GTEST_SKIP() << device.Error();
    std::string why;
    CDataSource* drive = DriveSource(device.Name(), &why);
    if (drive == nullptr) GTEST_SKIP() << why;
    events.events.clear();
    const std::int64_t before = device.FailedReads();
    passOnly = false;
    std::int64_t failedWhenDied = -1;
    // When the run starts going back, a dying drive fails every read.
    const std::string copy = BackUp(drive, "islands.zvi", 256, &device, [&] {
      if (!dies || failedWhenDied >= 0) return;
      device.FailFrom(0);
      failedWhenDied = device.FailedReads();
    });
    passOnly = true;
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind("BackupForm.MessageCompletedWithErrors ", 0), 0u)
        << boxes[0].text;
    const std::vector<std::uint8_t> image = ReadFile(copy);
    ASSERT_EQ(image.size(), m.bytes.size());
    const std::int64_t failed = device.FailedReads() - before;
    if (dies) {
      ASSERT_GE(failedWhenDied, 0) << "the run did not go back";
      // The image of the pass: the area as zeros.
      EXPECT_TRUE(image == m.Image());
      const std::int64_t after = device.FailedReads() - failedWhenDied;
      EXPECT_LE(after, CBackupRun::kFailedBeforeCheck + 2) << after << " failed requests going back";
      continue;
    }
    EXPECT_NE(boxes[0].text.find(" ERRORS=" + std::to_string(badSectors) + " "), std::string::npos)
        << boxes[0].text;
    std::vector<std::int64_t> wrong;
    for (std::int64_t at = 0; at < static_cast<std::int64_t>(image.size()); at += kSector) {
      if (!std::equal(image.begin() + at, image.begin() + at + kSector, expected.begin() + at))
        wrong.push_back(at / kSector);
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " sectors differ, the first "
                               << (wrong.empty() ? -1 : wrong.front());
    EXPECT_LE(failed, m.AreaSectors()) << failed << " failed requests";
    EXPECT_GE(failedAtGoingBack - before, 0);
    EXPECT_LE(failedAtGoingBack - before, 80) << "failed requests of the pass";
  }
}

// A disk-image file on a failing disk, opened as a source: a 64 KiB island
// inside an 8 MiB unreadable area of it. The file is measured as a drive is,
// so its pass steps over the island as a drive's does; going back, the run
// asks for each stepped-over block once and the image holds every sector of
// the island (none of them before), at no more failed requests than the
// area has sectors.
TEST_F(HostDrives, ABackupOfAnImageFileGoesBackForTheReadableSectorsInsideADamagedArea) {
  constexpr std::int64_t kSector = 512;
  zvtest::BadAreaMedium m = zvtest::MakeBadAreaMedium(std::int64_t{8} << 20);
  const std::int64_t island = m.area.begin + (std::int64_t{3} << 20) + 5 * kSector;
  const std::vector<std::uint8_t> pattern = Pattern(static_cast<std::size_t>(m.area.end - m.area.begin));
  std::copy(pattern.begin(), pattern.end(), m.bytes.begin() + m.area.begin);
  const std::vector<zvtest::FailingDevice::ByteRange> bad = {{m.area.begin, island},
                                                             {island + (64 << 10), m.area.end}};
  zvtest::FailingDevice device(folder, m.bytes, bad, zvtest::FailingDevice::Serves::kFileOnly);
  if (!device.Ok()) GTEST_SKIP() << device.Error();
  CDataSource* file = Engine().MountFile(device.ImagePath().c_str());
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->IsReady());
  const std::int64_t before = device.FailedReads();
  passOnly = false;
  const std::string copy = BackUp(file, "island.zvi", 256, &device);
  passOnly = true;
  Engine().UnmountFile(file);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.rfind("BackupForm.MessageCompletedWithErrors ", 0), 0u) << boxes[0].text;
  const std::vector<std::uint8_t> image = ReadFile(copy);
  ASSERT_EQ(image.size(), m.bytes.size());
  std::int64_t islandSectors = 0;
  for (std::int64_t at = island; at < island + (64 << 10); at += kSector)
    islandSectors += std::equal(image.begin() + at, image.begin() + at + kSector,
                                m.bytes.begin() + at) ? 1 : 0;
  EXPECT_EQ(islandSectors, 128) << "island sectors in the image";
  std::vector<std::uint8_t> expected = m.bytes;
  for (const auto& r : bad) std::fill(expected.begin() + r.begin, expected.begin() + r.end, 0);
  EXPECT_TRUE(image == expected);
  const std::int64_t failed = device.FailedReads() - before;
  EXPECT_LE(failed, m.AreaSectors()) << failed << " failed requests";
}

// A drive that dies in the middle of a backup (every read fails from the
// first one that reaches a point on) is still given up at once, named, as
// no probe ahead reads up to its end, after a few dozen failed requests,
// and keeps what it read as ".partial". The failed requests are the strict
// measure; the result box comes up well before the 30 s a drive that reads
// nothing may be probed for: the run's 16 MiB of blocks are read one by one,
// each with its two log lines recorded here and the dialog's events handled
// (0.5 to 1.1 s here, 3 s with the address sanitizer on a loaded machine;
// 0.04 to 0.06 s without a recording log in the failing-drive benchmark).
TEST_F(HostDrives, ABackupOfADriveDyingMidwayIsGivenUpAtOnceAndNamed) {
  const zvtest::BadAreaMedium m = zvtest::MakeBadAreaMedium(std::int64_t{32} << 20);
  zvtest::FailingDevice device(folder, m.bytes, {});
  if (!device.Ok()) GTEST_SKIP() << device.Error();
  std::string why;
  CDataSource* drive = DriveSource(device.Name(), &why);
  if (drive == nullptr) GTEST_SKIP() << why;
  device.DropCache();
  device.DieAt(m.area.begin);
  const std::int64_t before = device.FailedReads();
  const std::string copy = BackUp(drive, "dying.zvi", 256);
  ASSERT_EQ(boxes.size(), 1u);
  const auto ended = boxes[0].shown;
  EXPECT_EQ(boxes[0].text.rfind("BackupForm.MessageDriveUnresponsive ", 0), 0u) << boxes[0].text;
  EXPECT_NE(boxes[0].text.find(" TARGET=" + device.Node() + " "), std::string::npos)
      << boxes[0].text;
  const auto died = device.FirstFailure();
  ASSERT_TRUE(died.has_value());
  const double seconds = std::chrono::duration<double>(ended - *died).count();
  EXPECT_LT(seconds, 20.0) << "the result came " << seconds << " s after the drive died";
  const std::int64_t failed = device.FailedReads() - before;
  EXPECT_LE(failed, 80) << failed << " failed requests";
  const std::vector<std::uint8_t> kept = ReadFile(copy + ".partial");
  const std::int64_t whole = std::int64_t{3} << 20;
  ASSERT_GE(static_cast<std::int64_t>(kept.size()), whole);
  EXPECT_TRUE(std::equal(kept.begin(), kept.begin() + whole, m.bytes.begin()));
}

}  // namespace
}  // namespace drivetools_test
