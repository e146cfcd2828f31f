// Drives whose probe does not answer: a Refresh and an enumeration return
// while the device holds the probe, the source takes the answer when it
// comes, and the process ends while a probe is still held.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "nt_drive_test_fixture.h"
#include "platform/last_error.h"
#include "tests/support/device_gate.h"

namespace ntdrive_test {
namespace {

using namespace std::chrono_literals;

class SlowDrives : public DriveFixture {
 protected:
  void SetUp() override {
    io.beforeOpen = [this](const std::string&) { gate.Pass(); };
    root.AddDisk({.name = "sdb", .minor = 16, .diskseq = 3, .sizeBytes = 1474560, .removable = true});
    root.WriteImage("sdb", 0, zvtest::FakeSystemRoot::FatFloppyImage("CARD"));
  }
  void TearDown() override {
    gate.Release();
    // Every probe has answered before the fake root goes.
    for (int i = 0; i < engine.GetDataSourceCount(); ++i) WaitForAnswer(engine.GetDataSource(i));
  }
  // Refreshes the source until its probe's answer is taken (a minute at
  // most, as a drive list's poll would).
  static bool WaitForAnswer(CDataSource* source) {
    auto* drive = dynamic_cast<CNTDriveLetterDataSource*>(source);
    const auto deadline = std::chrono::steady_clock::now() + 1min;
    while (drive != nullptr && drive->ProbePending() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
      drive->Refresh();
    }
    return drive == nullptr || !drive->ProbePending();
  }
  CNTDriveLetterDataSource* MakeSlow(const std::string& kernelName,
                                     std::chrono::milliseconds wait) {
    auto entry = plat::ReadDrive(system, kernelName);
    EXPECT_TRUE(entry) << kernelName;
    return new CNTDriveLetterDataSource(&engine, system, entry.value_or(plat::DriveEntry{}), wait);
  }

  zvtest::DeviceGate gate;
};

TEST_F(SlowDrives, ALateProbeLeavesANewDriveNotReadyAndIsTakenWhenItAnswers) {
  CNTDriveLetterDataSource* s = MakeSlow("sdb", 100ms);
  events.Clear();
  s->Refresh();
  ASSERT_TRUE(gate.Holding()) << "Refresh waited for the device";
  EXPECT_EQ(gate.Arrivals(), 1);
  EXPECT_FALSE(s->IsReady());
  EXPECT_TRUE(s->ProbePending());
  EXPECT_EQ(s->GetLastErrorCode(), static_cast<int>(plat::ERROR_IO_PENDING));
  EXPECT_EQ(Lines(4), (std::vector<std::string>{
                          "Drive /dev/sdb has not answered within 100 ms; NTDriveLetter_sdb keeps "
                          "its last state until it does"}));
  // Its state text changes: the engine is told once.
  EXPECT_EQ(events.Of("DataSourceChanged").size(), 1u);

  // Asked again while the device still holds the probe: at once, nothing
  // said, no second probe.
  events.Clear();
  s->Refresh();
  EXPECT_TRUE(gate.Holding());
  EXPECT_EQ(gate.Arrivals(), 1);
  EXPECT_TRUE(events.events.empty());

  gate.Release();
  ASSERT_TRUE(WaitForAnswer(s)) << "the probe's answer was not taken within a minute";
  EXPECT_TRUE(s->IsReady());
  EXPECT_TRUE(s->IsFormatted());
  EXPECT_EQ(s->GetBlockCount(), 2880);
  EXPECT_EQ(s->GetLastErrorCode(), 0);
  std::vector<std::string> lines = Lines(1);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "NTDriveLetter_sdb WXP");
  EXPECT_EQ(lines.back(), "Changed: UI=NTDriveLetter_sdb, BS=512, BC=2880, R=true, F=true, L=CARD");
  EXPECT_EQ(events.Of("DataSourceChanged").size(), 1u);
}

TEST_F(SlowDrives, ALateProbeOfAReadyDriveKeepsItsState) {
  gate.Release();
  CNTDriveLetterDataSource* s = MakeSlow("sdb", 100ms);
  s->Refresh();
  ASSERT_TRUE(WaitForAnswer(s));
  ASSERT_TRUE(s->IsReady());
  zvtest::DeviceGate slow;
  io.beforeOpen = [&](const std::string&) { slow.Pass(); };
  events.Clear();
  s->Refresh();
  ASSERT_TRUE(slow.Holding());
  EXPECT_TRUE(s->ProbePending());
  EXPECT_TRUE(s->IsReady());
  EXPECT_EQ(s->GetBlockCount(), 2880);
  EXPECT_EQ(s->GetLastErrorCode(), 0);
  // Nothing the list shows changed.
  EXPECT_TRUE(events.Of("DataSourceChanged").empty());
  slow.Release();
  EXPECT_TRUE(WaitForAnswer(s));
}

// The probes of a disk and its partitions run side by side: all three reach
// the device before the first one's wait has run out, and the enumeration
// returns while the device still holds them.
TEST_F(SlowDrives, AnEnumerationStartsEveryProbeBeforeItWaitsAndReturnsWhileTheyAreHeld) {
  root.AddDisk({.name = "sdc", .minor = 32, .diskseq = 4, .sizeBytes = 4 << 20});
  root.AddPartition("sdc", {.name = "sdc1", .minor = 33, .sizeBytes = 1 << 20}, 1, 2048);
  root.AddPartition("sdc", {.name = "sdc2", .minor = 34, .sizeBytes = 1 << 20}, 2, 4096);
  root.Remove("sdb");
  constexpr auto kWait = 3s;
  CNTDriveLetterDataSourceModule slowModule(system, kWait);
  const auto start = std::chrono::steady_clock::now();
  slowModule.EnumerateSources(&engine, 0);
  ASSERT_TRUE(gate.Holding()) << "the enumeration waited for the device";
  EXPECT_EQ(gate.Arrivals(), 3);
  EXPECT_LT(gate.LastArrival() - start, kWait) << "a probe started only after another's wait";
  for (const char* name : {"sdc", "sdc1", "sdc2"}) {
    CNTDriveLetterDataSource* s = Source(name);
    ASSERT_NE(s, nullptr) << name;
    EXPECT_FALSE(s->IsReady()) << name;
    EXPECT_EQ(s->GetLastErrorCode(), static_cast<int>(plat::ERROR_IO_PENDING)) << name;
  }
  gate.Release();
  for (const char* name : {"sdc", "sdc1", "sdc2"}) {
    EXPECT_TRUE(WaitForAnswer(Source(name))) << name;
    EXPECT_TRUE(Source(name)->IsReady()) << name;
  }
}

// A source deleted while its probe is held: the probe finishes on its own.
TEST_F(SlowDrives, ASourceGoesWhileItsProbeIsHeld) {
  // The released probe runs on after the test: its transfers outlive it
  // (kept where a leak check sees them).
  static auto* lasting = new zvtest::ScriptedBlockIo();
  lasting->beforeOpen = [this](const std::string&) { gate.Pass(); };
  const plat::VolumeSystem slowSystem = root.System(lasting);
  auto entry = plat::ReadDrive(slowSystem, "sdb");
  ASSERT_TRUE(entry);
  auto* s = new CNTDriveLetterDataSource(&engine, slowSystem, *entry, 50ms);
  s->Refresh();
  ASSERT_TRUE(gate.Holding());
  delete s;
  EXPECT_EQ(engine.GetDataSourceCount(), 0);
  gate.Release();
}

// The program ends while a drive's probe is held by its device: exit does
// not wait for the probe, and nothing crashes on the way out.
TEST(SlowDriveExit, TheProcessEndsWhileAProbeIsHeld) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // A guard: a child that hangs is ended by the alarm and fails.
        ::alarm(60);
        // Nothing is freed: the held probe uses them up to the end (static,
        // so that a leak check at exit sees them kept).
        static auto* root = new zvtest::FakeSystemRoot();
        static auto* gate = new zvtest::DeviceGate(std::chrono::hours(1));
        static auto* io = new zvtest::ScriptedBlockIo();
        io->beforeOpen = [](const std::string&) { gate->Pass(); };
        root->AddDisk({.name = "sdb", .minor = 16, .sizeBytes = 1474560, .removable = true});
        static const plat::VolumeSystem system = root->System(io);
        static auto* engine = new ZV::CZorvanta();
        auto entry = plat::ReadDrive(system, "sdb");
        static auto* source = new CNTDriveLetterDataSource(engine, system, *entry, 50ms);
        source->Refresh();
        std::exit(source->ProbePending() && gate->Holding() ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ntdrive_test
