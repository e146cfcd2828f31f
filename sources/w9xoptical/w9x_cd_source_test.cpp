// The CD-ROM source and module on the emulated Windows 9x machine: drive E
// holds a disc of 40 sectors of 2048 bytes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/zorvanta.h"
#include "platform/last_error.h"
#include "platform/w9x_emulator.h"
#include "plugin/text_buffer.h"
#include "tests/support/recording_event_handler.h"
#include "tests/support/scripted_handler.h"
#include "w9x_cd_module.h"
#include "w9x_cd_source.h"

namespace {

namespace w9x = plat::w9x;
using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;
// The emulated disc in E has 2048-byte sectors. Its 40 sectors are 81920 bytes of pattern data.
constexpr std::size_t kSector = 2048;

class CdFixture : public ::testing::Test {
 protected:
  CdFixture() : disc(w9x::PatternBytes(40 * kSector)) {
    engine.SetEventHandler(&events);
    // C is a fixed drive with no medium, so the enumeration tests check that a non-CD-ROM letter
    // is passed over.
    emulator.SetDrive('C', {.type = w9x::kDriveFixed, .mediumPresent = false});
    emulator.SetDrive('E', {.type = w9x::kDriveCdRom,
                            .imagePath = disc.Path(),
                            .bytesPerSector = kSector,
                            .label = "PHOTOS"});
    emulator.Install();
  }
  ~CdFixture() override {
    // Sources are deleted from the last index down. Each destructor unregisters its source, which
    // shrinks the list without skipping any.
    for (int i = engine.GetDataSourceCount(); i-- > 0;) delete engine.GetDataSource(i);
  }
  Lines Texts() const {
    Lines out;
    for (const auto& r : events.events) {
      if (r.op == "Log" && r.category == kW9XOpticalCategory) {
        // Every line logged by the library is expected at level 1. A line at any other level fails
        // the calling test with the line's text.
        EXPECT_EQ(r.level, 1) << r.text;
        out.push_back(r.text);
      }
    }
    return out;
  }
  C9XCDDataSource* Source(char letter) {
    return dynamic_cast<C9XCDDataSource*>(
        engine.FindDataSource((std::string(1, letter) + "_9XCD").c_str()));
  }
  // The source is on the heap and is deleted by the fixture's destructor. Clearing events and
  // calls afterwards means tests see only what comes after the first Refresh.
  C9XCDDataSource* Ready() {
    auto* source = new C9XCDDataSource(&engine, 'E');
    source->Refresh();
    events.Clear();
    emulator.calls.clear();
    return source;
  }
  // Gives the expected bytes of sectors first through first + count - 1, cut straight from the
  // disc image.
  Bytes DiscSectors(std::size_t first, std::size_t count) const {
    Bytes all = disc.Bytes();
    return Bytes(all.begin() + first * kSector, all.begin() + (first + count) * kSector);
  }

  w9x::ScratchImage disc;
  w9x::Emulator emulator;
  ZV::CZorvanta engine;
  zvtest::RecordingEventHandler events;
  C9XCDDataSourceModule module;
};

using CdSource = CdFixture;

// Construction opens INT2F.VXD with zero access, share and disposition, then registers the source.
// It makes no device call and logs nothing.
TEST_F(CdSource, ANewSourceOpensTheDeviceAndRegisters) {
  auto* source = new C9XCDDataSource(&engine, 'E');
  EXPECT_STREQ(source->GetName(), "E_9XCD");
  EXPECT_EQ(engine.FindDataSource("E_9XCD"), source);
  EXPECT_EQ(source->GetDriveType(), CDataSource::kOther);
  EXPECT_EQ(source->Describe(), "UI=E_9XCD, BS=0, BC=0, R=false, F=false, L=");
  ASSERT_EQ(emulator.opens.size(), 1u);
  EXPECT_EQ(emulator.opens[0].name, "\\\\.\\INT2F.VXD");
  EXPECT_EQ(emulator.opens[0].access, 0u);
  EXPECT_EQ(emulator.opens[0].share, 0u);
  EXPECT_EQ(emulator.opens[0].disposition, 0u);
  EXPECT_EQ(emulator.opens[0].flags, 0x04000000u);
  // No locks: reads are always claimed, writes never.
  EXPECT_TRUE(source->AcquireReadLock());
  EXPECT_FALSE(source->AcquireWriteLock());
  source->ReleaseReadLock();
  source->ReleaseWriteLock();
  Bytes block(kSector);
  EXPECT_FALSE(source->WriteBlocks(16, 1, block.data()));
  delete source;
  EXPECT_EQ(engine.FindDataSource("E_9XCD"), nullptr);
  EXPECT_EQ(emulator.OpenHandleCount(), 0);
  EXPECT_TRUE(Texts().empty());
  EXPECT_TRUE(emulator.calls.empty());
}

// The first Refresh sets the kind to kCdRom and reads the disc's geometry and label. Each later
// step changes drive E, refreshes, and expects exactly the listed lines with one DataSourceChanged
// per line.
TEST_F(CdSource, RefreshFollowsTheDisc) {
  C9XCDDataSource source(&engine, 'E');
  events.Clear();
  source.Refresh();
  EXPECT_EQ(source.GetDriveType(), CDataSource::kCdRom);
  EXPECT_EQ(Texts(), Lines{"Changed: UI=E_9XCD, BS=2048, BC=40, R=true, F=true, L=PHOTOS"});
  EXPECT_EQ(events.Of("DataSourceChanged").size(), 1u);
  char name[kTextBufferSize];
  source.GetDisplayName(name);
  EXPECT_STREQ(name, "E:\\ PHOTOS");

  struct Step {
    const char* what;
    std::function<void(w9x::EmulatedDrive&)> change;
    Lines lines;
  } steps[] = {
      {"nothing changed", [](w9x::EmulatedDrive&) {}, {}},
      {"disc taken out", [](w9x::EmulatedDrive& d) { d.mediumPresent = false; },
       {"Changed: UI=E_9XCD, BS=0, BC=0, R=false, F=false, L="}},
      {"still no disc", [](w9x::EmulatedDrive&) {}, {}},
      {"a disc whose label cannot be read",
       [](w9x::EmulatedDrive& d) {
         d.mediumPresent = true;
         d.labelReadable = false;
       },
       {"Changed: UI=E_9XCD, BS=2048, BC=40, R=true, F=true, L="}},
      {"its label readable", [](w9x::EmulatedDrive& d) { d.labelReadable = true; },
       {"Changed: UI=E_9XCD, BS=2048, BC=40, R=true, F=true, L=PHOTOS"}},
      {"another disc, label unreadable",
       [](w9x::EmulatedDrive& d) {
         d.sectorCount = 300000;
         d.labelReadable = false;
       },
       {"Changed: UI=E_9XCD, BS=2048, BC=300000, R=true, F=true, L="}},
      {"clusters of 4 sectors", [](w9x::EmulatedDrive& d) { d.sectorsPerCluster = 4; }, {}},
      {"no sector size", [](w9x::EmulatedDrive& d) { d.bytesPerSector = 0; },
       {"Changed: UI=E_9XCD, BS=0, BC=0, R=false, F=false, L="}},
      {"no sectors",
       [](w9x::EmulatedDrive& d) {
         d.bytesPerSector = 2048;
         d.sectorCount = 0;
         d.imagePath.clear();
       },
       {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(emulator.Drive('E'));
    events.Clear();
    source.Refresh();
    EXPECT_EQ(Texts(), step.lines);
    EXPECT_EQ(events.Of("DataSourceChanged").size(), step.lines.size());
    // This source sets formatted and ready together in every branch, so they never differ.
    EXPECT_EQ(source.IsFormatted(), source.IsReady());
  }
  EXPECT_TRUE(emulator.calls.empty()) << "Refresh does not use the device";
}

// The run 10 through 19 zeroes the six system-area sectors 10 through 15 without a device call. It
// then reads 16 through 19 in four calls. In each packet, byte 0 is the drive index (4 for E),
// bytes 1 to 4 hold the sector, byte 5 the count of 1, and bytes 6 to 9 an address that grows by
// 2048 from one sector to the next.
TEST_F(CdSource, TheSystemAreaReadsAsZerosWithoutTheDevice) {
  C9XCDDataSource* source = Ready();
  Bytes buffer(10 * kSector, 0xEE);
  ASSERT_TRUE(source->ReadBlocks(10, 10, buffer.data()));
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 6 * kSector), Bytes(6 * kSector, 0));
  EXPECT_EQ(Bytes(buffer.begin() + 6 * kSector, buffer.end()), DiscSectors(16, 4));
  ASSERT_EQ(emulator.calls.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const Bytes& packet = emulator.calls[i].packet;
    EXPECT_EQ(emulator.calls[i].code, 2u);
    EXPECT_EQ(packet[0], 4u) << "drive E";
    EXPECT_EQ(w9x::GetU32LE(packet.data() + 1), 16u + i);
    EXPECT_EQ(packet[5], 1u);
    if (i > 0) {
      EXPECT_EQ(w9x::GetU32LE(packet.data() + 6),
                w9x::GetU32LE(emulator.calls[i - 1].packet.data() + 6) + kSector);
    }
  }
  EXPECT_EQ(source->GetLastErrorCode(), 0);
  EXPECT_TRUE(events.Of("DSSeek").empty());
  EXPECT_TRUE(Texts().empty());
}

// Sector 20 fails with ERROR_CRC, so 16 through 19 arrive, and the last four slots keep their 0xEE
// fill. The cases then check the error code each failure leaves. After each case the drive is
// restored and a good read sets the code back to 0.
TEST_F(CdSource, AFailedSectorEndsTheRun) {
  C9XCDDataSource* source = Ready();
  emulator.Drive('E').badSectors[20] = plat::ERROR_CRC;
  Bytes buffer(8 * kSector, 0xEE);
  EXPECT_FALSE(source->ReadBlocks(16, 8, buffer.data()));
  EXPECT_EQ(source->GetLastErrorCode(), 23);
  EXPECT_EQ(Texts(), Lines{"Read of sector 20 failed: 23"});
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4 * kSector), DiscSectors(16, 4));
  EXPECT_EQ(Bytes(buffer.begin() + 4 * kSector, buffer.end()), Bytes(4 * kSector, 0xEE));

  struct Case {
    const char* what;
    std::function<void(w9x::EmulatedDrive&)> change;
    std::int64_t first;
    int code;
  } cases[] = {
      {"disc gone", [](w9x::EmulatedDrive& d) { d.mediumPresent = false; }, 16, 21},
      {"past the disc", [](w9x::EmulatedDrive&) {}, 40, 27},
      // A larger-sector disc since the last Refresh: the sector would not fit.
      {"disc changed", [](w9x::EmulatedDrive& d) { d.bytesPerSector = 4096; }, 16, 998},
      {"device call fails",
       [&](w9x::EmulatedDrive&) {
         emulator.inject = [](const w9x::DeviceCall&) { return w9x::Failure::CallFails(31); };
       },
       16, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    w9x::EmulatedDrive saved = emulator.Drive('E');
    c.change(emulator.Drive('E'));
    EXPECT_FALSE(source->ReadBlocks(c.first, 1, buffer.data()));
    EXPECT_EQ(source->GetLastErrorCode(), c.code);
    emulator.Drive('E') = saved;
    emulator.inject = nullptr;
    ASSERT_TRUE(source->ReadBlocks(16, 1, buffer.data()));
    EXPECT_EQ(source->GetLastErrorCode(), 0);
  }
}

// A zero or negative count succeeds without touching the buffer. A first of 2^32 or -1 is rejected
// with 87. So is 2^32 - 1 with a count of 2, because that run reaches past the 32-bit sector
// numbers. Only the first rejection's log line is checked.
TEST_F(CdSource, EmptyAndUnaddressableRuns) {
  C9XCDDataSource* source = Ready();
  Bytes buffer(kSector, 0xEE);
  EXPECT_TRUE(source->ReadBlocks(0, 0, buffer.data()));
  EXPECT_TRUE(source->ReadBlocks(0, -3, buffer.data()));
  EXPECT_EQ(buffer, Bytes(kSector, 0xEE));
  for (std::int64_t first : {std::int64_t{1} << 32, std::int64_t{-1}}) {
    EXPECT_FALSE(source->ReadBlocks(first, 1, buffer.data()));
    EXPECT_EQ(source->GetLastErrorCode(), 87);
  }
  EXPECT_FALSE(source->ReadBlocks((std::int64_t{1} << 32) - 1, 2, buffer.data()));
  EXPECT_EQ(Texts()[0], "Error reading 1 blocks from E_9XCD at block 4294967296: 87");
  EXPECT_TRUE(emulator.calls.empty());
  EXPECT_EQ(buffer, Bytes(kSector, 0xEE));
}

// Refresh does not use the device, so the source still becomes ready. Every read fails without
// setting an error, and even the system area is left unfilled. The icon only needs the drive type.
TEST_F(CdSource, WithoutTheDeviceNothingIsRead) {
  emulator.failInt2fOpen = true;
  C9XCDDataSource source(&engine, 'E');
  EXPECT_FALSE(source.HasDevice());
  source.Refresh();
  EXPECT_TRUE(source.IsReady());
  Bytes buffer(kSector, 0xEE);
  EXPECT_FALSE(source.ReadBlocks(0, 1, buffer.data()));
  EXPECT_FALSE(source.ReadBlocks(0, 0, buffer.data()));
  EXPECT_EQ(source.GetLastErrorCode(), 0);
  EXPECT_EQ(buffer, Bytes(kSector, 0xEE)) << "not even the system area is filled";
  HICON icon = nullptr;
  ASSERT_TRUE(source.GetIcon(&icon));
  EXPECT_EQ(icon->themeName, "drive-optical");
  plat::DestroyIcon(icon);
}

// The scripted handler claims a file at sector 17, from byte 17 × 2048 + 100 up to 21 × 2048. The
// scan reads all 40 sectors, but only the 24 past the system area reach the device.
TEST_F(CdSource, AScanRecoversAFileFromTheDisc) {
  C9XCDDataSource* source = Ready();
  zvtest::ScriptedContentHandler handler(&engine, "CH_SCRIPTED");
  handler.starts[17] = {true, true, 17 * kSector + 100, 21 * kSector};
  ASSERT_TRUE(engine.Scan(source));
  ASSERT_EQ(events.recoveredBytes.size(), 1u);
  Bytes file = DiscSectors(17, 4);
  EXPECT_EQ(events.recoveredBytes[0], std::string(file.begin() + 100, file.end()));
  // The device is asked for the sectors past the system area only.
  EXPECT_EQ(emulator.calls.size(), 40u - 16u);
}

using CdModule = CdFixture;

// Once the emulator is uninstalled, the module reports itself unsupported, and enumeration adds
// nothing.
TEST_F(CdModule, NameAndPlatform) {
  EXPECT_STREQ(module.GetName(), "DS_QUENNL_9XCD");
  EXPECT_TRUE(module.IsSupported());
  emulator.Uninstall();
  EXPECT_FALSE(module.IsSupported());
  module.EnumerateSources(&engine, 0);
  EXPECT_EQ(engine.GetDataSourceCount(), 0);
}

// D is a CD-ROM drive with no disc, so it is added but not ready. F is missing from the mask and
// is skipped. Fixed drive C is never taken.
TEST_F(CdModule, EnumerationTakesCdRomDrivesOnly) {
  emulator.SetDrive('D', {.type = w9x::kDriveCdRom, .mediumPresent = false});
  emulator.SetDrive('F', {.type = w9x::kDriveCdRom, .present = false});
  module.EnumerateSources(&engine, 0);
  EXPECT_EQ(Texts(), (Lines{
                         "Added: UI=D_9XCD, BS=0, BC=0, R=false, F=false, L=",
                         "Changed: UI=D_9XCD, BS=0, BC=0, R=false, F=false, L=",
                         "Added: UI=E_9XCD, BS=0, BC=0, R=false, F=false, L=",
                         "Changed: UI=E_9XCD, BS=2048, BC=40, R=true, F=true, L=PHOTOS",
                     }));
  EXPECT_EQ(engine.GetDataSourceCount(), 2);

  // A second pass with nothing changed refreshes D and E and logs nothing.
  events.Clear();
  module.EnumerateSources(&engine, 0);
  EXPECT_TRUE(Texts().empty());

  // D leaves the mask; E stops being a CD-ROM drive; a disc goes into F,
  // which comes back.
  emulator.Drive('D').present = false;
  emulator.Drive('E').type = w9x::kDriveRemovable;
  emulator.Drive('F').present = true;
  emulator.Drive('F').imagePath = disc.Path();
  emulator.Drive('F').bytesPerSector = kSector;
  // D is deleted for leaving the mask and E for no longer being a CD-ROM drive, each logged with
  // its last description. F is added with the disc's geometry and no label, since none was set for
  // it.
  module.EnumerateSources(&engine, 0);
  EXPECT_EQ(Texts(), (Lines{
                         "Deleting: UI=D_9XCD, BS=0, BC=0, R=false, F=false, L=",
                         "Deleting: UI=E_9XCD, BS=2048, BC=40, R=true, F=true, L=PHOTOS",
                         "Added: UI=F_9XCD, BS=0, BC=0, R=false, F=false, L=",
                         "Changed: UI=F_9XCD, BS=2048, BC=40, R=true, F=true, L=",
                     }));
  EXPECT_EQ(Source('D'), nullptr);
  EXPECT_EQ(Source('E'), nullptr);
  ASSERT_NE(Source('F'), nullptr);
}

}  // namespace
