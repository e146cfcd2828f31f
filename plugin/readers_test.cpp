/*
 * Checks SpanReader on a byte vector and StreamCursor on VectorStream, an in-memory CDataStream
 * whose reads can be cut short from an offset or lose one byte. The tests pin down byte order,
 * bounds, the position kept after a failure, the sticky error, and how ReadSome fills in bytes the
 * stream left out.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/data_stream.h"
#include "plugin/span_reader.h"
#include "plugin/stream_cursor.h"

namespace {

// A stream over a vector; bytes at or past shortFrom read short.
class VectorStream : public CDataStream {
 public:
  explicit VectorStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::int64_t GetPosition() override { return pos_; }
  void SetPosition(std::int64_t p) override {
    pos_ = p < 0 ? 0 : (p > GetSize() ? GetSize() : p);
  }
  std::int64_t Seek(std::int64_t o, int origin) override {
    if (origin == 1) SetPosition(o);
    if (origin == 2) SetPosition(pos_ + o);
    if (origin == 3) SetPosition(GetSize() + o);
    return pos_;
  }
  std::int64_t GetSize() override { return static_cast<std::int64_t>(bytes_.size()); }
  std::int64_t Read(std::int64_t count, void* out) override {
    std::int64_t n = std::min(count, GetSize() - pos_);
    // good counts only the bytes before shortFrom. For example, with shortFrom 3, pos 0 and count
    // 4: n is 4, good is 3, and the fourth byte is zeroed.
    std::int64_t good = std::max<std::int64_t>(0, std::min(n, shortFrom - pos_));
    std::memcpy(out, bytes_.data() + pos_, static_cast<std::size_t>(good));
    std::memset(static_cast<std::uint8_t*>(out) + good, 0, static_cast<std::size_t>(n - good));
    // The lost byte is zeroed while the bytes after it stay, and the count drops by one, so the
    // result is short without saying which byte is missing.
    if (pos_ <= unreadable && unreadable < pos_ + good) {
      static_cast<std::uint8_t*>(out)[unreadable - pos_] = 0;
      --good;
    }
    // The position moves past all n bytes, the missing ones included.
    pos_ += n;
    return good;
  }
  std::int64_t shortFrom = INT64_MAX;
  // One byte that arrives as zero, the bytes after it intact (a failed block).
  std::int64_t unreadable = -1;

 private:
  std::vector<std::uint8_t> bytes_;
  std::int64_t pos_ = 0;
};

const std::vector<std::uint8_t> kBytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};

TEST(SpanReader, ByteOrderIsInTheName) {
  SpanReader r(kBytes);
  std::uint16_t a, b;
  std::uint32_t c;
  ASSERT_TRUE(r.ReadU16LE(&a));
  ASSERT_TRUE(r.ReadU16BE(&b));
  ASSERT_TRUE(r.ReadU32LE(&c));
  EXPECT_EQ(a, 0x0201);
  EXPECT_EQ(b, 0x0304);
  EXPECT_EQ(c, 0x08070605u);
  std::uint64_t d;
  // Eight bytes are wanted at position 8, with only one byte left, so the read fails.
  EXPECT_FALSE(r.ReadU64BE(&d));
  EXPECT_EQ(r.Position(), 8u) << "a failed read leaves the position";
  std::uint8_t e;
  ASSERT_TRUE(r.ReadU8(&e));
  EXPECT_EQ(e, 9);
  EXPECT_FALSE(r.ReadU8(&e));
  EXPECT_FALSE(r.Seek(10));
  EXPECT_TRUE(r.Seek(0));
  ASSERT_TRUE(r.ReadU64BE(&d));
  EXPECT_EQ(d, 0x0102030405060708ull);

  // The order chosen at run time, as a file that states its own order.
  ASSERT_TRUE(r.Seek(0));
  // true selects big-endian: 01 02 gives 0x0102.
  ASSERT_TRUE(r.ReadU16(true, &a));
  ASSERT_TRUE(r.ReadU16(false, &b));
  ASSERT_TRUE(r.ReadU32(true, &c));
  EXPECT_EQ(a, 0x0102);
  EXPECT_EQ(b, 0x0403);
  EXPECT_EQ(c, 0x05060708u);
  EXPECT_FALSE(r.ReadU32(false, &c));
  EXPECT_EQ(r.Position(), 8u);
}

TEST(SpanReader, PeekRefusesOffsetsThatWouldWrap) {
  std::uint32_t v;
  // An offset near SIZE_MAX plus four bytes would wrap past zero, and it is refused.
  EXPECT_FALSE(SpanReader::PeekAt<std::uint32_t>(kBytes, SIZE_MAX - 1, false, &v));
  // 6 + 4 = 10 exceeds the nine bytes; 5 + 4 = 9 fits exactly.
  EXPECT_FALSE(SpanReader::PeekAt<std::uint32_t>(kBytes, 6, false, &v));
  EXPECT_TRUE(SpanReader::PeekAt<std::uint32_t>(kBytes, 5, true, &v));
  EXPECT_EQ(v, 0x06070809u);
}

TEST(StreamCursor, ReadsAtAbsolutePositionsWithStickyError) {
  VectorStream s(kBytes);
  StreamCursor c(&s, 1);
  std::uint32_t v;
  ASSERT_TRUE(c.ReadU32BE(&v));
  EXPECT_EQ(v, 0x02030405u);
  s.SetPosition(0);  // someone else moved the stream
  std::uint16_t w;
  // The cursor sets the stream back to its own offset 5 before reading, so the move has no effect.
  ASSERT_TRUE(c.ReadU16LE(&w));
  EXPECT_EQ(w, 0x0706);
  EXPECT_FALSE(c.ReadU32LE(&v));
  EXPECT_EQ(c.Position(), 7);
  EXPECT_FALSE(c.Ok());
  c.ClearError();
  EXPECT_TRUE(c.ReadU16BE(&w));
  EXPECT_EQ(w, 0x0809);
}

TEST(StreamCursor, LimitAndShortReadsFail) {
  VectorStream s(kBytes);
  StreamCursor limited(&s, 0, 4);
  std::uint32_t v;
  ASSERT_TRUE(limited.ReadU32LE(&v));
  std::uint8_t b;
  EXPECT_FALSE(limited.ReadU8(&b));
  EXPECT_FALSE(limited.Skip(-1));
  EXPECT_FALSE(limited.Seek(5));

  s.shortFrom = 3;
  StreamCursor c(&s);
  // The stream delivers 3 of the 4 bytes, which counts as a failure, not a partial value.
  EXPECT_FALSE(c.ReadU32LE(&v)) << "bytes the stream could not read are not data";
  EXPECT_EQ(c.Position(), 0);
  std::uint8_t some[6];
  // ReadSome reports all six bytes the window held, with those from shortFrom on zeroed.
  EXPECT_EQ(c.ReadSome(some, 6), 6);
  EXPECT_EQ(some[2], 3);
  EXPECT_EQ(some[3], 0);
  EXPECT_EQ(c.ReadSome(some, 6), 3);
  EXPECT_EQ(c.ReadSome(some, 6), 0);

  VectorStream holed(kBytes);
  holed.unreadable = 2;
  StreamCursor h(&holed);
  std::uint8_t all[9];
  // The stream answers 8 of 9. ReadSome reads again into a zeroed buffer and still returns 9.
  EXPECT_EQ(h.ReadSome(all, 9), 9);
  EXPECT_EQ(all[2], 0);
  EXPECT_EQ(all[3], 4) << "bytes after an unreadable one are kept";
  EXPECT_EQ(all[8], 9);
}

}  // namespace
