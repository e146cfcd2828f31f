// The PNG searches on files built in code: the signature test and the chunk
// walk, each at offset 0, behind an odd prefix and across a block boundary;
// and walks over damaged fields that must end within a bounded number of
// reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "png_content_handler.h"
#include "png_fixture.h"
#include "tests/support/handler_checks.h"

namespace {

using zvtest::Bytes;
using zvtest::EndAnswer;
using zvtest::SearchAnswer;
using zvtest::Truncated;

using PngHandler = zvtest::HandlerTest<CPNGContentHandler>;

TEST_F(PngHandler, FindStartTestsTheSignature) {
  Bytes other = pngfix::Minimal();
  // Byte 7 is the signature's last byte, so this copy is no start.
  other[7] = 0x0B;
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, pngfix::Minimal()),
            (SearchAnswer{true, true, 0, -1}));
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, other), SearchAnswer{});
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, pngfix::Signature()),
            (SearchAnswer{true, true, 0, -1}));
  // Seven bytes are fewer than the signature, so the read falls short.
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, Truncated(pngfix::Signature(), 7)), SearchAnswer{});
}

TEST_F(PngHandler, FindEndWalksToIend) {
  constexpr std::uint32_t kMiB = 1 << 20;
  const Bytes minimal = pngfix::Minimal();
  Bytes idatFirst = pngfix::Signature();
  pngfix::AddChunk(idatFirst, "IDAT", 10);
  pngfix::AddChunk(idatFirst, "IEND", 0);
  Bytes digit = pngfix::Signature();
  pngfix::AddChunk(digit, "IHDR", 13);
  pngfix::AddChunk(digit, "IDA7", 10);
  pngfix::AddChunk(digit, "IEND", 0);
  Bytes ancillary = pngfix::Signature();
  pngfix::AddChunk(ancillary, "IHDR", 13);
  pngfix::AddChunk(ancillary, "tEXt", 40);
  pngfix::AddChunk(ancillary, "IDAT", 0);
  pngfix::AddChunk(ancillary, "IDAT", 3000);
  pngfix::AddChunk(ancillary, "IEND", 0);
  // Chunks of 1 MiB: the second one carries the walk past 2 MiB.
  Bytes large = pngfix::Signature();
  pngfix::AddChunk(large, "IHDR", 13);
  for (int i = 0; i < 3; ++i) pngfix::AddChunk(large, "IDAT", kMiB);
  // Signature 8, IHDR 25, then two IDAT chunks of 1 MiB + 12 each: 2,097,209 bytes. After the
  // first IDAT the walk stands at 1,048,621, still within 2 MiB, so it takes the second.
  const std::int64_t pastTwoMiB = 8 + 25 + 2 * (kMiB + 12);
  Bytes largeWithEnd = large;
  pngfix::AddChunk(largeWithEnd, "IEND", 0);
  Bytes huge = pngfix::Signature();
  pngfix::AddChunk(huge, "IHDR", 13);
  // Only 100 of the claimed bytes follow, so the 4 GiB skip cannot fit the window.
  pngfix::AddChunk(huge, "IDAT", 0xFFFFFFFF, 100);

  struct Case {
    const char* name;
    Bytes fixture;
    Bytes after;
    SearchAnswer expected;
    int minSizeKb = 0;
    int maxSizeKb = 4096;
  };
  const Case cases[] = {
      {"the smallest file", minimal, {}, EndAnswer(true, 67)},
      {"bytes after IEND", minimal, pngfix::Minimal(), EndAnswer(true, 67)},
      {"ancillary and empty chunks",
       ancillary,
       {},
       EndAnswer(true, static_cast<std::int64_t>(ancillary.size()))},
      {"IDAT as the first chunk", idatFirst, {}, EndAnswer(false, -1)},
      {"a chunk type IDA7", digit, {}, EndAnswer(false, -1)},
      {"no IEND before the walk passes MaxSize", large, {}, EndAnswer(false, pastTwoMiB), 0, 2048},
      {"IEND beyond MaxSize", largeWithEnd, {}, EndAnswer(false, pastTwoMiB), 0, 2048},
      {"IEND within MaxSize",
       largeWithEnd,
       {},
       EndAnswer(true, static_cast<std::int64_t>(largeWithEnd.size()))},
      {"the window ends inside the last chunk head",
       Truncated(minimal, 59),
       {},
       EndAnswer(false, -1)},
      {"the window ends inside IEND's CRC", Truncated(minimal, 65), {}, EndAnswer(false, -1)},
      {"the window ends inside IHDR", Truncated(minimal, 20), {}, EndAnswer(false, -1)},
      {"a chunk length of 4 GiB", huge, {}, EndAnswer(false, -1)},
      {"below MinSize: the end is written", minimal, {}, EndAnswer(false, 67), 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both limits are set on every pass because some cases change them.
    SetSizes(c.minSizeKb, c.maxSizeKb);
    EXPECT_EQ(zvtest::ShiftedFindEnd(handler, c.fixture, c.after), c.expected);
  }
}

// Walks over damaged fields end within a bounded number of stream reads
// (the walk reads through a 64 KiB buffer and stops past MaxSize).
TEST_F(PngHandler, DamagedWalksEnd) {
  constexpr std::int64_t kStream = 16 << 20;
  // 4 MiB / 64 KiB = 64 buffer fills to reach MaxSize.
  constexpr int kMaxSizeReads = (4096 << 10) / (64 << 10);
  SetSizes(0, 4096);
  Bytes empties = pngfix::Signature();
  pngfix::AddChunk(empties, "IHDR", 13);
  while (empties.size() < static_cast<std::size_t>(kStream)) pngfix::AddChunk(empties, "abcd", 0);
  Bytes zeros = pngfix::Signature();
  // A zero type byte is no letter, so the walk fails at the first head after IHDR.
  pngfix::AddChunk(zeros, "IHDR", 13);
  Bytes huge = pngfix::Signature();
  // The skip of 0xFFFFFFF0 + 4 bytes passes the 16 MiB stream, so the walk fails before reading
  // any data.
  pngfix::AddChunk(huge, "IHDR", 0xFFFFFFF0, 0);
  struct Case {
    const char* name;
    const Bytes& fixture;
    int maxReads;
  };
  const Case cases[] = {
      {"empty chunks to the end of the stream", empties, kMaxSizeReads + 8},
      {"zeros after IHDR", zeros, 4},
      {"an IHDR length of 4 GiB", huge, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const zvtest::ReadCounts reads = zvtest::CountSearchReads(handler, c.fixture, kStream);
    EXPECT_LE(reads.findStart, 2);
    EXPECT_LE(reads.findEnd, c.maxReads);
  }
}

}  // namespace
