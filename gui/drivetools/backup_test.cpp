// The backup through its dialog, offscreen: the case table against a memory
// source with injected faults and an image sink that fails where told, the
// setting's bounds, and an image that opens again as a drive.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

#include <QPixmap>

#include "gui/drivetools/backup_form.h"
#include "gui/drivetools/backup_run.h"
#include "gui/drivetools/drivetools_test_fixture.h"
#include "gui/drivetools/image_file.h"
#include "plugin/rescue_reads.h"
#include "tests/support/fake_system_root.h"
#include "tests/support/memory_data_source.h"

namespace drivetools_test {
namespace {

using Runs = std::vector<std::pair<std::int64_t, std::int64_t>>;

// The image file, failing at a chosen write, at the sync or at the close.
class FailingImageFile : public CImageFile {
 public:
  int Write(const void* bytes, std::size_t count) override {
    if (++writes == failWrite) return ENOSPC;
    return CImageFile::Write(bytes, count);
  }
  int Sync() override {
    const int result = CImageFile::Sync();
    return failSync ? EIO : result;
  }
  int Close() override {
    const int result = CImageFile::Close();
    return failClose ? EIO : result;
  }
  int writes = 0;
  int failWrite = 0;  // the n-th write fails (from 1); 0: none
  bool failSync = false;
  bool failClose = false;
};

class Backup : public DriveToolsTest {
 protected:
  // One backup of source into imagePath through the dialog.
  void Run(zvtest::MemoryDataSource& source, const std::string& imagePath) {
    form = std::make_unique<TFormBackup>();
    Attach(*form);
    if (volumeSystem != nullptr) form->System = volumeSystem;
    form->MakeImageSink = [this] {
      auto sink = std::make_unique<FailingImageFile>();
      sink->failWrite = failWrite;
      sink->failSync = failSync;
      sink->failClose = failClose;
      return sink;
    };
    form->Execute(&source, imagePath);
  }

  // The image expected of source: its first blocks, some of them zeros.
  static std::vector<std::uint8_t> Expected(zvtest::MemoryDataSource& source, std::int64_t blocks,
                                            const std::set<std::int64_t>& zeros) {
    const std::int64_t size = source.GetBlockSize();
    std::vector<std::uint8_t> bytes(source.Bytes().begin(), source.Bytes().begin() + blocks * size);
    for (std::int64_t b : zeros) {
      if (b < blocks) std::fill(bytes.begin() + b * size, bytes.begin() + (b + 1) * size, 0);
    }
    return bytes;
  }

  std::unique_ptr<TFormBackup> form;
  // The system root of the drive queries; null: the running system's.
  const plat::VolumeSystem* volumeSystem = nullptr;
  int failWrite = 0;
  bool failSync = false;
  bool failClose = false;
};

// The blocks from first up to end.
std::set<std::int64_t> Range(std::int64_t first, std::int64_t end) {
  std::set<std::int64_t> blocks;
  for (std::int64_t b = first; b < end; ++b) blocks.insert(b);
  return blocks;
}

std::string Params(std::initializer_list<std::pair<const char*, std::string>> list) {
  std::string text;
  for (const auto& [name, value] : list) text += std::string(name) + "=" + value + "\n";
  return text;
}

// The table: each row a source, its faults and what the run must leave:
// the image (or none), the boxes, the log, the reads and a balanced claim.
TEST_F(Backup, CaseTable) {
  const std::string image = Path("drive.zvi");
  const std::string src = "MEM";
  struct Row {
    const char* what;
    std::int64_t blockSize;
    std::int64_t blockCount;
    std::int32_t kilobytes;
    // Faults of the source and the sink, hooks into the run.
    std::function<void(zvtest::MemoryDataSource&)> arrange;
    std::vector<std::string> boxes;  // texts, the result last
    std::int64_t imageBlocks;        // -1: no image file at all
    std::set<std::int64_t> zeros;    // blocks that are zeros in the image
    std::vector<std::string> log;    // level-4 "GUI.Backup" lines
    Runs reads;                      // empty: not checked
    int gauge = -1;                  // -1: not checked
    bool partial = false;            // the image is kept as "drive.zvi.partial"
  };
  auto reason = [](int error) { return std::string(std::strerror(error)); };
  const Row rows[] = {
      {"a block count that is no multiple of the chunk", 512, 1000, 256, {},
       {Box("BackupForm.MessageCompleted",
            Params({{"SOURCE", src}, {"DESTINATION", "drive.zvi"}, {"TOTAL", "1000"}}))},
       1000, {}, {}, {{0, 512}, {512, 488}}, 100},
      {"one unreadable block in the middle of a chunk: split down to it", 512, 1024, 256,
       [](zvtest::MemoryDataSource& s) { s.badBlocks = {700}; },
       {Box("BackupForm.MessageCompletedWithErrors",
            Params({{"SOURCE", src}, {"DESTINATION", "drive.zvi"}, {"POS", "1024"},
                    {"TOTAL", "1024"}, {"ERRORS", "1"}}))},
       1024, {700},
       {"Backup: Error reading from 512 with length 512",
        "Backup: Error reading from 512 with length 256",
        "Backup: Error reading from 640 with length 128",
        "Backup: Error reading from 640 with length 64",
        "Backup: Error reading from 672 with length 32",
        "Backup: Error reading from 688 with length 16",
        "Backup: Error reading from 696 with length 8",
        "Backup: Error reading from 700 with length 4",
        "Backup: Error reading from 700 with length 2",
        "Backup: Error reading from 700 with length 1", "Backup: Giving up on block 700"},
       {{0, 512},   {512, 512}, {512, 256}, {512, 128}, {640, 128}, {640, 64}, {640, 32},
        {672, 32},  {672, 16},  {688, 16},  {688, 8},   {696, 8},   {696, 4},  {700, 4},
        {700, 2},   {700, 1},   {701, 1},   {702, 2},   {704, 64},  {768, 256}},
       100},
      {"every block unreadable: all zeros at full length", 512, 4, 1,
       [](zvtest::MemoryDataSource& s) { s.badBlocks = {0, 1, 2, 3}; },
       {Box("BackupForm.MessageCompletedWithErrors",
            Params({{"SOURCE", src}, {"DESTINATION", "drive.zvi"}, {"POS", "4"},
                    {"TOTAL", "4"}, {"ERRORS", "4"}}))},
       4, {0, 1, 2, 3},
       {"Backup: Error reading from 0 with length 2", "Backup: Error reading from 0 with length 1",
        "Backup: Giving up on block 0", "Backup: Error reading from 1 with length 1",
        "Backup: Giving up on block 1", "Backup: Error reading from 2 with length 2",
        "Backup: Error reading from 2 with length 1", "Backup: Giving up on block 2",
        "Backup: Error reading from 3 with length 1", "Backup: Giving up on block 3"},
       {{0, 2}, {0, 1}, {1, 1}, {2, 2}, {2, 1}, {3, 1}}, 100},
      {"the drive lost in chunk 3 (error 21): not split, the partial image ends before it", 512,
       2048, 256, [](zvtest::MemoryDataSource& s) { s.loseAfterReads = 2; },
       {Box("BackupForm.MessageAbortedWithErrors",
            Params({{"TARGET", src}, {"DESTINATION", "drive.zvi.partial"}, {"POS", "1024"},
                    {"TOTAL", "2048"}, {"ERRORS", "1024"}}))},
       1024, {},
       {"Backup: Error reading from 1024 with length 512",
        "Backup: Ended at block 1024 of 2048; the image so far is kept as " + image + ".partial"},
       {{0, 512}, {512, 512}, {1024, 512}}, 50, true},
      {"Cancel during chunk 3: no file", 512, 2048, 256,
       [this](zvtest::MemoryDataSource& s) {
         s.onTransfer = [this, &s] {
           if (s.readCalls == 3) form->BtnCancel->click();
         };
       },
       {Box("BackupForm.MessageBackupCancelled",
            Params({{"SOURCE", src}, {"DESTINATION", "drive.zvi"}, {"TOTAL", "2048"},
                    {"ERRORS", "1024"}}))},
       -1, {}, {}, {{0, 512}, {512, 512}, {1024, 512}}, -1},
      {"a failing write of the last chunk (a full disk) is never Completed", 512, 1024, 256,
       [this](zvtest::MemoryDataSource&) { failWrite = 2; },
       {Box("BackupForm.CantWriteImage", Params({{"DESTINATION", image}, {"REASON", reason(ENOSPC)}})),
        Box("BackupForm.MessageAbortedWithErrors",
            Params({{"TARGET", src}, {"DESTINATION", "drive.zvi.partial"}, {"POS", "512"},
                    {"TOTAL", "1024"}, {"ERRORS", "512"}}))},
       512, {},
       {"Backup: Cannot write " + image + ": " + reason(ENOSPC),
        "Backup: Ended at block 512 of 1024; the image so far is kept as " + image + ".partial"},
       {}, -1, true},
      {"a failing final sync: no block counts as stored", 512, 1024, 256,
       [this](zvtest::MemoryDataSource&) { failSync = true; },
       {Box("BackupForm.CantWriteImage", Params({{"DESTINATION", image}, {"REASON", reason(EIO)}})),
        Box("BackupForm.MessageAbortedWithErrors",
            Params({{"TARGET", src}, {"DESTINATION", "drive.zvi.partial"}, {"POS", "1024"},
                    {"TOTAL", "1024"}, {"ERRORS", "1024"}}))},
       1024, {},
       {"Backup: Cannot write " + image + ": " + reason(EIO),
        "Backup: Ended at block 1024 of 1024; the image so far is kept as " + image + ".partial"},
       {}, -1, true},
      {"a failing close", 512, 1024, 256, [this](zvtest::MemoryDataSource&) { failClose = true; },
       {Box("BackupForm.CantWriteImage", Params({{"DESTINATION", image}, {"REASON", reason(EIO)}})),
        Box("BackupForm.MessageAbortedWithErrors",
            Params({{"TARGET", src}, {"DESTINATION", "drive.zvi.partial"}, {"POS", "1024"},
                    {"TOTAL", "1024"}, {"ERRORS", "1024"}}))},
       1024, {},
       {"Backup: Cannot write " + image + ": " + reason(EIO),
        "Backup: Ended at block 1024 of 1024; the image so far is kept as " + image + ".partial"},
       {}, -1, true},
      {"a read claim refused: only its box, no file", 512, 1024, 256,
       [](zvtest::MemoryDataSource& s) { s.grantReadLock = false; },
       {Box("BackupForm.CantGetReadAccess", Params({{"TARGET", src}}))}, -1, {}, {}, {}, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    boxes.clear();
    events.Clear();
    failWrite = 0;
    failSync = failClose = false;
    SetKilobytesPerRead(row.kilobytes);
    std::filesystem::remove(image);
    std::filesystem::remove(image + ".partial");
    zvtest::MemoryDataSource source(&engine, src, row.blockSize, row.blockCount);
    source.FillPattern();
    if (row.arrange) row.arrange(source);
    Run(source, image);

    EXPECT_EQ(BoxTexts(), row.boxes);
    for (const SeenBox& b : boxes) {
      const bool result = b.text == row.boxes.back() && row.boxes.back().rfind("BackupForm.Message", 0) == 0;
      EXPECT_EQ(b.icon, result ? QMessageBox::Information : QMessageBox::Critical) << b.text;
      EXPECT_EQ(b.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
    EXPECT_EQ(Problems("GUI.Backup"), row.log);
    if (!row.reads.empty()) {
      EXPECT_EQ(source.reads, row.reads);
    }
    const std::string kept = row.partial ? image + ".partial" : image;
    EXPECT_EQ(std::filesystem::exists(image), row.imageBlocks >= 0 && !row.partial);
    EXPECT_EQ(std::filesystem::exists(image + ".partial"), row.partial);
    if (row.imageBlocks >= 0) {
      EXPECT_TRUE(ReadFile(kept) == Expected(source, row.imageBlocks, row.zeros));
    }
    if (row.gauge >= 0) {
      EXPECT_EQ(form->GaugeProgress->value(), row.gauge);
    }
    EXPECT_EQ(source.readLocksHeld, 0);
    EXPECT_EQ(source.readLocksTaken, source.grantReadLock ? 1 : 0);
    EXPECT_EQ(source.readLocksReleased, source.readLocksTaken);
    EXPECT_TRUE(form->Finished);
    EXPECT_EQ(form->RunsStarted(), 1);
  }
}

// The progress text counts the blocks processed so far and switches to the
// errors text from the chunk with the unreadable block on.
TEST_F(Backup, ProgressTextAndSpeed) {
  SetKilobytesPerRead(4);  // 8 blocks of 512 bytes per chunk
  zvtest::MemoryDataSource source(&engine, "MEM", 512, 32);
  source.badBlocks = {20};
  std::vector<std::string> labels;
  source.onTransfer = [&] {
    if (form) labels.push_back(form->LabelProgress->text().toStdString());
    tick += 2500;  // each read takes 2.5 s
  };
  Run(source, Path("p.zvi"));
  // The label as the first read began: the start text. Before the end: the
  // speed of the last measurement that crossed five seconds, after the
  // chunk of the unreadable block (seven reads): (12288 - 8192) / 5 bytes.
  // At the end: the run's average, 16384 bytes in ten reads of 2.5 s.
  ASSERT_GE(labels.size(), 4u);
  EXPECT_EQ(labels[0], Box("BackupForm.LabelBackupProgress",
                           Params({{"POS", "0 B"}, {"TOTAL", "16 kB"}, {"SPEED", "0 B"}})));
  EXPECT_EQ(labels.back(),
            Box("BackupForm.LabelBackupProgress_WithErrors",
                Params({{"POS", "12 kB"}, {"TOTAL", "16 kB"}, {"SPEED", "819 B"}, {"ERRORS", "1"}})));
  EXPECT_EQ(form->LabelProgress->text().toStdString(),
            Box("BackupForm.LabelBackupProgress_WithErrors",
                Params({{"POS", "16 kB"}, {"TOTAL", "16 kB"}, {"SPEED", "655 B"}, {"ERRORS", "1"}})));

  // A run shorter than five seconds ends on its average, not on 0 B/s:
  // 1 MiB in 4 reads of 0.1 s.
  SetKilobytesPerRead(256);
  zvtest::MemoryDataSource quick(&engine, "MEM", 512, 2048);
  quick.onTransfer = [&] { tick += 100; };
  Run(quick, Path("q.zvi"));
  EXPECT_EQ(form->LabelProgress->text().toStdString(),
            Box("BackupForm.LabelBackupProgress",
                Params({{"POS", AppLanguage->FormatSize(1 << 20)},
                        {"TOTAL", AppLanguage->FormatSize(1 << 20)},
                        {"SPEED", AppLanguage->FormatSize(2621440)},
                        {"ERRORS", "0"}})));
}

// The setting per drive kind, bounded: 0 is 256 kB, above 8192 (as an
// unsigned number) is 8192; a setting smaller than a block reads one block.
TEST_F(Backup, TheSettingGivesTheReadSize) {
  const struct {
    std::int32_t setting;
    std::int64_t blocksPerRead;
  } cases[] = {{0, 128}, {9000, 4096}, {-1, 4096}, {16, 8}, {1, 1}, {8192, 4096}, {256, 128}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    SetKilobytesPerRead(c.setting);
    zvtest::MemoryDataSource source(&engine, "MEM2K", 2048, 4100);
    source.driveType = CDataSource::kRemovable;
    Run(source, Path("k.zvi"));
    ASSERT_FALSE(source.reads.empty());
    EXPECT_EQ(source.reads[0], std::make_pair(std::int64_t{0}, c.blocksPerRead));
    EXPECT_EQ(std::filesystem::file_size(Path("k.zvi")), 4100u * 2048);
    EXPECT_EQ(source.reads.size(),
              static_cast<std::size_t>((4100 + c.blocksPerRead - 1) / c.blocksPerRead));
  }
  // Each kind reads its own value.
  EXPECT_EQ(CBackupRun::KilobytesSetting(CDataSource::kFixed), 256);
  UserConfig->FindValueByPath("UserOptions/BackupBytesPerRead/DefaultFile")->SetInt(1024);
  EXPECT_EQ(CBackupRun::KilobytesSetting(CDataSource::kImageFile), 1024);
  EXPECT_EQ(CBackupRun::KilobytesSetting(CDataSource::kOther), 256);
}

// Geometries the run cannot work with are refused before any claim or file.
TEST_F(Backup, UnusableGeometriesAreRefusedBeforeTheClaim) {
  const struct {
    std::int64_t blockSize;
    std::int64_t blockCount;
  } cases[] = {{0, 10}, {512, 0}, {8 * 1024 * 1024 + 512, 1}, {1 << 20, INT64_MAX / 1024}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.blockSize) + " x " + std::to_string(c.blockCount));
    boxes.clear();
    events.Clear();
    zvtest::MemoryDataSource source(&engine, "ODD", 512, 1);
    source.reportedBlockSize = c.blockSize;
    source.reportedBlockCount = c.blockCount;
    Run(source, Path("g.zvi"));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{Box("BackupForm.CantGetReadAccess",
                                                       Params({{"TARGET", "ODD"}}))});
    EXPECT_EQ(Problems("GUI.Backup"),
              std::vector<std::string>{"Backup: Refused ODD: block size " +
                                       std::to_string(c.blockSize) + ", block count " +
                                       std::to_string(c.blockCount)});
    EXPECT_EQ(source.readLocksTaken, 0);
    EXPECT_TRUE(source.reads.empty());
    EXPECT_FALSE(std::filesystem::exists(Path("g.zvi")));
  }
}

// The stop signal ends the run after the current chunk without a box; the
// image is kept as ".partial", never over a file of that name.
TEST_F(Backup, TheStopSignalKeepsThePartialImage) {
  const std::string image = Path("stop.zvi");
  WriteFile(image + ".partial", {1, 2, 3});
  zvtest::MemoryDataSource source(&engine, "MEM", 512, 2048);
  source.FillPattern();
  source.onTransfer = [&] {
    if (source.readCalls == 2) stop = true;
  };
  Run(source, image);
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(std::filesystem::exists(image));
  EXPECT_EQ(ReadFile(image + ".partial"), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_TRUE(ReadFile(image + ".partial-2") == Expected(source, 1024, {}));
  EXPECT_EQ(Problems("GUI.Backup"),
            std::vector<std::string>{"Backup: Stopped by the stop signal at block 1024 of 2048; "
                                     "the image so far is kept as " +
                                     image + ".partial-2"});
  EXPECT_EQ(source.readLocksHeld, 0);
  EXPECT_EQ(source.readLocksReleased, 1);
}

// An unreadable area of 900 blocks across two chunks: each of its blocks
// costs about one device call (a run right behind a block given up is read
// block by block while it fails), not the two of halving down to it, and
// the image is still exact.
TEST_F(Backup, AnUnreadableAreaCostsAboutOneReadPerBlock) {
  const std::string image = Path("area.zvi");
  zvtest::MemoryDataSource source(&engine, "MEM", 512, 2048);
  source.FillPattern();
  std::set<std::int64_t> bad;
  for (std::int64_t b = 600; b < 1500; ++b) bad.insert(b);
  source.badBlocks = bad;
  Run(source, image);
  ASSERT_EQ(BoxTexts(), std::vector<std::string>{Box("BackupForm.MessageCompletedWithErrors",
                                                     Params({{"SOURCE", "MEM"},
                                                             {"DESTINATION", "area.zvi"},
                                                             {"POS", "2048"},
                                                             {"TOTAL", "2048"},
                                                             {"ERRORS", "900"}}))});
  EXPECT_TRUE(ReadFile(image) == Expected(source, 2048, bad));
  EXPECT_LT(source.readCalls, 1000);
}

// A drive source that steps over a damaged area as a real one does: its
// ordinary reads fail every block of the area, its rescue reads only the
// blocks the device cannot read.
class SteppingSource : public zvtest::MemoryDataSource, public CRescueReads {
 public:
  using MemoryDataSource::MemoryDataSource;
  void SetRescueReads(bool on) override {
    badBlocks = on ? unreadable : area;
    goingBack = on;
  }
  bool RescueReads() const override { return goingBack; }
  std::set<std::int64_t> area;        // fails without rescue reads
  std::set<std::int64_t> unreadable;  // fails with them
  bool goingBack = false;             // rescue reads on
};

// Going back over a damaged area after the pass takes a failed read per
// block, 20 ms each here (on a real failing drive, 40 minutes for 120,000
// blocks): the label says that the run is going back and moves at least
// every few seconds, though only a small island reads, and the image gets
// the island.
TEST_F(Backup, GoingBackTheLabelSaysSoAndMovesEveryFewSeconds) {
  const std::string image = Path("back.zvi");
  SteppingSource source(&engine, "MEM", 512, 8192);
  source.FillPattern();
  source.area = Range(1000, 7000);
  source.unreadable = source.area;
  for (std::int64_t b = 4000; b < 4016; ++b) source.unreadable.erase(b);
  source.badBlocks = source.area;
  struct Seen {
    std::uint32_t tick;
    std::string label;
  };
  std::vector<Seen> seen;
  source.onTransfer = [&] {
    tick += 20;
    if (form && source.goingBack) seen.push_back({tick, form->LabelProgress->text().toStdString()});
  };
  Run(source, image);
  ASSERT_GT(seen.size(), 5000u);
  EXPECT_TRUE(ReadFile(image) == Expected(source, 8192, source.unreadable));
  // From the second read going back on (the first shows what the pass
  // left), every label names going back, and none stays for 3 s.
  std::uint32_t longest = 0;
  std::size_t changes = 0;
  std::size_t otherLabels = 0;
  std::uint32_t since = seen[1].tick;
  for (std::size_t i = 1; i < seen.size(); ++i) {
    otherLabels += seen[i].label.rfind("BackupForm.LabelGoingBack ", 0) == 0 ? 0 : 1;
    if (seen[i].label == seen[i - 1].label) continue;
    longest = std::max(longest, seen[i].tick - since);
    since = seen[i].tick;
    ++changes;
  }
  longest = std::max(longest, seen.back().tick - since);
  EXPECT_EQ(otherLabels, 0u) << "labels going back that do not say so, the last: "
                             << seen.back().label;
  EXPECT_LE(longest, 3000u) << "the label stayed " << longest << " ms, " << changes
                            << " changes going back";
  EXPECT_NE(seen.back().label.find(" TOTAL=6000 "), std::string::npos) << seen.back().label;

  // The dialog in the shipped English, halfway back.
  ASSERT_TRUE(AppLanguage->LoadFile(std::string(std::getenv("ZV_BIN_DIR")) + "/LNG/0000.LNG"));
  source.goingBack = false;
  source.badBlocks = source.area;
  std::size_t back = 0;
  bool saved = false;
  source.onTransfer = [&] {
    tick += 20;
    if (form && source.goingBack && ++back == 3000)
      saved = form->grab().save(QString::fromStdString(ScreenPath("backup-going-back.png")));
  };
  Run(source, image);
  EXPECT_TRUE(saved);
}

// Chunks of 16 kB that read nothing, one after another inside a damaged
// area, ask the drive whether it is still there once per run of them, not
// once each (a drive's refresh opens and queries the device); a drive lost
// inside such a run still ends the backup, since its reads fail then with
// another error.
TEST_F(Backup, ChunksThatReadNothingRefreshTheDriveOncePerFailedRun) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::int64_t, std::int64_t>> areas;  // [first, end) of bad blocks
    std::int64_t loseAtRead;  // the drive is lost at this read call; -1: never
    int refreshes;
    const char* result;
  };
  const Case cases[] = {
      {"one area over 27 whole chunks", {{600, 1500}}, -1, 1,
       "BackupForm.MessageCompletedWithErrors"},
      {"two areas", {{600, 1500}, {1700, 1800}}, -1, 2, "BackupForm.MessageCompletedWithErrors"},
      {"the drive lost inside an area", {{600, 1500}}, 200, 2,
       "BackupForm.MessageAbortedWithErrors"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.clear();
    SetKilobytesPerRead(16);
    const std::string image = Path("area.zvi");
    std::filesystem::remove(image + ".partial");
    zvtest::MemoryDataSource source(&engine, "MEM", 512, 2048);
    source.FillPattern();
    std::set<std::int64_t> bad;
    for (const auto& [first, end] : c.areas)
      for (std::int64_t b = first; b < end; ++b) bad.insert(b);
    source.badBlocks = bad;
    if (c.loseAtRead >= 0) {
      source.onTransfer = [&] {
        if (source.readCalls == c.loseAtRead) source.Lose();
      };
    }
    Run(source, image);
    EXPECT_EQ(source.refreshes, c.refreshes);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind(std::string(c.result) + " ", 0), 0u) << boxes[0].text;
    if (c.loseAtRead < 0) {
      EXPECT_TRUE(ReadFile(image) == Expected(source, 2048, bad));
    }
  }
}

// A drive that fails every read past its first MiB while it stays ready:
// the backup gives it up after 16 MiB of unreadable blocks instead of
// splitting every chunk left, once a few probes ahead up to its end have
// read nothing, keeps the image so far as ".partial" and names the drive
// and the last sector it delivered.
TEST_F(Backup, ADriveThatAnswersNoReadIsGivenUpAndItsImageKept) {
  const std::string image = Path("dying.zvi");
  constexpr std::int64_t kBlocks = (std::int64_t{24} << 20) / 512;
  zvtest::MemoryDataSource source(&engine, "MEM", 512, kBlocks);
  source.FillPattern();
  for (std::int64_t b = 2048; b < kBlocks; ++b) source.badBlocks.insert(b);
  Run(source, image);
  // 256 kB chunks: the one that ends 16 MiB past the last good block.
  const std::int64_t end = 2048 + (std::int64_t{16} << 20) / 512;
  ASSERT_EQ(BoxTexts(), std::vector<std::string>{
                            Box("BackupForm.MessageDriveUnresponsive",
                                "TARGET=MEM\nSECTOR=2047\nDESTINATION=dying.zvi.partial\nPOS=" +
                                    std::to_string(end) + "\nTOTAL=" + std::to_string(kBlocks) +
                                    "\nERRORS=" + std::to_string(kBlocks - 2048) + "\n")});
  EXPECT_FALSE(std::filesystem::exists(image));
  std::set<std::int64_t> zeros;
  for (std::int64_t b = 2048; b < end; ++b) zeros.insert(b);
  EXPECT_TRUE(ReadFile(image + ".partial") == Expected(source, end, zeros));
  // Read up to the chunk that ends 16 MiB past the last good block; further
  // on only the probes ahead, a few blocks each at growing steps, the last
  // at the drive's end.
  const auto [furthest, probes] = source.ReadsUpTo(end);
  EXPECT_EQ(furthest, end);
  EXPECT_LE(probes.size(), 12u);
  for (const auto& [first, count] : probes)
    EXPECT_LE(count, CUnreadableStretch::kProbeBlocks) << "a read of " << count << " at " << first;
  ASSERT_FALSE(probes.empty());
  EXPECT_EQ(probes.back().first + probes.back().second, kBlocks);
  EXPECT_EQ(source.readLocksHeld, 0);
}

// A dead drive whose last MiB is still held of reads made before its death
// (the page cache keeps what any program listing the drives read there): the
// ordinary reads answer the probes at its end from there, the drive itself
// answers nothing. The probe is asked of the drive: it is given up, not taken
// for one with a damaged area and read on to its end.
TEST_F(Backup, ADeadDriveIsGivenUpThoughWhatWasHeldOfItsEndStillReads) {
  const std::string image = Path("dead.zvi");
  constexpr std::int64_t kBlocks = (std::int64_t{24} << 20) / 512;
  constexpr std::int64_t kHeldFrom = kBlocks - 2048;
  SteppingSource source(&engine, "MEM", 512, kBlocks);
  source.FillPattern();
  source.area = Range(2048, kHeldFrom);
  source.unreadable = Range(2048, kBlocks);
  source.badBlocks = source.area;
  Run(source, image);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.rfind("BackupForm.MessageDriveUnresponsive ", 0), 0u) << boxes[0].text;
  EXPECT_FALSE(std::filesystem::exists(image));
}

// A file of the chosen name is replaced by a new one: its other names (a
// hard link) keep the old bytes.
TEST_F(Backup, AnExistingFileIsReplacedByANewOne) {
  const std::string image = Path("old.zvi");
  WriteFile(image, std::vector<std::uint8_t>(3 * 1024 * 1024, 0xAB));
  ASSERT_EQ(::link(image.c_str(), Path("other-name").c_str()), 0);
  zvtest::MemoryDataSource source(&engine, "MEM", 512, 100);
  source.FillPattern();
  Run(source, image);
  EXPECT_TRUE(ReadFile(image) == Expected(source, 100, {}));
  EXPECT_EQ(ReadFile(Path("other-name")), std::vector<std::uint8_t>(3 * 1024 * 1024, 0xAB));
}

// The image holds every byte of the drive, so that only its owner may read
// it, whatever the umask, as a new name and as a file replaced.
TEST_F(Backup, TheImageIsOpenToItsOwnerAlone) {
  WriteFile(Path("shared.zvi"), {1, 2, 3});
  ASSERT_EQ(::chmod(Path("shared.zvi").c_str(), 0644), 0);
  const mode_t umask = ::umask(022);
  for (const char* name : {"new.zvi", "shared.zvi"}) {
    SCOPED_TRACE(name);
    zvtest::MemoryDataSource source(&engine, "MEM", 512, 16);
    Run(source, Path(name));
    struct stat st {};
    ASSERT_EQ(::stat(Path(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  ::umask(umask);
}

// A name that holds no regular file is refused: nothing is written through
// it and nothing else is touched; the run ends as a failed creation.
TEST_F(Backup, ImagePathsThatAreNoRegularFileAreRefused) {
  WriteFile(Path("target"), {7, 7, 7});
  ASSERT_EQ(::symlink(Path("target").c_str(), Path("link.zvi").c_str()), 0);
  ASSERT_EQ(::symlink(Path("missing").c_str(), Path("dangling.zvi").c_str()), 0);
  ASSERT_EQ(::mkfifo(Path("fifo.zvi").c_str(), 0600), 0);
  std::filesystem::create_directory(Path("folder.zvi"));
  const struct {
    std::string path;
    int error;
  } cases[] = {{"/dev/full", EEXIST},          {Path("link.zvi"), ELOOP},
               {Path("dangling.zvi"), ELOOP},  {Path("fifo.zvi"), EEXIST},
               {Path("folder.zvi"), EISDIR},   {Path("no-folder/x.zvi"), ENOENT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    boxes.clear();
    zvtest::MemoryDataSource source(&engine, "MEM", 512, 64);
    Run(source, c.path);
    // One box, the one that says why: no image was made.
    EXPECT_EQ(BoxTexts(),
              (std::vector<std::string>{
                  Box("BackupForm.CantCreateImage",
                      Params({{"DESTINATION", c.path}, {"REASON", std::strerror(c.error)}}))}));
    EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(source.readLocksTaken, 1);
    EXPECT_EQ(source.readLocksReleased, 1);
    EXPECT_TRUE(source.reads.empty());
  }
  EXPECT_EQ(ReadFile(Path("target")), (std::vector<std::uint8_t>{7, 7, 7}));
  EXPECT_FALSE(std::filesystem::exists(Path("missing")));
  EXPECT_TRUE(std::filesystem::is_fifo(Path("fifo.zvi")));
  EXPECT_TRUE(std::filesystem::is_empty(Path("folder.zvi")));
}

// Cancel removes the image only while its name is still the run's file:
// another file put in its place stays.
TEST_F(Backup, CancelLeavesAFileSwappedInUnderTheName) {
  const std::string image = Path("swap.zvi");
  zvtest::MemoryDataSource source(&engine, "MEM", 512, 2048);
  source.onTransfer = [&] {
    if (source.readCalls != 2) return;
    std::filesystem::rename(image, Path("moved.zvi"));
    WriteFile(image, {4, 5, 6});
    form->BtnCancel->click();
  };
  Run(source, image);
  EXPECT_EQ(ReadFile(image), (std::vector<std::uint8_t>{4, 5, 6}));
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().text,
            Box("BackupForm.MessageBackupCancelled",
                Params({{"SOURCE", "MEM"}, {"DESTINATION", "swap.zvi"}, {"TOTAL", "2048"},
                        {"ERRORS", "1536"}})));
}

// An image on the disk being backed up is refused before the read claim,
// with nothing created. On the fake root, the image folder's real file
// system stands as partition sdb1 of the fake disk sdb.
TEST_F(Backup, AnImageOnTheSourcesDiskIsRefused) {
  zvtest::FakeSystemRoot root;
  const dev_t under = root.AdoptFileSystemOf(folder, "sdb1", makedev(259, 901));
  for (std::uint32_t minorNumber : {900u, 902u, 910u}) {
    ASSERT_NE(under, makedev(259, minorNumber)) << "the folder's file system takes a test number";
  }
  root.AddDisk({.name = "sdb", .major = 259, .minor = 900, .sizeBytes = 1 << 20});
  root.AddPartition(
      "sdb", {.name = "sdb1", .major = major(under), .minor = minor(under), .sizeBytes = 1 << 19},
      1, 2048);
  root.AddPartition("sdb", {.name = "sdb2", .major = 259, .minor = 902, .sizeBytes = 1 << 18}, 2,
                    4096);
  root.AddDisk({.name = "sdc", .major = 259, .minor = 910, .sizeBytes = 1 << 20});
  const plat::VolumeSystem system = root.System();
  volumeSystem = &system;

  const struct {
    const char* sourcePath;
    std::string image;
    bool refused;
  } cases[] = {
      {"/dev/sdb1", Path("a.zvi"), true},
      {"/dev/sdb2", Path("a.zvi"), true},
      {"/dev/sdb", Path("a.zvi"), true},
      // A folder that does not exist yet lies where its nearest parent does.
      {"/dev/sdb2", Path("new/deeper/a.zvi"), true},
      {"/dev/sdc", Path("a.zvi"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.sourcePath) + " into " + c.image);
    boxes.clear();
    events.Clear();
    std::filesystem::remove(Path("a.zvi"));
    zvtest::MemoryDataSource source(&engine, "MEM", 512, 64);
    source.path = c.sourcePath;
    Run(source, c.image);
    if (c.refused) {
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{Box(
                                "BackupForm.ImageOnSourceDrive",
                                Params({{"SOURCE", c.sourcePath}, {"DESTINATION", c.image}}))});
      EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
      EXPECT_EQ(Problems("GUI.Backup"),
                std::vector<std::string>{"Backup: Refused " + c.image + ": it lies on the disk of " +
                                         c.sourcePath});
      EXPECT_EQ(source.readLocksTaken, 0);
      EXPECT_FALSE(std::filesystem::exists(c.image));
    } else {
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{Box(
                                "BackupForm.MessageCompleted",
                                Params({{"SOURCE", c.sourcePath}, {"DESTINATION", "a.zvi"},
                                        {"TOTAL", "64"}}))});
      EXPECT_EQ(std::filesystem::file_size(c.image), 64u * 512);
    }
  }
  volumeSystem = nullptr;
}

// The image opens again through the engine's disk-image source as 512-byte
// blocks that equal the source's bytes.
TEST_F(Backup, TheImageMountsAsTheSourcesBytes) {
  for (std::int64_t blockSize : {512, 2048}) {
    SCOPED_TRACE(blockSize);
    const std::string image = Path("round-" + std::to_string(blockSize) + ".zvi");
    zvtest::MemoryDataSource source(&engine, "MEM", blockSize, 300);
    source.FillPattern();
    Run(source, image);
    CDataSource* mounted = engine.MountFile(image.c_str());
    ASSERT_NE(mounted, nullptr);
    EXPECT_EQ(mounted->GetBlockSize(), 512);
    ASSERT_EQ(mounted->GetBlockCount(), 300 * blockSize / 512);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(300 * blockSize));
    ASSERT_TRUE(mounted->AcquireReadLock());
    EXPECT_TRUE(mounted->ReadBlocks(0, mounted->GetBlockCount(), bytes.data()));
    mounted->ReleaseReadLock();
    engine.UnmountFile(mounted);
    EXPECT_TRUE(bytes == source.Bytes());
  }
}

}  // namespace
}  // namespace drivetools_test
