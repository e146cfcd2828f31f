// The drive list's rules over configurable sources: the kind filter, the
// enabling table of the five drive actions, the state texts of a line, and
// the rescan gate of long operations.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/zorvanta.h"
#include "gui/config/language.h"
#include "gui/drives/device_monitor.h"
#include "gui/drives/drive_rules.h"
#include "gui/drives/pipe_device_monitor.h"
#include "gui/drivetools/run_progress.h"
#include "gui/drives/rescan_gate.h"
#include "nt_drive_source.h"
#include "tests/support/device_gate.h"
#include "tests/support/fake_drive_source.h"
#include "tests/support/fake_system_root.h"
#include "tests/support/partition_tables.h"

namespace {

using zvtest::FakeDriveSource;

TEST(DriveKindFilter, FixedCdAndFloppyFollowTheirFlagsEveryOtherKindIsListed) {
  for (int kind = -1; kind <= 7; ++kind) {
    for (int bits = 0; bits < 8; ++bits) {
      DriveListFilter filter{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
      bool expected = true;
      if (kind == 0) expected = filter.listHDD;
      if (kind == 1) expected = filter.listCDROM;
      if (kind == 2) expected = filter.listFloppy;
      EXPECT_EQ(IsDriveTypeListed(kind, filter), expected) << "kind " << kind << " bits " << bits;
    }
  }
}

TEST(DriveKindFilter, AFloppyWithItsFlagOffIsNeverListedAnImageAlwaysIs) {
  const DriveListFilter nothing{false, false, false};
  EXPECT_FALSE(IsDriveTypeListed(CDataSource::kFloppy, nothing));
  EXPECT_TRUE(IsDriveTypeListed(CDataSource::kImageFile, nothing));
  EXPECT_TRUE(IsDriveTypeListed(CDataSource::kRemovable, nothing));
}

struct EnablingCase {
  int kind;
  bool ready;
  std::int64_t blockSize;
  std::int64_t blockCount;
  DriveActionStates expected;  // backup, scan, format, wipe, close
};

TEST(DriveActionTable, EveryKindReadyOrNotWithZeroOrSomeBlocks) {
  const EnablingCase cases[] = {
      // A ready fixed disk, floppy or removable drive allows everything but
      // Close File.
      {0, true, 512, 100, {true, true, true, true, false}},
      {2, true, 512, 2880, {true, true, true, true, false}},
      {3, true, 4096, 10, {true, true, true, true, false}},
      // A CD and an "other" drive are never formatted or wiped.
      {1, true, 2048, 300, {true, true, false, false, false}},
      {5, true, 512, 1, {true, true, false, false, false}},
      // An image is scanned and closed, never backed up, formatted or wiped.
      {4, true, 512, 8, {false, true, false, false, true}},
      // Not ready: only an image's Close File stays.
      {0, false, 512, 100, {false, false, false, false, false}},
      {1, false, 2048, 300, {false, false, false, false, false}},
      {2, false, 512, 2880, {false, false, false, false, false}},
      {3, false, 512, 100, {false, false, false, false, false}},
      {4, false, 512, 8, {false, false, false, false, true}},
      {5, false, 512, 1, {false, false, false, false, false}},
      // No blocks: no backup and no scan; format and wipe ask only readiness.
      {0, true, 512, 0, {false, false, true, true, false}},
      {3, true, 512, 0, {false, false, true, true, false}},
      {4, true, 512, 0, {false, false, false, false, true}},
      // No block size: the scan would divide by it; a backup counts blocks.
      {0, true, 0, 100, {true, false, true, true, false}},
      {1, true, 0, 100, {true, false, false, false, false}},
      {4, true, 0, 100, {false, false, false, false, true}},
      // A negative count (a broken source) is no block for the backup.
      {3, true, 512, -1, {false, true, true, true, false}},
  };
  for (const EnablingCase& c : cases) {
    FakeDriveSource source(nullptr, "fake");
    source.driveType = c.kind;
    source.ready = c.ready;
    source.blockSize = c.blockSize;
    source.blockCount = c.blockCount;
    const DriveActionStates got = DriveActionStatesFor(&source);
    EXPECT_EQ(got.backup, c.expected.backup) << c.kind << c.ready << c.blockSize << c.blockCount;
    EXPECT_EQ(got.startScan, c.expected.startScan) << c.kind << c.ready << c.blockSize << c.blockCount;
    EXPECT_EQ(got.format, c.expected.format) << c.kind << c.ready << c.blockSize << c.blockCount;
    EXPECT_EQ(got.wipe, c.expected.wipe) << c.kind << c.ready << c.blockSize << c.blockCount;
    EXPECT_EQ(got.closeFile, c.expected.closeFile) << c.kind << c.ready << c.blockSize << c.blockCount;
  }
}

TEST(DriveActionTable, NoSourceDisablesAllFive) {
  EXPECT_EQ(DriveActionStatesFor(nullptr), DriveActionStates{});
}

TEST(DriveActionTable, ADriveWithoutAccessAllowsNothingThatTouchesTheMedium) {
  FakeDriveSource source(nullptr, "NTDriveLetter_sdb");
  source.driveType = CDataSource::kRemovable;
  source.ready = false;
  source.lastError = kAccessDeniedError;
  EXPECT_EQ(DriveActionStatesFor(&source), DriveActionStates{});
}

CLanguage TestLanguage() {
  CLanguage language;
  language.SetText("Generic.NoMedia", "No media");
  language.SetText("Generic.NoAccess", "No access");
  language.SetText("Generic.NotAnswering", "Not answering");
  language.SetText("Generic.Unformatted", "unformatted");
  language.SetText("Generic.OnePartition", "1 partition");
  language.SetText("Generic.Partitions", "$(COUNT) partitions");
  return language;
}

struct StatusCase {
  bool ready;
  bool formatted;
  int lastError;
  std::int64_t blockSize;
  std::int64_t blockCount;
  const char* expected;
};

TEST(DriveLineStatus, NoMediaNoAccessUnformattedAndSizes) {
  const CLanguage language = TestLanguage();
  const std::string largest = language.FormatSize(std::numeric_limits<std::uint64_t>::max());
  const std::string zero = language.FormatSize(0);
  const std::string floppy = language.FormatSize(1474560);
  const StatusCase cases[] = {
      {false, true, 21, 512, 2880, "[ No media ]"},
      {false, true, 0, 512, 2880, "[ No media ]"},
      {false, false, 5, 0, 0, "[ No access ]"},
      {false, false, 997, 0, 0, "[ Not answering ]"},
      // A ready drive keeps its size while a probe is late.
      {true, true, 997, 512, 2880, nullptr},
      // Error 5 on a ready drive is an old error, not the state.
      {true, true, 5, 512, 2880, nullptr},
      {true, true, 0, 512, 2880, nullptr},
      {true, false, 0, 512, 2880, nullptr},
  };
  for (const StatusCase& c : cases) {
    FakeDriveSource source(nullptr, "fake");
    source.ready = c.ready;
    source.formatted = c.formatted;
    source.lastError = c.lastError;
    source.blockSize = c.blockSize;
    source.blockCount = c.blockCount;
    std::string expected;
    if (c.expected != nullptr) {
      expected = c.expected;
    } else {
      expected = c.formatted ? "[ " + floppy + " ]" : "[ " + floppy + " (unformatted) ]";
    }
    EXPECT_EQ(DriveStatusText(&source, language), expected);
  }
  FakeDriveSource huge(nullptr, "huge");
  huge.blockSize = std::int64_t{1} << 32;
  huge.blockCount = std::int64_t{1} << 40;
  EXPECT_EQ(DriveStatusText(&huge, language), "[ " + largest + " ]");
  huge.blockSize = -512;
  EXPECT_EQ(DriveStatusText(&huge, language), "[ " + zero + " ]");
}

// The drive library's own answers make the line: a drive whose mode refuses
// the user and one whose open is refused (as a device cgroup refuses even
// root) both show "No access", never "No media"; the line is back once the
// drive opens.
// A card of the drive library in a card reader on a fake system root; a
// Refresh waits for the probe of its medium as long as probeWait.
struct LibraryCard {
  explicit LibraryCard(std::chrono::milliseconds probeWait) {
    root.AddDisk(
        {.name = "sdb", .minor = 16, .diskseq = 3, .sizeBytes = 1474560, .removable = true});
    root.WriteImage("sdb", 0, zvtest::FakeSystemRoot::FatFloppyImage("CARD"));
    drive = std::make_unique<CNTDriveLetterDataSource>(&engine, system,
                                                       *plat::ReadDrive(system, "sdb"), probeWait);
  }
  zvtest::FakeSystemRoot root;
  zvtest::ScriptedBlockIo io;
  const plat::VolumeSystem system = root.System(&io);
  ZV::CZorvanta engine;
  std::unique_ptr<CNTDriveLetterDataSource> drive;
};

TEST(DriveLineStatus, AnUnreadableDriveOfTheDriveLibraryShowsNoAccess) {
  const CLanguage language = TestLanguage();
  LibraryCard card(std::chrono::minutes(1));
  zvtest::ScriptedBlockIo& io = card.io;
  CNTDriveLetterDataSource& drive = *card.drive;
  const std::string floppy = "[ " + language.FormatSize(1474560) + " ]";
  struct Refusal {
    int* knob;
    int error;
  };
  for (const Refusal& r : {Refusal{&io.accessErrno, EACCES}, Refusal{&io.openErrno, EPERM},
                           Refusal{&io.openErrno, EACCES}}) {
    SCOPED_TRACE(r.error);
    *r.knob = r.error;
    drive.Refresh();
    EXPECT_EQ(DriveStatusText(&drive, language), "[ No access ]");
    *r.knob = 0;
    drive.Refresh();
    EXPECT_EQ(DriveStatusText(&drive, language), floppy);
  }
}

// A whole disk of the drive library that holds a partition table and no file
// system of its own says how many partitions the table lists; "unformatted"
// is kept for a disk that holds neither. The disks are 256 MiB, as a card's
// whole disk with a FAT32 and a FAT16 partition.
TEST(DriveLineStatus, AWholeDiskWithAPartitionTableShowsItsPartitions) {
  const CLanguage language = TestLanguage();
  constexpr std::int64_t kSectors = 524288;
  const std::string size = language.FormatSize(kSectors * 512);
  const struct {
    const char* what;
    std::vector<std::uint8_t> start;
    std::string expected;
  } cases[] = {
      {"MBR, FAT32 and FAT16",
       zvtest::MbrDisk({{2048, 262144, 0x0C}, {264192, 260096, 0x06}}),
       "[ " + size + " (2 partitions) ]"},
      {"MBR, one partition", zvtest::MbrDisk({{2048, 522240, 0x83}}),
       "[ " + size + " (1 partition) ]"},
      {"GPT, three partitions",
       zvtest::GptDisk(kSectors, {{2048, 100000}, {102048, 100000}, {202048, 300000}}),
       "[ " + size + " (3 partitions) ]"},
      {"neither a table nor a file system", std::vector<std::uint8_t>(4096, 0),
       "[ " + size + " (unformatted) ]"},
      {"a file system", zvtest::FakeSystemRoot::FatFloppyImage("CARD"), "[ " + size + " ]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zvtest::FakeSystemRoot root;
    root.AddDisk({.name = "sdb", .minor = 16, .diskseq = 3, .sizeBytes = kSectors * 512});
    root.WriteImage("sdb", 0, c.start);
    const plat::VolumeSystem system = root.System();
    ZV::CZorvanta engine;
    CNTDriveLetterDataSource drive(&engine, system, *plat::ReadDrive(system, "sdb"),
                                   std::chrono::minutes(1));
    drive.Refresh();
    EXPECT_EQ(DriveStatusText(&drive, language), c.expected);
  }
}

TEST(DriveLineStatus, KindKeys) {
  const char* expected[] = {"Generic.HardDisk",  "Generic.CDROM-DVD",   "Generic.Floppy",
                            "Generic.Removable", "Generic.MountedFile", "Generic.OtherDriveType",
                            "Generic.OtherDriveType"};
  for (int kind = 0; kind <= 6; ++kind) EXPECT_STREQ(DriveKindKey(kind), expected[kind]);
  EXPECT_STREQ(DriveKindKey(-1), "Generic.OtherDriveType");
}

// The rescan gate: flags before, the call, flags after and its answer.
TEST(RescanGate, DeviceNoticesRescanWhenIdleAndAreOwedWhileBusy) {
  bool busy = false, pending = true;
  EXPECT_TRUE(DeviceNoticeRescansNow(true, {&busy, &pending}));
  EXPECT_FALSE(pending);
  busy = true;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(DeviceNoticeRescansNow(true, {&busy, &pending}));
  EXPECT_TRUE(pending);
  bool quietBusy = true, quietPending = false;
  EXPECT_FALSE(DeviceNoticeRescansNow(false, {&quietBusy, &quietPending}));
  EXPECT_FALSE(quietPending);
  bool idle = false;
  EXPECT_FALSE(DeviceNoticeRescansNow(false, {&idle, &quietPending}));
}

TEST(RescanGate, TimerTicksWhileBusyAreOwedInsteadOfRescanning) {
  bool busy = true, pending = false;
  EXPECT_FALSE(TimerTickRescansNow(true, {&busy, &pending}));
  EXPECT_TRUE(pending);
  busy = false;
  pending = false;
  EXPECT_TRUE(TimerTickRescansNow(true, {&busy, &pending}));
  EXPECT_FALSE(TimerTickRescansNow(false, {&busy, &pending}));
  EXPECT_FALSE(pending);
}

struct EndCase {
  LongOperation operation;
  bool stop;
  bool pending;
  bool closeWindow;
  bool rescan;
  bool pendingAfter;
};

TEST(RescanGate, TheEndOfEachLongOperation) {
  const EndCase cases[] = {
      {LongOperation::kScan, false, false, false, false, false},
      {LongOperation::kScan, false, true, false, true, false},
      {LongOperation::kScan, true, true, true, false, true},
      {LongOperation::kBackup, false, true, false, true, false},
      {LongOperation::kBackup, true, true, true, false, true},
      {LongOperation::kBackup, true, false, true, false, false},
      {LongOperation::kWipe, false, true, false, true, false},
      {LongOperation::kWipe, true, true, true, true, false},
      {LongOperation::kWipe, true, false, true, false, false},
  };
  for (const EndCase& c : cases) {
    bool busy = true, pending = c.pending;
    const LongOperationEnd end = DecideLongOperationEnd(c.operation, c.stop, {&busy, &pending});
    const int row = static_cast<int>(&c - cases);
    EXPECT_FALSE(busy) << row;
    EXPECT_EQ(end.closeWindow, c.closeWindow) << row;
    EXPECT_EQ(end.rescan, c.rescan) << row;
    EXPECT_EQ(pending, c.pendingAfter) << row;
  }
}

TEST(DeviceMonitor, NoMonitorIsOneLineAtLevel3AndNothingToWatch) {
  CPipeDeviceEvents events;
  ASSERT_TRUE(events.Ok());
  std::unique_ptr<CDeviceMonitor> first = events.MakeMonitor();
  // The read end is taken: the factory's next monitor is closed.
  const DeviceMonitorFactory previous = SetDeviceMonitorFactory([&] { return events.MakeMonitor(); });
  std::vector<std::pair<int, std::string>> lines;
  auto log = [&](int level, const std::string& text) { lines.emplace_back(level, text); };
  EXPECT_EQ(OpenWatchableDeviceMonitor(log), nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, 3);
  SetDeviceMonitorFactory(previous);
}

TEST(DeviceMonitor, EventsReadTogetherAreOneNoticeWhenOneAddsRemovesOrChanges) {
  EXPECT_FALSE(IsDriveNotice({}));
  EXPECT_FALSE(IsDriveNotice({{"bind", "sdb"}, {"move", "sdb1"}}));
  EXPECT_TRUE(IsDriveNotice({{"bind", "sdb"}, {"change", "sdb"}}));
  EXPECT_TRUE(IsDriveNotice({{"add", "sdc"}}));
  EXPECT_TRUE(IsDriveNotice({{"remove", "sdc1"}}));
}

// A drive of the drive library whose probe does not answer: "Not answering"
// at once, the drive list's poll rule holds for it, and the line's state is
// the medium's once the probe has answered.
TEST(DriveLineStatus, ADriveWhoseProbeHasNotAnsweredShowsNotAnsweringUntilItDoes) {
  const CLanguage language = TestLanguage();
  zvtest::DeviceGate gate;
  LibraryCard card(std::chrono::milliseconds(100));
  card.io.beforeOpen = [&](const std::string&) { gate.Pass(); };
  CNTDriveLetterDataSource& drive = *card.drive;
  EXPECT_FALSE(AwaitsProbe(&drive));
  drive.Refresh();
  ASSERT_TRUE(gate.Holding()) << "Refresh waited for the device";
  EXPECT_EQ(DriveStatusText(&drive, language), "[ Not answering ]");
  EXPECT_TRUE(AwaitsProbe(&drive));
  EXPECT_EQ(DriveActionStatesFor(&drive), DriveActionStates{});
  gate.Release();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (AwaitsProbe(&drive) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    drive.Refresh();
  }
  EXPECT_FALSE(AwaitsProbe(&drive)) << "the probe's answer was not taken within a minute";
  EXPECT_EQ(DriveStatusText(&drive, language), "[ " + language.FormatSize(1474560) + " ]");
  EXPECT_FALSE(AwaitsProbe(nullptr));
}

}  // namespace
