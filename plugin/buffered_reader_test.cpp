// The buffered forward reader and the whole-file rule.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <vector>

#include "plugin/buffered_reader.h"
#include "plugin/stream_cursor.h"
#include "plugin/whole_file.h"
#include "tests/support/memory_stream.h"

namespace {

std::vector<std::uint8_t> Counting(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  std::iota(v.begin(), v.end(), std::uint8_t{0});
  return v;
}

TEST(BufferedReader, ReadsFieldsInBothOrdersAcrossPieces) {
  zvtest::MemoryStream stream(Counting(1000));
  std::array<std::uint8_t, 16> buffer{};
  BufferedReader r(&stream, buffer, 14);
  std::uint32_t le = 0, be = 0;
  std::uint16_t w = 0;
  std::uint64_t q = 0;
  ASSERT_TRUE(r.ReadU32LE(&le));  // 14..17 straddles the first piece's end
  ASSERT_TRUE(r.ReadU32BE(&be));
  ASSERT_TRUE(r.ReadU16(true, &w));
  ASSERT_TRUE(r.ReadU64LE(&q));
  EXPECT_EQ(le, 0x11100F0Eu);
  EXPECT_EQ(be, 0x12131415u);
  EXPECT_EQ(w, 0x1617);
  EXPECT_EQ(q, 0x1F1E1D1C1B1A1918ull);
  EXPECT_EQ(r.Position(), 32);
  EXPECT_TRUE(r.Ok());
}

TEST(BufferedReader, ReadsTheStreamInPiecesNotPerField) {
  zvtest::MemoryStream stream(Counting(4096));
  std::vector<std::uint8_t> buffer(1024);
  BufferedReader r(&stream, buffer);
  std::uint16_t v = 0;
  while (r.Remaining() >= 2) ASSERT_TRUE(r.ReadU16LE(&v));
  EXPECT_EQ(stream.reads, 4);
  EXPECT_EQ(r.StreamReads(), 4);
}

TEST(BufferedReader, NeverReadsAtOrPastTheLimit) {
  zvtest::MemoryStream stream(Counting(100));
  std::array<std::uint8_t, 64> buffer{};
  BufferedReader r(&stream, buffer, 0, 10);
  std::uint8_t bytes[8];
  ASSERT_TRUE(r.ReadBytes(bytes, 8));
  std::uint32_t v = 7;
  EXPECT_FALSE(r.ReadU32LE(&v));  // 8..11 crosses the limit
  EXPECT_EQ(v, 7u);
  EXPECT_EQ(r.Position(), 8);  // left where it was
  EXPECT_FALSE(r.Ok());        // sticky
  std::uint16_t w = 0;
  EXPECT_TRUE(r.ReadU16LE(&w));
  EXPECT_FALSE(r.Ok());
  EXPECT_LE(stream.furthestRead, 10);
  EXPECT_FALSE(r.Seek(11));
  EXPECT_FALSE(r.Skip(-1));
}

TEST(BufferedReader, LimitIsClampedToTheStreamAndBadStartsFail) {
  zvtest::MemoryStream stream(Counting(20));
  std::array<std::uint8_t, 16> buffer{};
  BufferedReader r(&stream, buffer, 0, 1 << 30);
  EXPECT_EQ(r.Limit(), 20);
  BufferedReader past(&stream, buffer, 21);
  EXPECT_FALSE(past.Ok());
  BufferedReader negative(&stream, buffer, -1);
  EXPECT_FALSE(negative.Ok());
  // A read that does not look at the error first reads nothing either.
  std::uint8_t b = 0xEE;
  EXPECT_FALSE(past.ReadU8(&b));
  EXPECT_FALSE(negative.ReadU8(&b));
  EXPECT_EQ(b, 0xEE);
  StreamCursor cursor(&stream, 25);
  EXPECT_FALSE(cursor.ReadU8(&b));
  EXPECT_EQ(cursor.ReadSome(&b, 1), 0);
  EXPECT_EQ(b, 0xEE);
}

TEST(BufferedReader, LargeReadsBypassTheBufferAndSeekBackIsFree) {
  zvtest::MemoryStream stream(Counting(300));
  std::array<std::uint8_t, 32> buffer{};
  BufferedReader r(&stream, buffer, 10);
  std::vector<std::uint8_t> big(100);
  ASSERT_TRUE(r.ReadBytes(big.data(), 100));
  EXPECT_EQ(big[0], 10);
  EXPECT_EQ(big[99], 109);
  std::uint8_t b = 0;
  ASSERT_TRUE(r.ReadU8(&b));
  const int reads = stream.reads;
  ASSERT_TRUE(r.Seek(115));
  ASSERT_TRUE(r.ReadU8(&b));
  EXPECT_EQ(b, 115);
  EXPECT_EQ(stream.reads, reads);
}

TEST(BufferedReader, FieldsOverALostBlockFailTheRestStillReads) {
  zvtest::MemoryStream stream(Counting(200));
  stream.unreadable = {{40, 48}};
  std::array<std::uint8_t, 64> buffer{};
  BufferedReader r(&stream, buffer, 0);
  std::uint32_t v = 0;
  ASSERT_TRUE(r.ReadU32LE(&v));  // same piece as the lost bytes, but readable
  EXPECT_EQ(v, 0x03020100u);
  ASSERT_TRUE(r.Seek(42));
  EXPECT_FALSE(r.ReadU32LE(&v));
  r.ClearError();
  ASSERT_TRUE(r.Seek(50));
  ASSERT_TRUE(r.ReadU32BE(&v));
  EXPECT_EQ(v, 0x32333435u);
}

// Where a walk first met bytes it could not read at or past its mark: the
// first such block behind the mark, found in the pieces read, whichever
// piece or field read met it; none before the walk read that far, nor
// behind the mark when the bytes lie before it.
TEST(BufferedReader, TellsTheFirstUnreadableBlockAWalkMetPastItsMark) {
  const struct Case {
    const char* what;
    std::int64_t mark;
    std::int64_t readTo;  // the walk searches from the mark up to here
    std::int64_t first;   // FirstUnreadable(16), -1: none
  } cases[] = {
      {"from the start, over both stretches", 0, 200, 32},
      {"from between them", 60, 200, 144},
      {"from inside the first stretch's block", 40, 200, 32},
      {"not as far as the second", 60, 120, -1},
      {"from behind both", 170, 200, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zvtest::MemoryStream stream(Counting(200));
    stream.unreadable = {{40, 48}, {150, 155}};
    std::array<std::uint8_t, 64> buffer{};
    BufferedReader r(&stream, buffer, 0);
    std::uint32_t v = 0;
    ASSERT_TRUE(r.ReadU32LE(&v));
    r.MarkUnreadable(c.mark);
    ASSERT_TRUE(r.Seek(c.mark));
    const std::uint8_t never[] = {0xFF, 0xFE};
    EXPECT_EQ(r.Find(never, c.readTo), -1);
    EXPECT_EQ(r.FirstUnreadable(16), c.first);
  }
}

TEST(BufferedReader, FindsPatternsAcrossPieceBoundaries) {
  std::vector<std::uint8_t> bytes(1000, 0);
  const std::uint8_t tag[] = {'I', 'E', 'N', 'D'};
  std::copy(std::begin(tag), std::end(tag), bytes.begin() + 30);   // straddles 32
  std::copy(std::begin(tag), std::end(tag), bytes.begin() + 995);  // ends at 999
  zvtest::MemoryStream stream(bytes);
  std::array<std::uint8_t, 32> buffer{};
  BufferedReader r(&stream, buffer, 1);
  EXPECT_EQ(r.Find(tag), 30);
  EXPECT_EQ(r.Position(), 30);
  ASSERT_TRUE(r.Skip(1));
  EXPECT_EQ(r.Find(tag, 998), -1);  // would end past 998
  ASSERT_TRUE(r.Seek(31));
  EXPECT_EQ(r.Find(tag), 995);
  EXPECT_TRUE(r.Ok());
}

TEST(WholeFileRule, AcceptsOnlyFilesThatFitTheStreamAndTheBound) {
  struct Case {
    std::int64_t start, end, size, max;
    bool whole;
  };
  const Case cases[] = {
      {0, 10, 100, 50, true},
      {10, 10, 100, 50, false},                 // empty
      {10, 9, 100, 50, false},                  // backwards
      {90, 101, 100, zv::kNoSizeBound, false},  // past the stream
      {90, 100, 100, zv::kNoSizeBound, true},   // up to the end exactly
      {0, 51, 100, 50, false},                  // above the size bound
      {0, 51, 100, zv::kNoSizeBound, true},     // no bound for this format
      {-1, 5, 100, 50, false},
  };
  for (const Case& c : cases) {
    zvtest::MemoryStream stream(std::vector<std::uint8_t>(static_cast<std::size_t>(c.size)));
    bool found = false;
    std::int64_t start = -1, end = -1;
    EXPECT_EQ(zv::ReportWholeFile(&stream, c.start, c.end, c.max, &found, &start, &end), c.whole)
        << c.start << ".." << c.end;
    EXPECT_EQ(found, c.whole);
    EXPECT_EQ(start, c.whole ? c.start : -1);
    EXPECT_EQ(end, c.whole ? c.end : -1);
  }
}

}  // namespace
