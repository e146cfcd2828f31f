// The RealMedia handler: the chunk walk on fixtures built here (each at
// offset 0, behind an odd prefix and across a block boundary), the size
// limits, walks on zero, small and huge sizes, and a scan through the engine.
#include "rm_content_handler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/zorvanta.h"
#include "rm_fixture.h"
#include "tests/support/handler_checks.h"
#include "tests/support/memory_stream.h"

namespace {

using zvtest::Bytes;

using namespace rmfix;

// Each test builds its handler on this engine, and the handler's constructor registers itself with
// it, so the scan test sees the handler it made.
class RmHandler : public testing::Test {
 protected:
  ZV::CZorvanta engine;
};

TEST_F(RmHandler, IdentityAndNoOpenFiles) {
  CRMContentHandler handler(&engine);
  EXPECT_STREQ(handler.GetName(), "CH_QUENNL_VIDEO_RM");
  EXPECT_STREQ(handler.GetMimeTypes(), "video/x-pn-realvideo");
  char buffer[1024] = {};
  EXPECT_TRUE(handler.GetMimeType(nullptr, buffer));
  EXPECT_STREQ(buffer, "video/x-pn-realvideo");
  EXPECT_TRUE(handler.GetExtension(buffer, buffer));
  EXPECT_STREQ(buffer, "RM");
  // FindEnd and FindMissingStart return false without reading, so a file is only ever reported
  // whole by FindStart.
  zvtest::ExpectNoOpenFiles(handler, RealMedia());
}

struct WalkCase {
  const char* what;
  Bytes fixture;
  Bytes after;
  std::int64_t end;  // -1: not reported
};

TEST_F(RmHandler, WalksTheChunksToTheFirstThatIsNotUpperCase) {
  CRMContentHandler handler(&engine);
  // The six fixture chunks add up to 18 + 50 + 100 + 30 + 500 + 40 = 738 bytes.
  const std::int64_t file = static_cast<std::int64_t>(RealMedia().size());
  std::vector<WalkCase> cases;
  // The second file's ".RMF" id begins with a dot, not an upper-case letter, so the walk stops at
  // 738.
  cases.push_back(
      {".RMF, PROP, MDPR, CONT, DATA, INDX, then another file", RealMedia(), RealMedia(), file});
  {
    Bytes b;
    AppendChunk(b, ".RMF", 18);
    AppendChunk(b, "PROP", 50);
    Bytes after;
    AppendChunk(after, "Cont", 30);
    cases.push_back({"a chunk id in lower case ends the file before it", b, after, 68});
  }
  // A size below 8 breaks the walk before cur moves, so the file ends at that chunk's start: 18 +
  // 50 = 68.
  for (std::uint32_t bad : {0u, 7u}) {
    Bytes b;
    AppendChunk(b, ".RMF", 18);
    AppendChunk(b, "PROP", 50);
    Bytes after;
    AppendChunk(after, "DATA", bad, 40);
    AppendChunk(after, "INDX", 40);
    cases.push_back({"a chunk size below 8 ends the walk at that chunk", b, after, 68});
    Bytes first;
    AppendChunk(first, ".RMF", bad, 40);
    cases.push_back({"such a size in the first chunk: nothing", first, after, -1});
  }
  cases.push_back({"the data's end after the last chunk", RealMedia(), {}, file});
  // Two bytes remain behind 738, fewer than a header; 'a' is not upper case, so no cut file is
  // reported and the walk ends at 738.
  cases.push_back({"lower-case letters cut by the data's end", RealMedia(), {'D', 'a'}, file});
  {
    Bytes b;
    AppendChunk(b, ".rmf", 18);
    cases.push_back({".rmf in lower case", b, RealMedia(), -1});
  }
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.what);
    zvtest::ExpectWholeFileAt(handler, c.fixture, c.after, c.end);
  }
}

// The medium's end inside a file, behind its first chunk: the file is
// reported with the end its structure gives, past the data's end, unless
// the packets of its DATA chunk all lie within the data.
TEST_F(RmHandler, TheMediumsEndCutsAFileBehindItsFirstChunk) {
  CRMContentHandler handler(&engine);
  Bytes head;
  AppendChunk(head, ".RMF", 18);
  AppendChunk(head, "PROP", 50);
  const auto size = [](const Bytes& b) { return static_cast<std::int64_t>(b.size()); };
  const auto cut = [](Bytes b, std::size_t less) {
    b.resize(b.size() - less);
    return b;
  };
  Bytes packets = head;
  AppendData(packets, {400, 1200, 300});
  Bytes over = head;
  AppendData(over, {400, 1200, 300}, 10);
  Bytes filled = head;
  AppendChunk(filled, "DATA", 5000, 100);
  Bytes index = packets;
  AppendChunk(index, "INDX", 40);
  Bytes lone;
  AppendChunk(lone, ".RMF", 5000, 100);
  // Example "a DATA chunk that holds no packets": the stream ends at 68 + 108 = 176, and the
  // packet count read from the 0x07 filler is 0x07070707. The first packet's version 0x0707 is
  // above 1, so CutAt returns the declared end 68 + 5000.
  const WalkCase cases[] = {
      {"inside a packet", cut(packets, 150), {}, size(packets)},
      {"inside a packet's header", cut(packets, 300 - 2), {}, size(packets)},
      {"inside the DATA chunk's header", cut(head, 0), {'D', 'A', 'T', 'A', 0, 0}, size(head) + 7},
      {"a DATA size past its packets, all of them read", over, {}, size(over)},
      {"a DATA chunk that holds no packets", filled, {}, size(head) + 5000},
      {"inside the index", cut(index, 1), {}, size(index)},
      {"inside the index's header", cut(index, 40 - 3), {}, size(index) - 40 + 3 + 1},
      {"the first chunk alone", lone, {}, -1},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.what);
    zvtest::ExpectWholeFileAt(handler, c.fixture, c.after, c.end);
  }
}

TEST_F(RmHandler, FilesOutsideTheSizeLimitsAreNotReported) {
  CRMContentHandler handler(&engine);
  // 2048 KiB is 2 MiB; the 3 MiB DATA chunk carries the walk past it.
  ASSERT_TRUE(handler.SetIntProp("MaxSize", 2048));
  Bytes big;
  AppendChunk(big, ".RMF", 18);
  AppendChunk(big, "DATA", 3 * 1024 * 1024);
  AppendChunk(big, "INDX", 40);
  zvtest::MemoryStream stream(big);
  bool found = false;
  std::int64_t start = -1, end = -1;
  EXPECT_FALSE(handler.FindStart(&stream, 512, &found, &start, &end));
  EXPECT_FALSE(found);

  ASSERT_TRUE(handler.SetIntProp("MaxSize", 524288));
  // 64 KiB is 65536 bytes, far above the 738-byte file, so the minimum rejects it.
  ASSERT_TRUE(handler.SetIntProp("MinSize", 64));
  zvtest::MemoryStream smallStream(RealMedia());
  EXPECT_FALSE(handler.FindStart(&smallStream, 512, &found, &start, &end));
}

TEST_F(RmHandler, WalksEndWithinBoundedReads) {
  CRMContentHandler handler(&engine);
  // Sizes 0 and 7 stop the walk at the first DATA chunk; 8 steps through 5000 chunks, 40000 bytes;
  // 0xFFFFFFFF runs past the data at once. Each case must finish within a few stream reads.
  for (std::uint32_t size : {0u, 7u, 8u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(size);
    Bytes b;
    AppendChunk(b, ".RMF", 18);
    for (int i = 0; i < 5000; ++i) AppendChunk(b, "DATA", size, 0);
    const zvtest::ReadCounts reads = zvtest::CountSearchReads(handler, b, b.size() + 512);
    EXPECT_LE(reads.findStart, 5);
    EXPECT_EQ(reads.findEnd, 0);
  }
}

TEST_F(RmHandler, ScanDeliversEachFile) {
  CRMContentHandler handler(&engine);
  const std::int64_t file = static_cast<std::int64_t>(RealMedia().size());
  // The file at 512 ends at 1250, before 2048, so the two files do not overlap.
  const auto files = zvtest::ScanFixtures(engine, {{512, RealMedia()}, {2048, RealMedia()}}, 16);
  const std::vector<zvtest::Delivered> expected = {
      {512, 512 + file, "video/x-pn-realvideo", "RM"},
      {2048, 2048 + file, "video/x-pn-realvideo", "RM"},
  };
  EXPECT_EQ(files, expected);
}

}  // namespace
