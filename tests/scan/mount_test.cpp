// Mounting and unmounting disk images, and a scan of a mounted image.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/zorvanta.h"
#include "platform/direct_reads.h"
#include "platform/last_error.h"
#include "plugin/data_source.h"
#include "tests/scan/image_files.h"
#include "tests/support/memory_data_source.h"
#include "tests/support/recording_event_handler.h"
#include "tests/support/scripted_handler.h"

namespace zvtest {
namespace {

using Lines = std::vector<std::string>;

class Mounting : public testing::Test {
 protected:
  void SetUp() override { engine.SetEventHandler(&events); }
  void TearDown() override {
    // Counts down so that each unmount, which takes the source out of the engine's list, cannot
    // shift the sources still to visit. Sources not mounted from a file only get a warning and
    // stay, as OnlyMountedSourcesAreUnmounted shows. This runs before the members are destroyed,
    // so every image is closed before the folder is removed.
    for (int i = engine.GetDataSourceCount() - 1; i >= 0; --i) engine.UnmountFile(engine.GetDataSource(i));
  }
  // "[category] text" of the log plus the data-source events, in order.
  Lines Record() const {
    Lines out;
    for (const EventRecord& r : events.events) {
      // Log entries carry their level as a prefix, for example "3:[ZVCORE] Mounting file …". The
      // rfind call with position 0 is a prefix test that keeps every DataSource event.
      if (r.op == "Log") out.push_back(std::to_string(r.level) + ":[" + r.category + "] " + r.text);
      else if (r.op.rfind("DataSource", 0) == 0) out.push_back(r.op);
    }
    return out;
  }

  ZV::CZorvanta engine;
  RecordingEventHandler events;
  ImageFolder folder;
};

TEST_F(Mounting, ImageMountsAsReadyImageSourceOf512ByteBlocks) {
  // 700 bytes are one full 512-byte block plus 188 bytes, and the expected block count of 2 shows
  // that a partial last block counts as a block.
  const std::string path = folder.Write("card.img", PatternBytes(700));
  CDataSource* source = engine.MountFile(path.c_str());
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(std::string(source->GetName()), "ZVFileDS_" + path);
  EXPECT_EQ(engine.FindDataSource(("ZVFileDS_" + path).c_str()), source);
  EXPECT_TRUE(source->IsReady());
  EXPECT_EQ(source->GetDriveType(), 4);
  EXPECT_EQ(source->GetBlockSize(), 512);
  EXPECT_EQ(source->GetBlockCount(), 2);
  const std::string state = "UI=ZVFileDS_" + path + ", BS=512, BC=2, R=true, F=true, FN=" + path;
  // The source is announced as Added while still closed (BS=0, BC=0, R=false) and only reports its
  // real size in the Changed line once the file is open.
  EXPECT_EQ(Record(), (Lines{"3:[ZVCORE] Mounting file " + path,
                             "1:[ZVCORE.FileDS] Added: UI=ZVFileDS_" + path +
                                 ", BS=0, BC=0, R=false, F=false, FN=" + path,
                             "DataSourceAdded", "1:[ZVCORE.FileDS] Changed: " + state,
                             "DataSourceChanged"}));
}

TEST_F(Mounting, SamePathMountsOnceAtATime) {
  const std::string path = folder.Write("a.img", PatternBytes(1024));
  CDataSource* first = engine.MountFile(path.c_str());
  ASSERT_NE(first, nullptr);
  events.Clear();
  // Clearing the last error first makes sure the expected code comes from the refused second mount
  // and not from earlier calls.
  plat::SetLastError(0);
  EXPECT_EQ(engine.MountFile(path.c_str()), nullptr);
  EXPECT_EQ(plat::GetLastError(), 80u);
  EXPECT_EQ(Record(), (Lines{"4:[ZVCORE] File DS not loaded - can't mount file " + path}));
  EXPECT_TRUE(first->IsReady());

  events.Clear();
  engine.UnmountFile(first);
  EXPECT_EQ(Record(), (Lines{"3:[ZVCORE] Unmounting file " + path,
                             "1:[ZVCORE.FileDS] Deleted: UI=ZVFileDS_" + path +
                                 ", BS=512, BC=2, R=true, F=true, FN=" + path,
                             "DataSourceRemoved"}));
  EXPECT_EQ(engine.FindDataSource(("ZVFileDS_" + path).c_str()), nullptr);
  // Once unmounted, the path is free again, so the one-mount-per-path rule is keyed on what is
  // currently mounted.
  EXPECT_NE(engine.MountFile(path.c_str()), nullptr) << "mountable again";
}

// A handler whose log callback clobbers the thread's last error, as a GUI
// that touches the file system while logging would.
class ClobberingHandler : public RecordingEventHandler {
 public:
  void Log(const char* category, int level, const char* text) override {
    RecordingEventHandler::Log(category, level, text);
    // The base call comes first so the line is recorded before the error is wiped.
    plat::SetLastError(0);
  }
};

TEST_F(Mounting, MissingImageFailsWithTheOpenErrorWhateverTheLogDid) {
  ClobberingHandler clobbering;
  engine.SetEventHandler(&clobbering);
  const std::string path = folder.Path("missing.img");
  EXPECT_EQ(engine.MountFile(path.c_str()), nullptr);
  // The open's error code must survive the logging that follows it, so the engine has to capture
  // the code before it logs anything.
  EXPECT_EQ(plat::GetLastError(), 2u);
  Lines lines = clobbering.LogLines();
  const std::string closed = "UI=ZVFileDS_" + path + ", BS=0, BC=0, R=false, F=false, FN=" + path;
  // A failed mount still creates the source and then deletes it, which gives exactly one Added and
  // one Removed event.
  EXPECT_EQ(lines, (Lines{"[ZVCORE] Mounting file " + path, "[ZVCORE.FileDS] Added: " + closed,
                          "[ZVCORE.FileDS] Error opening '" + path + "': '2",
                          "[ZVCORE] Error mounting file " + path + ": 2",
                          "[ZVCORE.FileDS] Deleted: " + closed}));
  EXPECT_EQ(engine.FindDataSource(("ZVFileDS_" + path).c_str()), nullptr);
  EXPECT_EQ(clobbering.Of("DataSourceAdded").size(), 1u);
  EXPECT_EQ(clobbering.Of("DataSourceRemoved").size(), 1u);
}

TEST_F(Mounting, OnlyRegularFilesAndBlockDevicesAreImages) {
  const std::string fifo = folder.Path("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The three paths are a FIFO, the folder itself (the trailing slash from an empty name) and a
  // character device. Opening a FIFO for reading would block until a writer appears.
  for (const std::string& path : {fifo, folder.Path(""), std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    plat::SetLastError(0);
    EXPECT_EQ(engine.MountFile(path.c_str()), nullptr) << "refused, and without waiting for a writer";
    EXPECT_EQ(plat::GetLastError(), 87u);
  }
}

TEST_F(Mounting, EmptyImageMountsWithoutBlocks) {
  // Zero bytes give a ready source with no blocks rather than a failure.
  const std::string path = folder.Write("empty.img", "");
  CDataSource* source = engine.MountFile(path.c_str());
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(source->IsReady());
  EXPECT_EQ(source->GetBlockSize(), 512);
  EXPECT_EQ(source->GetBlockCount(), 0);
}

TEST_F(Mounting, OnlyMountedSourcesAreUnmounted) {
  MemoryDataSource other(&engine, "mem", 512, 4);
  events.Clear();
  engine.UnmountFile(&other);
  EXPECT_EQ(Record(), (Lines{"4:[ZVCORE] Data source mem was not mounted - can't unmount"}));
  EXPECT_EQ(engine.FindDataSource("mem"), &other);
}

TEST_F(Mounting, ScanOfAMountedImageDeliversByteExactWindows) {
  // 100 full blocks plus 300 bytes give 101 blocks, the last one partial.
  const std::string bytes = PatternBytes(100 * 512 + 300);
  const std::string path = folder.Write("scan.img", bytes);
  CDataSource* source = engine.MountFile(path.c_str());
  ASSERT_NE(source, nullptr);
  ScriptedContentHandler a(&engine, "A");
  ScriptedContentHandler b(&engine, "B");
  a.starts[3] = {true, true, 1600, 40000};     // across many runs
  b.starts[90] = {true, true, 46100, -1};      // open until the end
  b.ends = {{false, -1}};                      // so the partial last block goes too
  events.Clear();
  EXPECT_TRUE(engine.Scan(source));
  std::vector<EventRecord> files = events.Of("FileRecovered");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].extra, bytes.substr(1600, 40000 - 1600));
  // Expected bytes run to 51,500, the image's end, not to 51,712, the end of block 101.
  EXPECT_EQ(files[1].extra, bytes.substr(46100))
      << "the last block is the file's last bytes and zeros, but a file ends with the image";
  // A value of 1 here matches the true result returned by Scan.
  EXPECT_EQ(events.Of("ScanFinished")[0].a, 1);
}

// The source reads the file in pieces of its own (platform/direct_reads.h):
// the second run, read before the cut, began a piece of kPieceBlocks blocks
// read ahead, whose blocks are the file's as it was; the cut is met right
// behind that piece.
TEST_F(Mounting, ImageCutShortOrRemovedDuringAScan) {
  // 16,384 bytes / 512 = 32 blocks per run, so runs begin at blocks 0, 32, 64 and so on.
  engine.SetScanReadAhead(16384);  // runs of 32 blocks: the cut at block 40 lies inside the second
  constexpr std::int64_t kPieceBlocks = plat::DirectReads::kPieceBytes / 512;
  // The image spans three read-ahead pieces, so data exists after the piece that was read before
  // the cut.
  constexpr std::int64_t kBlocks = 3 * kPieceBlocks;
  for (bool removed : {false, true}) {
    SCOPED_TRACE(removed);
    const std::string path = folder.Write("cut.img", PatternBytes(kBlocks * 512));
    CDataSource* source = engine.MountFile(path.c_str());
    ASSERT_NE(source, nullptr);
    ScriptedContentHandler a(&engine, "A");
    a.onCall = [&](ScriptedContentHandler&, const HandlerCall& call) {
      // Handler calls at block 40 come after the piece starting at block 32 was already read, so
      // the cut lands inside a buffered piece.
      if (call.block != 40) return;
      std::filesystem::resize_file(path, 0);
      // When removed is true, the file is both emptied and unlinked while the source still has it
      // open.
      if (removed) std::filesystem::remove(path);
    };
    events.Clear();
    const bool result = engine.Scan(source);
    std::vector<std::int64_t> asked;
    for (const HandlerCall& call : a.CallsOf("FindStart")) asked.push_back(call.block);
    const Lines problems = events.LogTexts(4);
    // The image ends where the first read after the cut met the end of its
    // data: it is given up there, as a drive that answers no read, and
    // nothing behind it is scanned.
    EXPECT_FALSE(result);
    // Block 32 + kPieceBlocks is the first block past the buffered piece, and so the first read to
    // meet the emptied file.
    EXPECT_EQ(asked.back(), 32 + kPieceBlocks)
        << "the first block read from the file after the cut";
    // Starting at −2 makes it visible whether ScanGaveUpDrive wrote a value.
    std::int64_t last = -2;
    EXPECT_TRUE(engine.ScanGaveUpDrive(&last));
    // The last block given up on is the one just before the first failed read.
    EXPECT_EQ(last, 32 + kPieceBlocks - 1);
    EXPECT_EQ(std::count_if(problems.begin(), problems.end(),
                            [&](const std::string& l) {
                              return l.rfind("Drive ZVFileDS_" + path + " (" + path + ") answered no read", 0) == 0;
                            }),
              1);
    EXPECT_EQ(events.Of("ScanFinished")[0].a, 0);
    // Unmounting inside the loop lets the second pass mount the same path again.
    engine.UnmountFile(source);
  }
}

}  // namespace
}  // namespace zvtest
