// The disk-image source on real files: geometry, the zero-padded last block,
// reads past the end, refreshes, cancel, names and icons.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/file_data_source.h"
#include "core/zorvanta.h"
#include "platform/handles.h"
#include "plugin/text_buffer.h"
#include "tests/scan/image_files.h"
#include "tests/support/recording_event_handler.h"

namespace zvtest {
namespace {

using Lines = std::vector<std::string>;

// Each test gets a fresh engine whose events go to the recorder, and a folder that holds the image
// files it writes.
class ImageSource : public testing::Test {
 protected:
  // The handler is set before any test body builds a source, so the first Refresh's logs and seeks
  // are already recorded.
  void SetUp() override { engine.SetEventHandler(&events); }
  // Keeps only log lines, as "level:text", and DataSourceChanged markers, in the order they came,
  // so refresh tests compare what was told without the seek events.
  Lines FileLog() const {
    Lines out;
    for (const EventRecord& r : events.events)
      if (r.op == "Log") out.push_back(std::to_string(r.level) + ":" + r.text);
      else if (r.op == "DataSourceChanged") out.push_back(r.op);
    return out;
  }
  // Builds the geometry line a refresh logs. An open source reports block size 512 and the given
  // count; a closed one reports block size 0 with R and F false. For example, State(path, 3, true)
  // gives "BS=512, BC=3, R=true, F=true".
  std::string State(const std::string& path, int blocks, bool open) {
    return "UI=ZVFileDS_" + path + ", BS=" + (open ? "512" : "0") + ", BC=" + std::to_string(blocks) +
           ", R=" + (open ? "true" : "false") + ", F=" + (open ? "true" : "false") + ", FN=" + path;
  }

  ZV::CZorvanta engine;
  RecordingEventHandler events;
  ImageFolder folder;
};

// Before Refresh nothing is open. No lock is granted, there are no blocks, and a read fails
// without setting an error code. Releasing a lock never acquired, even twice, must not break
// anything.
TEST_F(ImageSource, IsClosedUntilRefreshed) {
  const std::string path = folder.Write("a.img", PatternBytes(1024));
  CFileDataSource source(&engine, path.c_str());
  EXPECT_FALSE(source.IsReady());
  EXPECT_FALSE(source.AcquireReadLock());
  EXPECT_EQ(source.GetBlockCount(), 0);
  char buffer[512];
  EXPECT_FALSE(source.ReadBlocks(0, 1, buffer));
  EXPECT_EQ(source.GetLastErrorCode(), 0);
  source.ReleaseReadLock();
  source.ReleaseReadLock();
}

// 700 bytes make two blocks, 512 + 188. Block 1 reads as the last 188 bytes followed by 324 zeros.
// It seeks twice: to 512 for the data, then to 700, where the file ends and the padding begins.
TEST_F(ImageSource, LastPartialBlockReadsAsTheFilesBytesAndZeros) {
  const std::string bytes = PatternBytes(700);
  const std::string path = folder.Write("card.img", bytes);
  CFileDataSource source(&engine, path.c_str());
  source.Refresh();
  ASSERT_EQ(source.GetBlockCount(), 2);
  events.Clear();
  std::string block(512, 'x');
  ASSERT_TRUE(source.ReadBlocks(1, 1, block.data()));
  EXPECT_EQ(block, bytes.substr(512) + std::string(324, '\0'));
  std::vector<EventRecord> seeks = events.Of("DSSeek");
  ASSERT_EQ(seeks.size(), 2u);
  EXPECT_EQ(seeks[0].a, 512);
  EXPECT_EQ(seeks[1].a, 700);
  EXPECT_EQ(events.LogTexts(1),
            (Lines{"Read of ZVFileDS_" + path + " succeeded - Index 1, Count 1, ByteOffset 512"}));
  std::string both(1024, 'x');
  ASSERT_TRUE(source.ReadBlocks(0, 2, both.data()));
  EXPECT_EQ(both, bytes + std::string(324, '\0'));
}

// A count of zero succeeds at blocks 0, 1 and 2 (one past the last) and writes nothing. The
// 512-byte margins around the target show any stray write before or after it.
TEST_F(ImageSource, EmptyRunAfterAPartialLastBlockTouchesNoMemory) {
  const std::string path = folder.Write("short.img", PatternBytes(700));
  CFileDataSource source(&engine, path.c_str());
  source.Refresh();
  ASSERT_EQ(source.GetBlockCount(), 2);
  // The run's buffer is the middle of a larger one, so that a write before
  // or after it shows.
  std::string memory(1536, 'x');
  for (std::int64_t first : {0, 1, 2}) {
    EXPECT_TRUE(source.ReadBlocks(first, 0, memory.data() + 512)) << first;
    EXPECT_EQ(memory, std::string(1536, 'x')) << first;
  }
}

// Block 2 of a 1024-byte image lies wholly past its end. The read fails and logs one level-4 line
// naming offset 1024 and the code GetLastErrorCode returns.
TEST_F(ImageSource, ReadAWholeBlockPastTheEndFails) {
  const std::string path = folder.Write("b.img", PatternBytes(1024));
  CFileDataSource source(&engine, path.c_str());
  source.Refresh();
  events.Clear();
  std::string block(512, 'x');
  EXPECT_FALSE(source.ReadBlocks(2, 1, block.data()));
  EXPECT_NE(source.GetLastErrorCode(), 0);
  EXPECT_EQ(events.LogTexts(4), (Lines{"Error reading 1 blocks from ZVFileDS_" + path +
                                       " at offset 1024: " +
                                       std::to_string(source.GetLastErrorCode())}));
  // A negative index and an index whose byte offset would overflow int64 are each refused with a
  // code of their own.
  EXPECT_FALSE(source.ReadBlocks(-1, 1, block.data()));
  EXPECT_EQ(source.GetLastErrorCode(), 131);
  EXPECT_FALSE(source.ReadBlocks(std::numeric_limits<std::int64_t>::max() / 2, 1, block.data()));
  EXPECT_EQ(source.GetLastErrorCode(), 87);
  EXPECT_TRUE(source.ReadBlocks(0, 1, block.data())) << "a good read clears the code";
  EXPECT_EQ(source.GetLastErrorCode(), 0);
}

// cancelWhen makes the recorder answer cancel at the first event it matches. Here that is the seek
// to offset 0, before any byte is moved, so the buffer stays untouched.
TEST_F(ImageSource, CancelStopsTheReadWithoutAnError) {
  const std::string path = folder.Write("c.img", PatternBytes(4096));
  CFileDataSource source(&engine, path.c_str());
  source.Refresh();
  std::string run(2048, 'x');
  events.cancelWhen = [](const EventRecord& r) { return r.op == "DSSeek" && r.a == 0; };
  EXPECT_FALSE(source.ReadBlocks(0, 4, run.data()));
  EXPECT_EQ(run, std::string(2048, 'x')) << "nothing transferred";
  EXPECT_EQ(source.GetLastErrorCode(), 0);
  events.Clear();
  // A cancel at the seek to 2048, in the middle of the run, still fails the read with code 0. It
  // logs only a level-2 line naming the event that cancelled it.
  events.cancelWhen = [](const EventRecord& r) { return r.op == "DSSeek" && r.a == 2048; };
  EXPECT_FALSE(source.ReadBlocks(0, 4, run.data()));
  EXPECT_EQ(source.GetLastErrorCode(), 0);
  EXPECT_EQ(events.LogTexts(2), (Lines{"Read cancelled in DSSeek"}));
}

// Growing the file to 1500 bytes gives 3 blocks, since 1500/512 rounds up. The new geometry is
// logged at level 1, then DataSourceChanged. A removed file logs its open error at level 4, then
// the closed geometry.
TEST_F(ImageSource, RefreshReportsOnlyChangedGeometry) {
  const std::string path = folder.Write("d.img", PatternBytes(1024));
  CFileDataSource source(&engine, path.c_str());
  source.Refresh();
  events.Clear();
  source.Refresh();
  EXPECT_TRUE(events.events.empty()) << "an unchanged file reopens silently";
  folder.Write("d.img", PatternBytes(1500));
  source.Refresh();
  EXPECT_EQ(FileLog(), (Lines{"1:Changed: " + State(path, 3, true), "DataSourceChanged"}));
  events.Clear();
  std::remove(path.c_str());
  source.Refresh();
  EXPECT_EQ(FileLog(), (Lines{"4:Error opening '" + path + "': '2", "1:Changed: " + State(path, 0, false),
                              "DataSourceChanged"}));
  EXPECT_FALSE(source.IsReady());
  EXPECT_EQ(source.GetOpenErrorCode(), 2);
}

// An image whose size cannot be read, as a block device that fails the
// capacity query.
class UnsizableImage : public CFileDataSource {
 public:
  using CFileDataSource::CFileDataSource;
  // Flipped between refreshes, so the first Refresh sizes the image normally and the next one
  // meets the failing query.
  bool failSize = false;

 protected:
  // Defers to the base query unless failSize is set; if it is, it reports error 21 and false.
  bool ReadImageSize(int fd, std::int64_t* size, int* error) override {
    if (!failSize) return CFileDataSource::ReadImageSize(fd, size, error);
    *error = 21;
    return false;
  }
};

// An open source whose size query fails on refresh must close and report block size and count 0,
// not keep its old geometry. The size error is logged before the change.
TEST_F(ImageSource, FailedSizeReadLeavesTheSourceClosedWithoutGeometry) {
  const std::string path = folder.Write("e.img", PatternBytes(1024));
  UnsizableImage source(&engine, path.c_str());
  source.Refresh();
  ASSERT_TRUE(source.IsReady());
  events.Clear();
  source.failSize = true;
  source.Refresh();
  EXPECT_FALSE(source.IsReady());
  EXPECT_EQ(source.GetBlockSize(), 0);
  EXPECT_EQ(source.GetBlockCount(), 0);
  EXPECT_EQ(FileLog(), (Lines{"4:Error reading '" + path + "' size: '21",
                              "1:Changed: " + State(path, 0, false), "DataSourceChanged"}));
}

// The display name is the text after the last slash, and is empty for a path that ends in one.
// Writes and write locks are refused. The themed icon must be released with plat::DestroyIcon.
TEST_F(ImageSource, NamesPathsAndIcon) {
  for (const auto& [path, display] : std::vector<std::pair<std::string, std::string>>{
           {"/media/card/DCIM.img", "DCIM.img"}, {"plain.img", "plain.img"}, {"/dir/", ""}}) {
    CFileDataSource source(&engine, path.c_str());
    char buffer[kTextBufferSize];
    EXPECT_TRUE(source.GetDisplayName(buffer));
    EXPECT_EQ(std::string(buffer), display);
    source.GetPath(buffer);
    EXPECT_EQ(std::string(buffer), path);
    EXPECT_EQ(source.GetDriveType(), 4);
    EXPECT_FALSE(source.WriteBlocks(0, 1, buffer));
    EXPECT_FALSE(source.AcquireWriteLock());
    HICON icon = nullptr;
    ASSERT_TRUE(source.GetIcon(&icon));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->themeName, "application-x-raw-disk-image");
    plat::DestroyIcon(icon);
  }
  const std::string longPath(3000, 'p');
  CFileDataSource source(&engine, longPath.c_str());
  char buffer[kTextBufferSize];
  source.GetPath(buffer);
  EXPECT_EQ(std::string(buffer), longPath.substr(0, 1023)) << "cut to the caller's buffer";
}

// After a refused write, reading all four blocks back returns the original pattern, not the 'w'
// bytes.
TEST_F(ImageSource, TheImageIsNeverWritten) {
  const std::string bytes = PatternBytes(2048);
  const std::string path = folder.Write("ro.img", bytes);
  CFileDataSource source(&engine, path.c_str());
  source.Refresh();
  std::string buffer(2048, 'w');
  EXPECT_FALSE(source.WriteBlocks(0, 4, buffer.data()));
  std::string back(2048, 'x');
  ASSERT_TRUE(source.ReadBlocks(0, 4, back.data()));
  EXPECT_EQ(back, bytes);
}

}  // namespace
}  // namespace zvtest
