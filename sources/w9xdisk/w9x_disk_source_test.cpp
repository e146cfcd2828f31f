// The disk source's fields, Refresh, device parameters and the module's
// enumeration on the emulated Windows 9x machine.
#include "platform/last_error.h"
#include "platform/platform_id.h"
#include "plugin/text_buffer.h"
#include "tests/support/fake_plugins.h"
#include "w9x_disk_test_fixture.h"

namespace w9xdisk_test {
namespace {

using DiskSource = DiskFixture;

// The constructor alone registers the source, sends one DataSourceAdded and logs nothing. Geometry
// stays zero and the kind stays kOther until the first Refresh. The test pins each argument of the
// single device open, then checks that deleting unregisters the source and closes the handle.
TEST_F(DiskSource, ANewSourceOpensTheDeviceAndAnnouncesItself) {
  auto* source = new C9XDiskDataSource(&engine, 'E');
  EXPECT_STREQ(source->GetName(), "E_9XDisk");
  EXPECT_EQ(engine.FindDataSource("E_9XDisk"), source);
  ASSERT_EQ(events.Of("DataSourceAdded").size(), 1u);
  char text[kTextBufferSize];
  source->GetPath(text);
  EXPECT_STREQ(text, "E:\\");
  EXPECT_TRUE(source->GetDisplayName(text));
  EXPECT_STREQ(text, "E:\\");
  EXPECT_EQ(source->GetBlockSize(), 0);
  EXPECT_EQ(source->GetBlockCount(), 0);
  EXPECT_FALSE(source->IsReady());
  EXPECT_FALSE(source->IsFormatted());
  EXPECT_EQ(source->GetDriveType(), CDataSource::kOther);
  EXPECT_EQ(source->GetLastErrorCode(), 0);
  // The description is the name, then block size, block count, ready, formatted and label, in that
  // order.
  EXPECT_EQ(source->Describe(), "UI=E_9XDisk, BS=0, BC=0, R=false, F=false, L=");
  ASSERT_EQ(emulator.opens.size(), 1u);
  EXPECT_EQ(emulator.opens[0].name, "\\\\.\\VWIN32");
  EXPECT_EQ(emulator.opens[0].access, 0x80000000u);
  EXPECT_EQ(emulator.opens[0].share, 3u);
  EXPECT_EQ(emulator.opens[0].disposition, 3u);
  EXPECT_EQ(emulator.opens[0].flags, 0x04000000u);
  EXPECT_TRUE(source->HasDevice());
  delete source;
  EXPECT_EQ(engine.FindDataSource("E_9XDisk"), nullptr);
  EXPECT_EQ(emulator.OpenHandleCount(), 0);
  EXPECT_TRUE(Texts().empty());
}

// What Refresh makes of drive C as the emulator describes it.
TEST_F(DiskSource, RefreshReadsTheDrive) {
  // Each row changes one field of a default drive C that has a 64-sector image and the label
  // "SYSTEM", then gives what Refresh should report. The kind column holds CDataSource kind
  // numbers, and 5 is kOther, the kind a new source starts with.
  struct Case {
    const char* what;
    std::function<void(w9x::EmulatedDrive&)> setUp;
    bool ready, formatted;
    int kind;
    std::int64_t blockSize, blockCount;
    const char* label;
  } cases[] = {
      {"fixed disk", [](w9x::EmulatedDrive&) {}, true, true, 0, 512, 64, "SYSTEM"},
      {"removable", [](w9x::EmulatedDrive& d) { d.type = w9x::kDriveRemovable; }, true, true, 3,
       512, 64, "SYSTEM"},
      {"RAM disk", [](w9x::EmulatedDrive& d) { d.type = w9x::kDriveRamDisk; }, true, true, 5, 512,
       64, "SYSTEM"},
      {"no medium", [](w9x::EmulatedDrive& d) { d.mediumPresent = false; }, false, false, 0, 0, 0,
       ""},
      {"unformatted", [](w9x::EmulatedDrive& d) { d.formatted = false; }, true, false, 0, 512, 64,
       ""},
      {"label unreadable", [](w9x::EmulatedDrive& d) { d.labelReadable = false; }, true, true, 0,
       512, 64, ""},
      {"32-bit sector count", [](w9x::EmulatedDrive& d) { d.sectorCount = 0x10000; }, true, true,
       0, 512, 0x10000, "SYSTEM"},
      {"2048-byte sectors", [](w9x::EmulatedDrive& d) { d.bytesPerSector = 2048; }, true, true, 0,
       2048, 16, "SYSTEM"},
      {"no sector size", [](w9x::EmulatedDrive& d) { d.bytesPerSector = 0; }, false, false, 0, 0,
       0, ""},
      {"no sectors", [](w9x::EmulatedDrive& d) { d.imagePath.clear(); }, false, false, 0, 0, 0,
       ""},
  };
  // The source is a local, so it unregisters at the end of each iteration. The fixture's
  // destructor never sees it, and the next case can reuse the name C_9XDisk.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    w9x::EmulatedDrive drive;
    drive.imagePath = image.Path();
    drive.label = "SYSTEM";
    c.setUp(drive);
    emulator.SetDrive('C', drive);
    C9XDiskDataSource source(&engine, 'C');
    source.Refresh();
    EXPECT_EQ(source.IsReady(), c.ready);
    EXPECT_EQ(source.IsFormatted(), c.formatted);
    EXPECT_EQ(source.GetDriveType(), c.kind);
    EXPECT_EQ(source.GetBlockSize(), c.blockSize);
    // The block count follows the image size divided by the sector size. In the "2048-byte
    // sectors" row, 64 times 512 bytes is 32768 bytes, and 32768 / 2048 = 16 blocks.
    EXPECT_EQ(source.GetBlockCount(), c.blockCount);
    char name[kTextBufferSize];
    source.GetDisplayName(name);
    // A label is appended after a space only when it is non-empty. Otherwise the display name is
    // the bare root path.
    EXPECT_EQ(std::string(name), *c.label ? std::string("C:\\ ") + c.label : "C:\\");
    // Refresh takes no lock.
    EXPECT_TRUE(emulator.lockEvents.empty());
  }
}

// The parameter block holds a 16-bit and a 32-bit total-sector field. Writing 999999 into the
// 32-bit field changes nothing while the 16-bit count of 64 is set. A count of 70000 does not fit
// in 16 bits, and the reported count becomes 70000.
TEST_F(DiskSource, SixteenBitCountWinsOverTheThirtyTwoBitField) {
  emulator.editParams = [](std::uint8_t* block) {
    w9x::PutU32LE(block + w9x::kParamTotalSectors32, 999999);
  };
  C9XDiskDataSource source(&engine, 'C');
  source.Refresh();
  EXPECT_EQ(source.GetBlockCount(), 64);
  emulator.editParams = nullptr;
  emulator.Drive('C').sectorCount = 70000;
  source.Refresh();
  EXPECT_EQ(source.GetBlockCount(), 70000);
}

// The last argument of GetDeviceParams shows up as the call's specialFunctions, 1 for true and 0
// for false. The test pins the registers of the first call, including the carry flag set before
// the call.
TEST_F(DiskSource, DeviceParametersAskForTheMediumInTheDrive) {
  w9x::DeviceHandle device = w9x::CreateFileA(w9x::kVwin32DeviceName, w9x::kGenericRead, 3, 3, 0);
  std::uint8_t block[w9x::kDeviceParamsSize];
  ASSERT_TRUE(C9XDiskDataSource::GetDeviceParams(device, 'C', block, true));
  EXPECT_EQ(w9x::GetU16LE(block + w9x::kParamBytesPerSector), 512u);
  ASSERT_TRUE(C9XDiskDataSource::GetDeviceParams(device, 'C', block, false));
  auto calls = Calls(w9x::kVwin32DosIoctl);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].in.eax, 0x440Du);
  EXPECT_EQ(calls[0].in.ebx, 3u);
  EXPECT_EQ(calls[0].in.ecx, 0x0860u);
  EXPECT_EQ(calls[0].in.esi, 0u);
  EXPECT_EQ(calls[0].in.edi, 0u);
  EXPECT_EQ(calls[0].in.flags, 1u) << "carry set beforehand";
  EXPECT_EQ(calls[0].specialFunctions, 1u);
  EXPECT_EQ(calls[1].specialFunctions, 0u);
  // A zero handle makes GetDeviceParams return false.
  EXPECT_FALSE(C9XDiskDataSource::GetDeviceParams(0, 'C', block, true));

  // A function that fails leaves whatever it wrote unused: not ready.
  C9XDiskDataSource source(&engine, 'C');
  source.Refresh();
  ASSERT_TRUE(source.IsReady());
  // Two failures are injected: one where the call returns with carry set and code 21, and one
  // where the call itself fails with 31. Both make GetDeviceParams false, and both make Refresh
  // drop the source to not ready with block size 0.
  for (w9x::Failure failure : {w9x::Failure::Carry(21), w9x::Failure::CallFails(31)}) {
    emulator.inject = [&](const w9x::DeviceCall&) { return failure; };
    EXPECT_FALSE(C9XDiskDataSource::GetDeviceParams(device, 'C', block, true));
    source.Refresh();
    EXPECT_FALSE(source.IsReady());
    EXPECT_EQ(source.GetBlockSize(), 0);
  }
  w9x::CloseHandle(device);
}

// With no VWIN32 handle, Refresh still learns the drive type, so the kind becomes kFixed. That
// kind change alone produces the "Changed" line. The read lock fails with a logged reason,
// UnlockVolume logs nothing, and no device call is ever made.
TEST_F(DiskSource, WithoutTheDeviceTheSourceLivesButIsNeverReady) {
  emulator.failVwin32Open = true;
  C9XDiskDataSource source(&engine, 'C');
  EXPECT_FALSE(source.HasDevice());
  source.Refresh();
  EXPECT_FALSE(source.IsReady());
  EXPECT_EQ(source.GetDriveType(), CDataSource::kFixed);
  EXPECT_FALSE(source.AcquireReadLock());
  source.UnlockVolume();
  EXPECT_EQ(Texts(), (Lines{"Changed: UI=C_9XDisk, BS=0, BC=0, R=false, F=false, L=",
                            "Can't obtain level 0 lock of C_9XDisk - Handle is 0"}));
  EXPECT_TRUE(emulator.calls.empty());
}

TEST_F(DiskSource, RefreshReportsOnlyChanges) {
  w9x::EmulatedDrive& drive = emulator.Drive('C');
  drive.type = w9x::kDriveRemovable;
  C9XDiskDataSource source(&engine, 'C');
  // Clearing here drops the constructor's DataSourceAdded, so only what Refresh reports is
  // counted.
  events.Clear();
  source.Refresh();
  EXPECT_EQ(Texts(), Lines{"Changed: UI=C_9XDisk, BS=512, BC=64, R=true, F=true, L=SYSTEM"});
  EXPECT_EQ(events.Of("DataSourceChanged").size(), 1u);

  events.Clear();
  // Nothing differs from the last Refresh, so there is neither a log line nor an event.
  source.Refresh();
  EXPECT_TRUE(events.events.empty());

  // The medium goes: one change, the kind stays removable.
  drive.mediumPresent = false;
  // Every geometry field returns to zero, but the kind learned earlier is kept.
  source.Refresh();
  EXPECT_EQ(Texts(), Lines{"Changed: UI=C_9XDisk, BS=0, BC=0, R=false, F=false, L="});
  EXPECT_EQ(source.GetDriveType(), CDataSource::kRemovable);
  // Another medium comes.
  w9x::ScratchImage card(w9x::PatternBytes(32 * 1024));
  drive.mediumPresent = true;
  drive.imagePath = card.Path();
  drive.bytesPerSector = 1024;
  drive.label = "CARD";
  events.Clear();
  source.Refresh();
  EXPECT_EQ(Texts(), Lines{"Changed: UI=C_9XDisk, BS=1024, BC=32, R=true, F=true, L=CARD"});
  EXPECT_EQ(events.Of("DataSourceChanged").size(), 1u);

  // A drive that is not ready: the first Refresh changes only the kind, which
  // the description does not show.
  emulator.SetDrive('A', {.type = w9x::kDriveRemovable, .mediumPresent = false});
  C9XDiskDataSource floppy(&engine, 'A');
  events.Clear();
  floppy.Refresh();
  EXPECT_EQ(Texts(), Lines{"Changed: UI=A_9XDisk, BS=0, BC=0, R=false, F=false, L="});
  EXPECT_EQ(floppy.GetDriveType(), CDataSource::kRemovable);
}

// A present fixed drive gets the "drive-harddisk" icon, which the caller must destroy. Once the
// letter is removed, GetIcon returns false and leaves the icon null.
TEST_F(DiskSource, IconOfTheDriveOrNone) {
  C9XDiskDataSource source(&engine, 'C');
  HICON icon = nullptr;
  ASSERT_TRUE(source.GetIcon(&icon));
  EXPECT_EQ(icon->themeName, "drive-harddisk");
  plat::DestroyIcon(icon);
  emulator.RemoveDrive('C');
  EXPECT_FALSE(source.GetIcon(&icon));
  EXPECT_EQ(icon, nullptr);
}

using DiskModule = DiskFixture;

// Once the emulator is uninstalled, the module reports itself unsupported, and enumeration creates
// no source and sends no event.
TEST_F(DiskModule, NameAndPlatform) {
  EXPECT_STREQ(module.GetName(), "DS_QUENNL_9XD");
  EXPECT_TRUE(module.IsSupported());
  emulator.Uninstall();
  EXPECT_FALSE(module.IsSupported());
  module.EnumerateSources(&engine, 0);
  EXPECT_EQ(engine.GetDataSourceCount(), 0);
  EXPECT_TRUE(events.events.empty());
}

// Enumeration keeps removable, fixed, RAM-disk and unknown drives (A, C, G, I). It skips the
// CD-ROM, remote and absent letters (D, F, H). Each new source is logged as "Added", then
// refreshed, and that Refresh logs "Changed" only when something differs. A's line comes only from
// its kind changing to removable. G shows no label because none was set.
TEST_F(DiskModule, EnumerationTakesDiskDrivesOnly) {
  emulator.SetDrive('A', {.type = w9x::kDriveRemovable, .mediumPresent = false});
  emulator.SetDrive('D', {.type = w9x::kDriveCdRom, .mediumPresent = false});
  emulator.SetDrive('F', {.type = w9x::kDriveRemote});
  emulator.SetDrive('G', {.type = w9x::kDriveRamDisk, .imagePath = image.Path()});
  emulator.SetDrive('H', {.type = w9x::kDriveFixed, .present = false});
  emulator.SetDrive('I', {.type = w9x::kDriveUnknown, .mediumPresent = false});
  module.EnumerateSources(&engine, 0);
  EXPECT_EQ(Texts(), (Lines{
                         "Added: UI=A_9XDisk, BS=0, BC=0, R=false, F=false, L=",
                         "Changed: UI=A_9XDisk, BS=0, BC=0, R=false, F=false, L=",
                         "Added: UI=C_9XDisk, BS=0, BC=0, R=false, F=false, L=",
                         "Changed: UI=C_9XDisk, BS=512, BC=64, R=true, F=true, L=SYSTEM",
                         "Added: UI=G_9XDisk, BS=0, BC=0, R=false, F=false, L=",
                         "Changed: UI=G_9XDisk, BS=512, BC=64, R=true, F=true, L=",
                         // Kind 5 from the start, not ready: nothing changes.
                         "Added: UI=I_9XDisk, BS=0, BC=0, R=false, F=false, L=",
                     }));
  EXPECT_EQ(engine.GetDataSourceCount(), 4);
  EXPECT_EQ(Source('A')->GetDriveType(), CDataSource::kRemovable);
  EXPECT_EQ(Source('G')->GetDriveType(), CDataSource::kOther);

  // Nothing changed: every source is refreshed, nothing is logged.
  events.Clear();
  // The second pass refreshes the four existing sources and creates none. With nothing changed,
  // nothing is logged.
  module.EnumerateSources(&engine, 0);
  EXPECT_TRUE(Texts().empty());

  // A medium arrives in A; C leaves the mask; G becomes a CD-ROM drive.
  w9x::ScratchImage floppy(w9x::PatternBytes(2880 * 512));
  emulator.Drive('A').mediumPresent = true;
  emulator.Drive('A').imagePath = floppy.Path();
  emulator.Drive('A').label = "DISK1";
  emulator.Drive('C').present = false;
  emulator.Drive('G').type = w9x::kDriveCdRom;
  module.EnumerateSources(&engine, 0);
  // A source is deleted when its letter leaves the mask, as C does, or stops being a disk drive,
  // as G does by becoming a CD-ROM. Each "Deleted" line carries the last description of the
  // source.
  EXPECT_EQ(Texts(), (Lines{
                         "Changed: UI=A_9XDisk, BS=512, BC=2880, R=true, F=true, L=DISK1",
                         "Deleted: UI=C_9XDisk, BS=512, BC=64, R=true, F=true, L=SYSTEM",
                         "Deleted: UI=G_9XDisk, BS=512, BC=64, R=true, F=true, L=",
                     }));
  EXPECT_EQ(Source('C'), nullptr);
  EXPECT_EQ(Source('G'), nullptr);
  EXPECT_EQ(events.Of("DataSourceRemoved").size(), 2u);
}

// A source in use (a backup holds its read claim) outlives its letter
// until the claim ends.
TEST_F(DiskModule, ASourceWithAClaimStaysUntilTheClaimEnds) {
  // A read claim keeps the source through an enumeration that would otherwise delete it. That
  // enumeration's Refresh marks it not ready but keeps its block size, block count, formatted flag
  // and label. Once the claim is released, the next enumeration deletes it.
  module.EnumerateSources(&engine, 0);
  C9XDiskDataSource* c = Source('C');
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->AcquireReadLock());
  emulator.Drive('C').present = false;
  events.Clear();
  module.EnumerateSources(&engine, 0);
  EXPECT_EQ(Source('C'), c);
  EXPECT_FALSE(c->IsReady());
  EXPECT_EQ(Texts(), (Lines{"Changed: UI=C_9XDisk, BS=512, BC=64, R=false, F=true, L=SYSTEM"}));
  EXPECT_TRUE(events.Of("DataSourceRemoved").empty());

  c->ReleaseReadLock();
  events.Clear();
  module.EnumerateSources(&engine, 0);
  EXPECT_EQ(Source('C'), nullptr);
  EXPECT_EQ(Texts(), (Lines{"Deleted: UI=C_9XDisk, BS=512, BC=64, R=false, F=true, L=SYSTEM"}));
}

// A source of another type already holds the name C_9XDisk. The first enumeration adds no disk
// source for C, and the second, after C disappears, leaves the other source registered. Neither
// enumeration logs anything.
TEST_F(DiskModule, ASourceOfAnotherKindUnderTheNameIsLeftAlone) {
  // Fake sources do not register themselves.
  auto* other = new zvtest::FakeDataSource(&engine, "C_9XDisk");
  engine.AddDataSource(other);
  module.EnumerateSources(&engine, 0);
  emulator.Drive('C').present = false;
  module.EnumerateSources(&engine, 0);
  EXPECT_EQ(engine.FindDataSource("C_9XDisk"), other);
  EXPECT_TRUE(Texts().empty());
}

}  // namespace
}  // namespace w9xdisk_test
