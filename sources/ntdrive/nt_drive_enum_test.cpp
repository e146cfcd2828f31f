// The module and the drive enumeration on a fake system root.
#include <algorithm>

#include "nt_drive_test_fixture.h"
#include "tests/support/fake_plugins.h"

namespace ntdrive_test {
namespace {

class Enumeration : public DriveFixture {
 protected:
  void SetUp() override {
    root.AddDisk({.name = "sda", .major = 8, .minor = 0, .diskseq = 1, .sizeBytes = 1 << 20});
    root.AddPartition("sda", {.name = "sda1", .major = 8, .minor = 1, .sizeBytes = 512 * 1024}, 1,
                      2048);
    root.AddDisk({.name = "sr0",
                  .major = 11,
                  .minor = 0,
                  .diskseq = 2,
                  .sizeBytes = 0,
                  .removable = true,
                  .logicalBlockSize = 2048});
    root.AddDisk({.name = "fd0", .major = 2, .minor = 0, .sizeBytes = 1474560});
    root.AddDisk({.name = "loop0", .major = 7, .minor = 0, .diskseq = 5, .sizeBytes = 0});
  }
  // "Added: ..."/"Deleted: ..." lines, by their kernel names.
  std::vector<std::string> Changes() const {
    std::vector<std::string> out;
    for (const std::string& line : Lines(1)) {
      for (const char* prefix : {"Added: ", "Deleted: "}) {
        if (line.rfind(prefix, 0) != 0) continue;
        std::size_t at = line.find("UI=NTDriveLetter_") + 17;
        out.push_back(std::string(prefix, 1) + line.substr(at, line.find(',') - at));
      }
    }
    return out;
  }
  std::vector<std::string> Registered() {
    std::vector<std::string> out;
    for (int i = 0; i < engine.GetDataSourceCount(); ++i) {
      out.push_back(engine.GetDataSource(i)->GetName());
    }
    return out;
  }
};

TEST_F(Enumeration, ModuleNameAndPlatform) {
  EXPECT_STREQ(module.GetName(), "DS_QUENNL_NTDL");
  EXPECT_TRUE(module.IsSupported());
}

TEST_F(Enumeration, FirstEnumerationAddsEachDriveThenRefreshesIt) {
  Enumerate();
  EXPECT_EQ(Registered(), (std::vector<std::string>{"NTDriveLetter_fd0", "NTDriveLetter_sda",
                                                    "NTDriveLetter_sda1", "NTDriveLetter_sr0"}));
  std::vector<std::string> lines = Lines(1);
  auto added = std::find(lines.begin(), lines.end(),
                         "Added: UI=NTDriveLetter_sda, BS=0, BC=0, R=false, F=false, L=");
  ASSERT_NE(added, lines.end());
  EXPECT_EQ(*(added + 1), "NTDriveLetter_sda WXP");
  EXPECT_EQ(Changes(), (std::vector<std::string>{"Afd0", "Asda", "Asda1", "Asr0"}));

  struct Expect {
    const char* name;
    int kind;
    bool ready;
    std::int64_t blocks;
  } expected[] = {{"fd0", 2, true, 2880},
                  {"sda", 0, true, 2048},
                  {"sda1", 0, true, 1024},
                  {"sr0", 1, false, 0}};
  for (const Expect& x : expected) {
    SCOPED_TRACE(x.name);
    CNTDriveLetterDataSource* s = Source(x.name);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetDriveType(), x.kind);
    EXPECT_EQ(s->IsReady(), x.ready);
    EXPECT_EQ(s->GetBlockCount(), x.blocks);
  }
  EXPECT_EQ(events.Of("DataSourceAdded").size(), 4u);
  EXPECT_EQ(events.Of("DataSourceChanged").size(), 4u);
}

TEST_F(Enumeration, SecondEnumerationOnlyRefreshes) {
  Enumerate();
  events.Clear();
  Enumerate();
  EXPECT_TRUE(Changes().empty());
  EXPECT_TRUE(events.Of("DataSourceAdded").empty());
  EXPECT_TRUE(events.Of("DataSourceChanged").empty());
  std::vector<std::string> lines = Lines(1);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.ends_with(" WXP"); }),
            4);
}

TEST_F(Enumeration, MediaChangesAreRefreshesDevicesGoingAndComingAreNot) {
  Enumerate();
  CNTDriveLetterDataSource* cd = Source("sr0");

  // A disc goes in: the same source, changed.
  root.SetMedium("sr0", 2048 * 50);
  events.Clear();
  Enumerate();
  EXPECT_EQ(Source("sr0"), cd);
  EXPECT_TRUE(cd->IsReady());
  ASSERT_EQ(events.Of("DataSourceChanged").size(), 1u);
  EXPECT_EQ(events.Of("DataSourceChanged")[0].object, cd);

  // A card is plugged in, the floppy drive goes away.
  root.AddDisk(
      {.name = "sdb", .major = 8, .minor = 16, .diskseq = 6, .sizeBytes = 8192, .removable = true});
  root.Remove("fd0");
  events.Clear();
  Enumerate();
  EXPECT_EQ(Changes(), (std::vector<std::string>{"Dfd0", "Asdb"}));
  EXPECT_EQ(Source("fd0"), nullptr);
  EXPECT_EQ(Source("sdb")->GetDriveType(), 3);

  // Another card takes the name sdb (new disk sequence number): the old
  // source goes, a new one comes.
  root.AddDisk(
      {.name = "sdb", .major = 8, .minor = 16, .diskseq = 7, .sizeBytes = 4096, .removable = true});
  events.Clear();
  Enumerate();
  EXPECT_EQ(Changes(), (std::vector<std::string>{"Dsdb", "Asdb"}));
  EXPECT_EQ(Source("sdb")->Drive().identity.diskseq, 7u);
  EXPECT_EQ(Source("sdb")->GetBlockCount(), 8);
  std::vector<std::string> ops;
  for (const auto& r : events.events) {
    if (r.op != "Log") ops.push_back(r.op);
  }
  EXPECT_EQ(
      ops, (std::vector<std::string>{"DataSourceRemoved", "DataSourceAdded", "DataSourceChanged"}));

  // A partition table is rewritten: the partition disappears.
  root.Remove("sda");
  root.AddDisk({.name = "sda", .major = 8, .minor = 0, .diskseq = 1, .sizeBytes = 1 << 20});
  events.Clear();
  Enumerate();
  EXPECT_EQ(Changes(), (std::vector<std::string>{"Dsda1"}));
}

TEST_F(Enumeration, SourcesOfOtherLibrariesAreLeftAlone) {
  zvtest::FakeDataSource foreign(&engine, "NTDriveLetter_zz9");
  engine.AddDataSource(&foreign);
  Enumerate();
  EXPECT_EQ(engine.FindDataSource("NTDriveLetter_zz9"), &foreign);
  engine.RemoveDataSource(&foreign);
}

// A source in use (a backup or wipe holds a claim on it) is never deleted
// under its user: when its drive goes it stays registered and not ready, a
// new device under its name waits, and the first enumeration after its last
// claim ended replaces it.
TEST_F(Enumeration, ASourceWithClaimsOutlivesItsDriveUntilTheClaimsEnd) {
  Enumerate();
  CNTDriveLetterDataSource* s = Source("sda1");
  ASSERT_TRUE(s->AcquireReadLock());
  root.Remove("sda");
  events.Clear();
  Enumerate();
  EXPECT_EQ(Source("sda"), nullptr);
  EXPECT_EQ(Source("sda1"), s);
  EXPECT_FALSE(s->IsReady());
  EXPECT_EQ(Changes(), (std::vector<std::string>{"Dsda"}));
  ASSERT_EQ(events.Of("DataSourceChanged").size(), 1u);
  EXPECT_EQ(events.Of("DataSourceChanged")[0].object, s);

  // Its old descriptor still reads the file behind it: a refresh must not
  // make the source ready again, and reads are refused.
  std::vector<std::uint8_t> block(512);
  s->Refresh();
  EXPECT_FALSE(s->IsReady());
  EXPECT_FALSE(s->ReadBlocks(0, 1, block.data()));

  // Another card under the same names: the disk comes, the partition waits.
  root.AddDisk({.name = "sda", .major = 8, .minor = 0, .diskseq = 9, .sizeBytes = 1 << 20});
  root.AddPartition("sda", {.name = "sda1", .major = 8, .minor = 1, .sizeBytes = 256 * 1024}, 1,
                    2048);
  events.Clear();
  Enumerate();
  EXPECT_EQ(Changes(), (std::vector<std::string>{"Asda"}));
  EXPECT_EQ(Source("sda1"), s);
  EXPECT_FALSE(s->IsReady());

  s->ReleaseReadLock();
  EXPECT_FALSE(s->HandleOpen());
  events.Clear();
  Enumerate();
  EXPECT_EQ(Changes(), (std::vector<std::string>{"Dsda1", "Asda1"}));
  ASSERT_NE(Source("sda1"), nullptr);
  EXPECT_EQ(Source("sda1")->Drive().identity.diskseq, 9u);
  EXPECT_TRUE(Source("sda1")->IsReady());
  EXPECT_EQ(Source("sda1")->GetBlockCount(), 512);
}

}  // namespace
}  // namespace ntdrive_test
