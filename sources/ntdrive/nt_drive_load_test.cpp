// The drive library loaded through the engine's loader, as the program loads
// it: the shipped build on this machine's drives (read-only), and the
// test-root build on a fake machine that a scan then reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/zorvanta.h"
#include "platform/volume_drives.h"
#include "plugin/data_source.h"
#include "tests/support/fake_system_root.h"
#include "tests/support/recording_event_handler.h"
#include "tests/support/scripted_handler.h"

namespace {

class LoadedLibrary : public ::testing::Test {
 protected:
  LoadedLibrary() { engine->SetEventHandler(&events); }
  ~LoadedLibrary() override {
    for (int i = engine->GetDataSourceCount(); i-- > 0;) delete engine->GetDataSource(i);
    engine->SetEventHandler(nullptr);
  }
  bool Logged(const std::string& text) const {
    for (const auto& r : events.events) {
      if (r.op == "Log" && r.text == text) return true;
    }
    return false;
  }

  // Loaded libraries keep the engine's pointer for the rest of the process,
  // so each test's engine stays (reachable) until the process ends.
  static ZV::CZorvanta* LastingEngine() {
    static auto* engines = new std::vector<ZV::CZorvanta*>();
    engines->push_back(new ZV::CZorvanta());
    return engines->back();
  }

  ZV::CZorvanta* engine = LastingEngine();
  zvtest::RecordingEventHandler events;
};

TEST_F(LoadedLibrary, ShippedBuildListsTheRealDrives) {
  engine->LoadDSPlugin(ZV_NTDRIVE_SHIPPED);
  ASSERT_EQ(engine->Modules().count("DS_QUENNL_NTDL"), 1u);
  engine->EnumerateSources();
  EXPECT_TRUE(Logged("Scanning sources with DS_QUENNL_NTDL plugin"));
  if (plat::ListDrives(plat::VolumeSystem::Host()).empty()) {
    GTEST_SKIP() << "this machine lists no block devices in /sys/class/block";
  }
  // Every source stands for a drive of this machine, under its kernel name
  // (devices may come and go meanwhile, so the lists are not compared).
  EXPECT_GT(engine->GetDataSourceCount(), 0);
  for (int i = 0; i < engine->GetDataSourceCount(); ++i) {
    CDataSource* s = engine->GetDataSource(i);
    std::string name = s->GetName();
    ASSERT_EQ(name.rfind("NTDriveLetter_", 0), 0u) << name;
    char path[1024];
    s->GetPath(path);
    EXPECT_EQ(std::string(path), "/dev/" + name.substr(14));
  }
}

TEST_F(LoadedLibrary, TestRootBuildEnumeratesAndScansAFakeMachine) {
  zvtest::FakeSystemRoot root(ZV_NTDRIVE_TEST_ROOT);
  root.AddDisk({.name = "sdb",
                .major = 8,
                .minor = 16,
                .diskseq = 4,
                .sizeBytes = 64 * 1024,
                .removable = true});
  root.AddDisk({.name = "sr0",
                .major = 11,
                .minor = 0,
                .diskseq = 5,
                .sizeBytes = 0,
                .removable = true,
                .logicalBlockSize = 2048});
  std::vector<std::uint8_t> file(3000);
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 13);
  root.WriteImage("sdb", 10 * 512, file);

  engine->LoadDSPlugin(ZV_NTDRIVE_TESTROOT);
  engine->EnumerateSources();
  ASSERT_EQ(engine->GetDataSourceCount(), 2);
  CDataSource* card = engine->FindDataSource("NTDriveLetter_sdb");
  CDataSource* cd = engine->FindDataSource("NTDriveLetter_sr0");
  ASSERT_TRUE(card && cd);
  EXPECT_EQ(card->GetDriveType(), CDataSource::kRemovable);
  EXPECT_EQ(card->GetBlockCount(), 128);
  EXPECT_FALSE(cd->IsReady());

  zvtest::ScriptedContentHandler handler(engine, "CH_QUENNL_TEST_CARD");
  handler.starts[10] = {true, true, 10 * 512, 10 * 512 + 3000};
  EXPECT_TRUE(engine->Scan(card));
  ASSERT_EQ(events.recoveredBytes.size(), 1u);
  EXPECT_EQ(events.recoveredBytes[0], std::string(file.begin(), file.end()));
  EXPECT_EQ(root.ReadImage("sdb")[10 * 512], file[0]) << "the scan wrote to its medium";

  // A disc goes in, the card goes: one change, one removal.
  root.SetMedium("sr0", 2048 * 20);
  root.Remove("sdb");
  events.Clear();
  engine->EnumerateSources();
  EXPECT_EQ(engine->FindDataSource("NTDriveLetter_sdb"), nullptr);
  EXPECT_TRUE(cd->IsReady());
  EXPECT_EQ(events.Of("DataSourceRemoved").size(), 1u);
  EXPECT_EQ(events.Of("DataSourceChanged").size(), 1u);
}

}  // namespace
