// A drive source's fields, setters and Refresh on a fake system root.
#include <cerrno>
#include <functional>

#include "nt_drive_test_fixture.h"
#include "platform/handles.h"

namespace ntdrive_test {
namespace {

using Sources = DriveFixture;

// Checks a source before any Refresh. The constructor only announces it to the engine (one
// DataSourceAdded event) and takes its name and path from the kernel name. Every measured field
// keeps its starting value, and deleting the source removes it from the engine again.
TEST_F(Sources, NewSourceIsNamedAfterTheKernelNameAndKnowsNothingYet) {
  root.AddDisk({.name = "sdc", .major = 8, .minor = 32, .sizeBytes = 4096});
  CNTDriveLetterDataSource* s = Make("sdc");
  EXPECT_STREQ(s->GetName(), "NTDriveLetter_sdc");
  EXPECT_EQ(engine.FindDataSource("NTDriveLetter_sdc"), s);
  ASSERT_EQ(events.Of("DataSourceAdded").size(), 1u);
  char text[1024];
  s->GetPath(text);
  EXPECT_STREQ(text, "/dev/sdc");
  EXPECT_TRUE(s->GetDisplayName(text));
  EXPECT_STREQ(text, "/dev/sdc");
  EXPECT_EQ(s->GetBlockSize(), 0);
  EXPECT_EQ(s->GetBlockCount(), 0);
  EXPECT_FALSE(s->IsReady());
  EXPECT_FALSE(s->IsFormatted());
  // Before any Refresh the drive type is 5. A later Refresh replaces it with the measured kind, as
  // the setter lines "changed from 5 to 0" show.
  EXPECT_EQ(s->GetDriveType(), 5);
  EXPECT_EQ(s->GetLastErrorCode(), 0);
  EXPECT_FALSE(s->HandleOpen());
  // Describe writes the name, block size, block count, ready, formatted and label in that order.
  // With no label the text ends in "L=" with nothing after it.
  EXPECT_EQ(s->Describe(), "UI=NTDriveLetter_sdc, BS=0, BC=0, R=false, F=false, L=");
  int value = 0;
  EXPECT_FALSE(s->GetIntProp("MinSize", &value));
  EXPECT_FALSE(s->GetIntPropName(0, text));
  delete s;
  EXPECT_EQ(events.Of("DataSourceRemoved").size(), 1u);
  EXPECT_EQ(engine.FindDataSource("NTDriveLetter_sdc"), nullptr);
}

// Each step clears the events, calls one setter and checks both its result and the level-1 lines.
// A setter that changes the value returns true and logs exactly one line with the old and new
// value. A setter that finds the value already held returns false and logs nothing.
TEST_F(Sources, SettersLogOnlyChangesWithOldAndNewValues) {
  root.AddDisk({.name = "sde", .major = 8, .minor = 64, .sizeBytes = 4096});
  CNTDriveLetterDataSource* s = Make("sde");
  struct Step {
    std::function<bool()> call;
    bool changed;
    const char* line;
  } steps[] = {
      {[&] { return s->SetReady(false); }, false, nullptr},
      {[&] { return s->SetReady(true); }, true, "Ready for NTDriveLetter_sde changed from 0 to 1"},
      {[&] { return s->SetLabel(""); }, false, nullptr},
      {[&] { return s->SetLabel("CARD"); }, true,
       "Label for NTDriveLetter_sde changed from '' to 'CARD'"},
      {[&] { return s->SetLabel("card"); }, true,
       "Label for NTDriveLetter_sde changed from 'CARD' to 'card'"},
      {[&] { return s->SetFormatted(true); }, true,
       "Formatted for NTDriveLetter_sde changed from 0 to 1"},
      {[&] { return s->SetDriveType(5); }, false, nullptr},
      {[&] { return s->SetDriveType(0); }, true,
       "DriveType for NTDriveLetter_sde changed from 5 to 0"},
      {[&] { return s->SetBlockSize(512); }, true,
       "Block Size for NTDriveLetter_sde changed from 0 to 512"},
      {[&] { return s->SetBlockCount(int64_t{1} << 40); }, true,
       "Block Count for NTDriveLetter_sde changed from 0 to 1099511627776"},
      {[&] { return s->SetBlockCount(int64_t{1} << 40); }, false, nullptr},
  };
  // The label compare is case-sensitive: "CARD" to "card" counts as a change and is logged.
  for (const Step& step : steps) {
    events.Clear();
    EXPECT_EQ(step.call(), step.changed);
    std::vector<std::string> expected;
    if (step.line) expected.push_back(step.line);
    // Lines(1) keeps only level-1 lines of the DS_NTDRIVE category. An empty expected list
    // therefore means no setter line at all.
    EXPECT_EQ(Lines(1), expected);
  }
  // The description writes the flags as words, the setters as digits.
  EXPECT_EQ(s->Describe(),
            "UI=NTDriveLetter_sde, BS=512, BC=1099511627776, R=true, F=true, L=card");
  // Once a label is set, the display name becomes the path, a space and the label: "/dev/sde
  // card".
  char text[1024];
  s->GetDisplayName(text);
  EXPECT_STREQ(text, "/dev/sde card");
  // The setters only log. Telling the engine of a change (DataSourceChanged) belongs to Refresh,
  // so calling setters directly raises no event.
  EXPECT_TRUE(events.Of("DataSourceChanged").empty());
}

// Each case builds one fake device, makes a source, refreshes once and compares kind, readiness,
// format, block size, block count and label. The block count is the size over the block size, e.g.
// 1474560 / 512 = 2880 for the FAT image.
TEST_F(Sources, RefreshMeasuresEachKindOfDrive) {
  std::vector<std::uint8_t> fat = zvtest::FakeSystemRoot::FatFloppyImage("CARD");
  struct Case {
    const char* what;
    std::function<void()> setup;
    const char* name;
    int kind;
    bool ready, formatted;
    std::int64_t blockSize, blockCount;
    const char* label;
  } cases[] = {
      {"formatted fixed disk",
       [&] {
         // A disk holding the FAT image made with label "CARD" is expected to read as formatted,
         // with that label.
         root.AddDisk({.name = "sda", .minor = 0, .diskseq = 1, .sizeBytes = 1474560});
         root.WriteImage("sda", 0, fat);
       },
       "sda", 0, true, true, 512, 2880, "CARD"},
      {"blank fixed disk", [&] { root.AddDisk({.name = "sda", .sizeBytes = 8192}); }, "sda", 0,
       true, false, 512, 16, ""},
      {"partition",
       [&] {
         // The partition sda1 sits inside a 1 MiB disk sda. sda1 gets the FAT image and also a
         // udev ID_FS_LABEL, and the expected label is the udev one, "UDEVNAME", not "CARD" from
         // the image.
         root.AddDisk({.name = "sda", .diskseq = 1, .sizeBytes = 1 << 20});
         root.AddPartition("sda", {.name = "sda1", .minor = 1, .sizeBytes = 1474560}, 1, 2048);
         root.WriteImage("sda1", 0, fat);
         root.SetUdevProperty("sda1", "ID_FS_LABEL", "UDEVNAME");
       },
       "sda1", 0, true, true, 512, 2880, "UDEVNAME"},
      {"floppy with a disk",
       [&] {
         root.AddDisk({.name = "fd0", .major = 2, .sizeBytes = 1474560});
         root.WriteImage("fd0", 0, fat);
       },
       "fd0", 2, true, true, 512, 2880, "CARD"},
      {"floppy of another format",
       [&] { root.AddDisk({.name = "fd0", .major = 2, .sizeBytes = 512 * 1000}); }, "fd0", 2, true,
       false, 512, 1000, ""},
      {"floppy drive without a disk",
       [&] { root.AddDisk({.name = "fd0", .major = 2, .sizeBytes = 0}); }, "fd0", 3, false, false,
       0, 0, ""},
      {"CD-ROM with a disc",
       [&] {
         // A logical block size of 2048 turns 2048 * 300 bytes into 300 blocks. No image is
         // written, yet this case expects the disc to count as formatted.
         root.AddDisk({.name = "sr0",
                       .major = 11,
                       .sizeBytes = 2048 * 300,
                       .removable = true,
                       .logicalBlockSize = 2048});
       },
       "sr0", 1, true, true, 2048, 300, ""},
      {"CD-ROM without a disc",
       [&] {
         root.AddDisk({.name = "sr0",
                       .major = 11,
                       .sizeBytes = 0,
                       .removable = true,
                       .logicalBlockSize = 2048});
       },
       "sr0", 1, false, false, 0, 0, ""},
      {"CD-ROM reporting one sector",
       [&] {
         // A medium of exactly one 2048-byte sector is expected to read as no disc: not ready,
         // with block size and count 0.
         root.AddDisk({.name = "sr0",
                       .major = 11,
                       .sizeBytes = 2048,
                       .removable = true,
                       .logicalBlockSize = 2048});
       },
       "sr0", 1, false, false, 0, 0, ""},
      {"card reader with a card",
       [&] {
         // 65536 bytes in 512-byte blocks give 128 blocks. Without an image the card is ready but
         // not formatted.
         root.AddDisk({.name = "mmcblk0", .major = 179, .sizeBytes = 65536, .removable = true});
       },
       "mmcblk0", 3, true, false, 512, 128, ""},
      {"card reader without a card",
       [&] { root.AddDisk({.name = "sdb", .minor = 16, .sizeBytes = 0, .removable = true}); },
       "sdb", 3, false, false, 0, 0, ""},
      {"listed but no node",
       [&] {
         // The kernel lists sdf but it has no device node. The drive is not ready with size 0, yet
         // the udev label is still reported.
         root.AddDisk({.name = "sdf", .minor = 80, .sizeBytes = 4096, .withNode = false});
         root.SetUdevProperty("sdf", "ID_FS_LABEL", "STILL");
       },
       "sdf", 0, false, false, 0, 0, "STILL"},
  };
  // Each case deletes its source, then removes both its own device and sda, since the fixed-disk
  // and partition cases add sda. This way the next case can reuse the same kernel name on a clean
  // root.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.setup();
    CNTDriveLetterDataSource* s = Make(c.name);
    s->Refresh();
    EXPECT_EQ(s->GetDriveType(), c.kind);
    EXPECT_EQ(s->IsReady(), c.ready);
    EXPECT_EQ(s->IsFormatted(), c.formatted);
    EXPECT_EQ(s->GetBlockSize(), c.blockSize);
    EXPECT_EQ(s->GetBlockCount(), c.blockCount);
    EXPECT_EQ(s->Describe().substr(s->Describe().rfind("L=") + 2), c.label);
    // A Refresh must leave no handle open and no claim counted.
    EXPECT_FALSE(s->HandleOpen());
    EXPECT_EQ(s->ReadLockCount, 0);
    delete s;
    root.Remove(c.name);
    root.Remove("sda");
  }
}

// The first Refresh logs five query lines, then one setter line per changed field, and finally one
// "Changed:" line with the new description. The engine is told once for all of them.
TEST_F(Sources, FirstRefreshOfAFixedDiskLogsQueriesThenEachChangeOnce) {
  root.AddDisk({.name = "sda", .minor = 0, .diskseq = 1, .sizeBytes = 1474560});
  root.WriteImage("sda", 0, zvtest::FakeSystemRoot::FatFloppyImage("CARD"));
  CNTDriveLetterDataSource* s = Make("sda");
  events.Clear();
  s->Refresh();
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "NTDriveLetter_sda WXP",
                         "NTDriveLetter_sda DriveType: HDD",
                         "NTDriveLetter_sda DGPI success: SO=0 PL=1474560 HS=0 PN=0 PT=0 BI=0 "
                         "RECP=1 REWP=0",
                         "NTDriveLetter_sda DGDG success: Cyl=0 MT=12 TPC=255 SPT=63 BPS=512",
                         "NTDriveLetter_sda GDFS success: SPC=1 BPS=512 NOFC=0 TNOC=0 FS=vfat",
                         "Ready for NTDriveLetter_sda changed from 0 to 1",
                         "DriveType for NTDriveLetter_sda changed from 5 to 0",
                         "Formatted for NTDriveLetter_sda changed from 0 to 1",
                         "Label for NTDriveLetter_sda changed from '' to 'CARD'",
                         "Block Size for NTDriveLetter_sda changed from 0 to 512",
                         "Block Count for NTDriveLetter_sda changed from 0 to 2880",
                         "Changed: UI=NTDriveLetter_sda, BS=512, BC=2880, R=true, F=true, L=CARD",
                     }));
  EXPECT_EQ(events.Of("DataSourceChanged").size(), 1u);

  // Nothing changed: the queries again, no setter line, nobody told.
  events.Clear();
  s->Refresh();
  // A second Refresh with nothing changed logs only the five query lines again and raises no
  // event.
  EXPECT_EQ(Lines().size(), 5u);
  EXPECT_TRUE(events.Of("DataSourceChanged").empty());

  // The medium goes: one change notice for everything at once.
  root.SetMedium("sda", 0);
  events.Clear();
  s->Refresh();
  std::vector<std::string> lines = Lines();
  EXPECT_EQ(lines.back(), "Changed: UI=NTDriveLetter_sda, BS=0, BC=0, R=false, F=false, L=");
  EXPECT_EQ(lines[2], "NTDriveLetter_sda DGPI failure: GLE=21");
  EXPECT_EQ(lines[3], "NTDriveLetter_sda DGDG failure: GLE=21");
  EXPECT_EQ(events.Of("DataSourceChanged").size(), 1u);
  EXPECT_EQ(s->GetDriveType(), 0);
}

// The same name now belongs to a device with disk sequence 8 instead of 7, so it is not the drive
// this source was made for. Refresh marks it not ready, puts the type back to 5 and logs a level-4
// open error. Reads on this source then fail.
TEST_F(Sources, AnotherDeviceUnderTheNameIsNotThisDrive) {
  root.AddDisk({.name = "sdb", .minor = 16, .diskseq = 7, .sizeBytes = 8192, .removable = true});
  CNTDriveLetterDataSource* s = Make("sdb");
  s->Refresh();
  ASSERT_TRUE(s->IsReady());
  root.AddDisk({.name = "sdb", .minor = 16, .diskseq = 8, .sizeBytes = 8192, .removable = true});
  events.Clear();
  s->Refresh();
  EXPECT_FALSE(s->IsReady());
  EXPECT_EQ(s->GetDriveType(), 5);
  EXPECT_EQ(Lines(4), (std::vector<std::string>{"Error opening /dev/sdb: 21"}));
  std::vector<std::uint8_t> block(512);
  EXPECT_FALSE(s->ReadBlocks(0, 1, block.data()));
}

// GetIcon chooses a theme icon from the measured kind ("drive-optical" for sr0), and the caller
// destroys it. Once the device is gone, GetIcon fails and sets the icon to null.
TEST_F(Sources, IconFollowsTheKindAndNeedsTheDevice) {
  root.AddDisk(
      {.name = "sr0", .major = 11, .sizeBytes = 4096, .removable = true, .logicalBlockSize = 2048});
  CNTDriveLetterDataSource* s = Make("sr0");
  s->Refresh();
  HICON icon = nullptr;
  ASSERT_TRUE(s->GetIcon(&icon));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->themeName, "drive-optical");
  plat::DestroyIcon(icon);
  root.Remove("sr0");
  EXPECT_FALSE(s->GetIcon(&icon));
  EXPECT_EQ(icon, nullptr);
}

// The node's mode refuses the user (root reads every node, so the refusal
// is injected): the drive is not ready with error 5, its node is never
// opened, and one line per change names the device and the remedy.
TEST_F(Sources, ADeviceTheUserMayNotReadIsNotReadyWithError5AndOneLine) {
  root.AddDisk({.name = "sdb", .minor = 16, .diskseq = 3, .sizeBytes = 1474560, .removable = true});
  root.WriteImage("sdb", 0, zvtest::FakeSystemRoot::FatFloppyImage("CARD"));
  CNTDriveLetterDataSource* s = Make("sdb");
  s->Refresh();
  ASSERT_TRUE(s->IsReady());

  // accessErrno makes the mode check refuse the user, which root's own reads could not show.
  io.accessErrno = EACCES;
  events.Clear();
  s->Refresh();
  EXPECT_FALSE(s->IsReady());
  EXPECT_EQ(s->GetLastErrorCode(), 5);
  // The kind stays removable even though the device cannot be read.
  EXPECT_EQ(s->GetDriveType(), CDataSource::kRemovable);
  EXPECT_FALSE(s->HandleOpen());
  std::vector<std::string> notices = Lines(3);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("/dev/sdb"), std::string::npos);
  EXPECT_NE(notices[0].find("group disk"), std::string::npos);
  // No level-4 "Error opening" line appears: the node is never opened while the mode refuses the
  // user.
  EXPECT_TRUE(Lines(4).empty());
  EXPECT_EQ(events.Of("DataSourceChanged").size(), 1u);
  std::vector<std::uint8_t> block(512);
  EXPECT_FALSE(s->ReadBlocks(0, 1, block.data()));

  // Still refused: no second line, nobody told.
  events.Clear();
  // A refusal that is already known logs no second notice and tells nobody, because only a change
  // into "denied" is logged.
  s->Refresh();
  EXPECT_TRUE(Lines(3).empty());
  EXPECT_TRUE(events.Of("DataSourceChanged").empty());
  EXPECT_EQ(s->GetLastErrorCode(), 5);

  // Access granted again (the user joined the group): ready, the error gone.
  io.accessErrno = 0;
  events.Clear();
  s->Refresh();
  EXPECT_TRUE(s->IsReady());
  EXPECT_EQ(s->GetLastErrorCode(), 0);
  EXPECT_EQ(events.Of("DataSourceChanged").size(), 1u);
}

// The drive has no medium, so readiness and size stay the same. The change of access alone still
// raises one DataSourceChanged and sets error code 5.
TEST_F(Sources, ADriveWithoutMediumThatBecomesUnreadableIsReportedAsChanged) {
  root.AddDisk({.name = "sdc", .minor = 32, .diskseq = 4, .sizeBytes = 0, .removable = true});
  CNTDriveLetterDataSource* s = Make("sdc");
  s->Refresh();
  ASSERT_FALSE(s->IsReady());
  io.accessErrno = EACCES;
  events.Clear();
  s->Refresh();
  EXPECT_EQ(s->GetLastErrorCode(), 5);
  EXPECT_EQ(events.Of("DataSourceChanged").size(), 1u);
}

// The mode lets the user read the node but the open is refused anyway (a
// device cgroup, a security module or a container refuses even root): the
// drive is listed exactly as one whose mode refuses the user, and a refresh
// that finds the same refusal changes nothing.
TEST_F(Sources, ADeviceWhoseOpenIsRefusedIsNotAccessibleUntilItOpens) {
  struct Case {
    int refusal;
    const char* name;
    std::uint32_t minor;
  };
  // Both refusals of the open, EPERM and EACCES, run on separate devices and are expected to
  // behave the same.
  for (const Case& c : {Case{EPERM, "sdd", 48}, Case{EACCES, "sde", 64}}) {
    SCOPED_TRACE(c.name);
    root.AddDisk({.name = c.name,
                  .minor = c.minor,
                  .diskseq = 5 + c.minor,
                  .sizeBytes = 1474560,
                  .removable = true});
    root.WriteImage(c.name, 0, zvtest::FakeSystemRoot::FatFloppyImage("CARD"));
    CNTDriveLetterDataSource* s = Make(c.name);
    io.openErrno = c.refusal;
    events.Clear();
    s->Refresh();
    EXPECT_FALSE(s->IsReady());
    EXPECT_TRUE(s->AccessDenied());
    EXPECT_EQ(s->GetLastErrorCode(), 5);
    EXPECT_EQ(s->GetDriveType(), CDataSource::kRemovable);
    EXPECT_FALSE(s->HandleOpen());
    std::vector<std::string> notices = Lines(3);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find(std::string("/dev/") + c.name), std::string::npos);
    // Here the open was attempted, so besides the level-3 notice there is one level-4 "Error
    // opening" line with code 5.
    EXPECT_EQ(Lines(4),
              std::vector<std::string>{std::string("Error opening /dev/") + c.name + ": 5"});

    // Still refused: no line, nobody told.
    events.Clear();
    s->Refresh();
    EXPECT_TRUE(Lines(3).empty());
    // On the next Refresh the known refusal is not logged again as an open error, because
    // OpenHandle skips an access refusal already known.
    EXPECT_TRUE(Lines(4).empty());
    EXPECT_TRUE(events.Of("DataSourceChanged").empty());
    EXPECT_EQ(s->GetLastErrorCode(), 5);

    // The open succeeds again: ready, the error gone, told once.
    io.openErrno = 0;
    events.Clear();
    s->Refresh();
    EXPECT_TRUE(s->IsReady());
    EXPECT_FALSE(s->AccessDenied());
    EXPECT_EQ(s->GetLastErrorCode(), 0);
    EXPECT_EQ(events.Of("DataSourceChanged").size(), 1u);
    // A further Refresh after the recovery changes nothing and raises no event.
    events.Clear();
    s->Refresh();
    EXPECT_TRUE(events.Of("DataSourceChanged").empty());
  }
}

// Another refusal of the open (no such device) is no medium, not no access.
TEST_F(Sources, ADeviceWhoseOpenFailsOtherwiseHasNoMedium) {
  root.AddDisk({.name = "sdd", .minor = 48, .diskseq = 5, .sizeBytes = 1474560, .removable = true});
  CNTDriveLetterDataSource* s = Make("sdd");
  // ENXIO makes the open fail for a reason other than access. The drive is not ready, AccessDenied
  // stays false and the error code is not 5.
  io.openErrno = ENXIO;
  s->Refresh();
  EXPECT_FALSE(s->IsReady());
  EXPECT_FALSE(s->AccessDenied());
  EXPECT_NE(s->GetLastErrorCode(), 5);
}

}  // namespace
}  // namespace ntdrive_test
