// The Canon raw handler: its header test, the two-phase end search with its
// log lines, and how far a search reads.
#include "crw_content_handler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "crw_fixture.h"
#include "tests/support/handler_checks.h"
#include "tests/support/memory_stream.h"

namespace {

using crwtest::BuildCrw;
using crwtest::Bytes;
using crwtest::CrwLayout;
using zvtest::ShiftedFindEnd;
using zvtest::ShiftedFindStart;

// The value that the maker text at makerAt makes the target, with the
// default header length 26.
constexpr std::uint32_t TargetFor(std::int64_t makerAt, std::uint32_t headerLength = 26) {
  // The value FindEnd searches for: the maker text's offset from the window base, minus 498 and
  // the header length, wrapped to 32 bits. For makerAt 1000 this is 1000 - 498 - 26 = 476, the
  // literal used in later cases; for makerAt 100 it is -424, which wraps to 4294966872.
  return static_cast<std::uint32_t>(makerAt - 498 - headerLength);
}

using CanonRaw = zvtest::HandlerTest<CCanonRawContentHandler>;

// Only the 13 compared bytes decide: bytes 4, 5 and 13 may hold anything, a 13-byte buffer is
// enough, and a 12-byte one fails the read.
TEST_F(CanonRaw, RecognisesTheHeapHeaderOnly) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool found;
  };
  const Bytes good = BuildCrw({.size = 64});
  // Each rejected case differs from the accepted header in exactly one compared byte.
  const auto with = [&](std::size_t at, std::uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  const std::vector<Case> cases = {
      {"header of a 26-byte length", good, true},
      {"length high half 10 00", BuildCrw({.size = 64, .lengthHigh = 0x10}), true},
      {"byte 13 zero", BuildCrw({.size = 64, .byte13 = 0x00}), true},
      {"byte 13 FF", BuildCrw({.size = 64, .byte13 = 0xFF}), true},
      {"only the 13 compared bytes", zvtest::Truncated(good, 13), true},
      {"12 bytes", zvtest::Truncated(good, 12), false},
      {"big-endian mark", with(0, 'M'), false},
      {"length low half 1B", with(2, 0x1B), false},
      {"length byte 3 set", with(3, 0x01), false},
      {"HEAPCCE", with(12, 'E'), false},
      {"heap tag lower case", with(6, 'h'), false},
      {"zeros", Bytes(64, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // FindStart never sets *end, so each hit must come back as an open start.
    zvtest::ExpectOpenStart(ShiftedFindStart(handler, c.bytes), c.found);
  }
  // FindStart writes no log line on either outcome.
  EXPECT_TRUE(events.Of("Log").empty());
}

// Reads begin at offset 6, behind the two length bytes, and examine n - 4 positions each. With a
// 40000-byte file the first read covers 6 to 32777 and examines up to 32773. The value at 32776
// straddles that read and is seen whole in the next one, which starts at 32774; its end is 32776 +
// 8 = 32784.
TEST_F(CanonRaw, EndIsEightBytesBehindTheTargetThatFollowsTheMakerText) {
  struct Case {
    const char* name;
    CrwLayout layout;
    std::int64_t end;
  };
  const std::vector<Case> cases = {
      {"target far into the file",
       {.size = 500100, .makerAt = 1000, .values = {{500000, TargetFor(1000)}}},
       500008},
      {"the same value before the maker text is ignored",
       {.size = 500100, .makerAt = 1000, .values = {{200, 476}, {500000, 476}}},
       500008},
      {"target straddling the first read (file offsets 6 to 32777)",
       {.size = 40000, .makerAt = 1000, .values = {{32776, 476}}},
       32784},
      {"maker text straddling the first read",
       {.size = 40000, .makerAt = 32775, .values = {{36000, TargetFor(32775)}}},
       36008},
      {"header length high half 10 00: h = 16",
       {.size = 8000, .makerAt = 1000, .values = {{5000, TargetFor(1000, 16)}}, .lengthHigh = 0x10},
       5008},
      {"h = 16 does not take the 26-byte target",
       {.size = 8000,
        .makerAt = 1000,
        .values = {{4000, TargetFor(1000)}, {5000, TargetFor(1000, 16)}},
        .lengthHigh = 0x10},
       5008},
      {"only the first maker text counts",
       {.size = 8000,
        .makerAt = 1000,
        .values = {{3000, 'C' | 'a' << 8 | 'n' << 16 | 'o' << 24},
                   {4000, TargetFor(3000)},
                   {6000, TargetFor(1000)}}},
       6008},
      {"maker text early: the target wraps around 2^32",
       {.size = 8000, .makerAt = 100, .values = {{7000, TargetFor(100)}}},
       7008},
      {"target right behind the maker text",
       {.size = 8000, .makerAt = 1000, .values = {{1004, TargetFor(1000)}}},
       1012},
      {"target in the last position the reads examine",
       {.size = 8000, .makerAt = 1000, .values = {{7995, TargetFor(1000)}}},
       8003},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShiftedFindEnd(handler, BuildCrw(c.layout)), zvtest::EndAnswer(true, c.end));
  }
  // A successful end search logs nothing.
  EXPECT_TRUE(events.Of("Log").empty());
}

TEST_F(CanonRaw, WindowThatEndsFirstLogsWhereItStopped) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::string log;  // at each shift; empty: none
  };
  // 70000 bytes is 0x11170, the window end the EOF line reports.
  const Bytes makerOnly = BuildCrw({.size = 70000, .makerAt = 1000});
  // Here the one read covers 7994 bytes and examines positions 6 to 7995. A value at 7996 is not
  // examined, and the next read returns only 4 bytes, so the search stops at 8000 (0x1F40).
  const Bytes lastPosition = BuildCrw({.size = 8000, .makerAt = 1000, .values = {{7996, 476}}});
  const Bytes header = BuildCrw({.size = 14});
  const std::vector<Case> cases = {
      {"maker text without target", makerOnly, "EOF at 00011170 - stopping"},
      {"target in the window's last four bytes", lastPosition, "EOF at 00001F40 - stopping"},
      {"10-byte window", zvtest::Truncated(header, 10), "EOF at 0000000A - stopping"},
      {"7-byte window", zvtest::Truncated(header, 7), "EOF at 00000007 - stopping"},
      {"6-byte window", zvtest::Truncated(header, 6), "EOF at 00000006 - stopping"},
      {"5 bytes: no header length, no line", zvtest::Truncated(header, 5), ""},
  };
  // A 10-byte window reads its length at 4, then only 4 bytes, which is no more than the overlap.
  // A 5-byte window cannot supply the length, so FindEnd returns before any log line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every failure leaves *end untouched at -1.
    EXPECT_EQ(ShiftedFindEnd(handler, c.bytes), zvtest::EndAnswer(false, -1));
    zvtest::ExpectShiftedLog(events, "CH_CANONRAW", 1, c.log);
  }
}

TEST_F(CanonRaw, SearchStopsPastMaxSize) {
  // 2048 KiB is 2097152 (0x200000) bytes.
  ASSERT_TRUE(handler.SetIntProp("MaxSize", 2048));
  const std::int64_t targetAt = 3 * 1024 * 1024;
  const Bytes file = BuildCrw(
      {.size = targetAt + 100, .makerAt = 1000, .values = {{targetAt, TargetFor(1000)}}});
  // q advances 32768 per read. After 64 reads, 6 + 64 * 32768 exceeds the limit, so *end is set to
  // base + limit even though the result is false.
  EXPECT_EQ(ShiftedFindEnd(handler, file), zvtest::EndAnswer(false, 2097152));
  // The 64th read starts at 6 + 63 * 32768 and ends 32772 bytes later.
  zvtest::ExpectShiftedLog(events, "CH_CANONRAW", 1,
                           "Reached max permitted size 00200000 at 0020000A - stopping");

  // The base is the window's position when the search starts.
  Bytes medium = file;
  // Forty leading zero bytes with the position set to 40 move every offset, including the logged
  // 0x200032, by 40.
  medium.insert(medium.begin(), 40, 0);
  zvtest::MemoryStream window(medium);
  window.SetPosition(40);
  std::int64_t end = -1;
  EXPECT_FALSE(handler.FindEnd(&window, 512, &end));
  EXPECT_EQ(end, 40 + 2097152);
  EXPECT_EQ(events.LogLines(),
            std::vector<std::string>{
                "[CH_CANONRAW] Reached max permitted size 00200000 at 00200032 - stopping"});

  // A 4 MiB limit lies beyond the 3 MiB target, so the search reaches it.
  ASSERT_TRUE(handler.SetIntProp("MaxSize", 4096));
  EXPECT_EQ(ShiftedFindEnd(handler, file).end, targetAt + 8);
}

// FindStart's 13-byte check costs at most one read. FindEnd costs one read for the length, plus
// one per 32768 new bytes, plus the read that meets the end or passes the limit: 1024 reads make
// the default 32 MiB.
TEST_F(CanonRaw, SearchReadsOncePer32KiBAndEnds) {
  struct Case {
    const char* name;
    Bytes fixture;
    std::int64_t streamSize;
    int maxEndReads;
  };
  const std::int64_t mib = 1024 * 1024;
  const std::vector<Case> cases = {
      // 1 MiB: the header length, 32 reads of new bytes, one that meets the end.
      {"no maker text in 1 MiB", BuildCrw({.size = 14}), mib, 34},
      {"maker text without target in 1 MiB", BuildCrw({.size = 2000, .makerAt = 1000}), mib, 34},
      // 40 MiB with the default limit of 32 MiB: the header length and 1024
      // reads, then the limit.
      {"zeros beyond MaxSize", BuildCrw({.size = 14}), 40 * mib, 1025},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const zvtest::ReadCounts counts = zvtest::CountSearchReads(handler, c.fixture, c.streamSize);
    EXPECT_LE(counts.findStart, 1);
    EXPECT_LE(counts.findEnd, c.maxEndReads);
  }
}

// The stream's read counter shows FindMissingStart neither reads nor writes start.
TEST_F(CanonRaw, FindMissingStartReadsNothing) {
  zvtest::MemoryStream window(BuildCrw({.size = 64}));
  std::int64_t start = -7;
  EXPECT_FALSE(handler.FindMissingStart(&window, 512, &start));
  EXPECT_EQ(start, -7);
  EXPECT_EQ(window.reads, 0);
}

}  // namespace
