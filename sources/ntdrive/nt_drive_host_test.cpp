// The drive library on this machine's real block devices, read-only. Nothing
// here writes to a device: the only write claims asked for are ones that the
// mount check or a read-only loop device must refuse before any open.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "nt_drive_test_fixture.h"
#include "tests/support/failing_device.h"
#include "tests/support/loop_device.h"
#include "tests/support/scripted_handler.h"

namespace ntdrive_test {
namespace {

bool HostHasBlockDevices() {
  std::error_code ec;
  std::filesystem::directory_iterator it("/sys/class/block", ec);
  return !ec && it != std::filesystem::directory_iterator();
}

class HostDrives : public ::testing::Test {
 protected:
  HostDrives() { engine.SetEventHandler(&events); }
  ~HostDrives() override {
    for (int i = engine.GetDataSourceCount(); i-- > 0;) delete engine.GetDataSource(i);
  }
  CNTDriveLetterDataSource* Source(const std::string& kernelName) {
    return dynamic_cast<CNTDriveLetterDataSource*>(
        engine.FindDataSource(("NTDriveLetter_" + kernelName).c_str()));
  }
  ZV::CZorvanta engine;
  zvtest::RecordingEventHandler events;
  // Every probe's answer is waited for: the tests look at what it measured.
  CNTDriveLetterDataSourceModule module{plat::VolumeSystem::Host(), std::chrono::minutes(1)};
};

TEST_F(HostDrives, ListsTheRealBlockDevices) {
  if (!HostHasBlockDevices()) GTEST_SKIP() << "/sys/class/block is empty on this machine";
  // Devices may come and go meanwhile (other tests set up loop devices): a
  // drive listed before and after the enumeration must have a source, and a
  // source must stand for a drive listed before or after.
  std::vector<plat::DriveEntry> before = plat::ListDrives(plat::VolumeSystem::Host());
  module.EnumerateSources(&engine, 0);
  std::vector<plat::DriveEntry> after = plat::ListDrives(plat::VolumeSystem::Host());
  auto listed = [](const std::vector<plat::DriveEntry>& list, const std::string& name) {
    return std::any_of(list.begin(), list.end(), [&](const auto& d) { return d.name == name; });
  };
  for (const plat::DriveEntry& d : before) {
    SCOPED_TRACE(d.name);
    CNTDriveLetterDataSource* s = Source(d.name);
    if (!listed(after, d.name)) continue;
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->HandleOpen());
    EXPECT_EQ(s->ReadLockCount, 0);
    if (s->IsReady() && d.driveClass != plat::DriveClass::kCdRom) {
      EXPECT_EQ(s->GetBlockSize() * s->GetBlockCount(), d.sizeBytes);
    }
  }
  for (int i = 0; i < engine.GetDataSourceCount(); ++i) {
    auto* s = dynamic_cast<CNTDriveLetterDataSource*>(engine.GetDataSource(i));
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(listed(before, s->Drive().name) || listed(after, s->Drive().name));
  }
}

TEST_F(HostDrives, WriteClaimOnTheSystemDiskIsRefused) {
  if (!HostHasBlockDevices()) GTEST_SKIP() << "/sys/class/block is empty on this machine";
  struct stat st;
  ASSERT_EQ(::stat("/", &st), 0);
  module.EnumerateSources(&engine, 0);
  CNTDriveLetterDataSource* system = nullptr;
  for (int i = 0; i < engine.GetDataSourceCount(); ++i) {
    auto* s = dynamic_cast<CNTDriveLetterDataSource*>(engine.GetDataSource(i));
    if (s && makedev(s->Drive().identity.major, s->Drive().identity.minor) == st.st_dev) system = s;
  }
  if (!system) GTEST_SKIP() << "the root file system is not on a listed block device";
  events.Clear();
  EXPECT_FALSE(system->AcquireWriteLock());
  EXPECT_EQ(events.LogTexts(4),
            std::vector<std::string>{"Error opening " + system->Drive().devPath + ": 32"});
  EXPECT_FALSE(system->HandleOpen());
}

TEST_F(HostDrives, ReadsAndScansAnImageThroughALoopDevice) {
  std::vector<std::uint8_t> image = zvtest::FakeSystemRoot::FatFloppyImage("LOOPCARD");
  for (std::size_t i = 40 * 512; i < image.size(); ++i)
    image[i] = static_cast<std::uint8_t>(i % 251);
  std::string path =
      (std::filesystem::temp_directory_path() / ("zv-loop-" + std::to_string(::getpid()) + ".img"))
          .string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()),
             static_cast<std::streamsize>(image.size()));
  zvtest::LoopDevice loop(path);
  std::remove(path.c_str());
  if (!loop.Ok()) GTEST_SKIP() << "cannot set up a loop device here: " << loop.Error();

  module.EnumerateSources(&engine, 0);
  CNTDriveLetterDataSource* s = Source(loop.Name());
  if (!s && !plat::ReadDrive(plat::VolumeSystem::Host(), loop.Name())) {
    GTEST_SKIP() << "/sys/class/block does not list " << loop.Name() << " here";
  }
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->IsReady());
  EXPECT_TRUE(s->IsFormatted());
  EXPECT_EQ(s->GetDriveType(), 0);
  EXPECT_EQ(s->GetBlockSize(), 512);
  EXPECT_EQ(s->GetBlockCount(), 2880);

  // The whole medium in runs under one outer claim, as a scan reads it.
  ASSERT_TRUE(s->AcquireReadLock());
  std::vector<std::uint8_t> read(image.size());
  for (std::int64_t block = 0; block < 2880; block += 64) {
    ASSERT_TRUE(s->ReadBlocks(block, 64, read.data() + block * 512)) << block;
  }
  s->ReleaseReadLock();
  EXPECT_TRUE(read == image);
  EXPECT_EQ(events.Of("DSSeek").size(), 2u * 45);

  // A scan of the device finds what the image holds, byte for byte.
  zvtest::ScriptedContentHandler handler(&engine, "CH_QUENNL_TEST_LOOP");
  handler.starts[40] = {true, true, 40 * 512, 40 * 512 + 5000};
  EXPECT_TRUE(engine.Scan(s));
  ASSERT_EQ(events.recoveredBytes.size(), 1u);
  EXPECT_EQ(events.recoveredBytes[0],
            std::string(image.begin() + 40 * 512, image.begin() + 40 * 512 + 5000));

  events.Clear();
  EXPECT_FALSE(s->AcquireWriteLock());
  EXPECT_EQ(events.LogTexts(4),
            std::vector<std::string>{"Error opening /dev/" + loop.Name() + ": 19"});
}

// A drive a scan has given up (SetHeldOnly), and one that failed a read
// lately once its user has asked to cancel (SetHeldAfterFailure), is asked
// nothing more: what it delivered before comes from what is held of it (the
// page cache here), exact, and a stretch it never delivered fails at once,
// without a request and without an error line. Before, each such read went
// to the dead drive again; the second the drive source ignored.
TEST_F(HostDrives, ADriveGivenUpOrCancelledAfterAFailureIsReadFromWhatIsHeld) {
  constexpr std::int64_t kMiB = std::int64_t{1} << 20;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(16 * kMiB));
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4093);
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("zv-dying-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  for (const bool givenUp : {true, false}) {
    SCOPED_TRACE(givenUp ? "given up" : "cancelled after a failure");
    zvtest::FailingDevice device(folder.string(), bytes, {});
    if (!device.Ok()) GTEST_SKIP() << "cannot set up a failing device here: " << device.Error();
    ASSERT_TRUE(device.LetGo());
    module.EnumerateSources(&engine, 0);
    CNTDriveLetterDataSource* s = Source(device.Name());
    if (!s) GTEST_SKIP() << "/sys/class/block does not list " << device.Name() << " here";
    ASSERT_TRUE(s->AcquireReadLock());
    std::vector<std::uint8_t> read(static_cast<std::size_t>(2 * kMiB));
    ASSERT_TRUE(s->ReadBlocks(4 * kMiB / 512, 2 * kMiB / 512, read.data()));
    device.FailFrom(0);  // dead
    std::vector<std::uint8_t> sector(512);
    EXPECT_FALSE(s->ReadBlocks(12 * kMiB / 512, 1, sector.data()));
    const auto failed = std::chrono::steady_clock::now();
    events.Clear();
    // Only the requests for the stretch read below count: other programs
    // (and tests) enumerating drives probe the device's first and last bytes.
    device.CountReadsFrom(3 * kMiB, 11 * kMiB);

    if (givenUp) {
      s->SetHeldOnly(true);
    } else {
      s->SetHeldAfterFailure(true);
    }
    std::vector<std::uint8_t> held(read.size());
    EXPECT_TRUE(s->ReadBlocks(4 * kMiB / 512, 2 * kMiB / 512, held.data()));
    EXPECT_TRUE(held ==
                std::vector<std::uint8_t>(bytes.begin() + 4 * kMiB, bytes.begin() + 6 * kMiB));
    EXPECT_FALSE(s->ReadBlocks(9 * kMiB / 512, 1, sector.data()));
    EXPECT_FALSE(s->ReadBlocks(7 * kMiB / 512, 64, held.data()));
    // After a cancel, a request only where a second had passed since the
    // last one failed (a loaded machine may take that long between these
    // reads).
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - failed).count();
    EXPECT_LE(device.ReadsFromMark(), givenUp ? 0 : static_cast<std::int64_t>(seconds))
        << "the dead drive was asked, " << seconds << " s after its failed read";
    s->SetHeldOnly(false);
    s->ReleaseReadLock();
    // The one read the drive failed keeps its line; the held ones add none.
    for (const std::string& line : events.LogTexts(4))
      EXPECT_NE(line.find("at offset " + std::to_string(12 * kMiB)), std::string::npos) << line;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace ntdrive_test
