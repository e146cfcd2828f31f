// The GIF searches on files built in code: the signature test and the block
// walk, each at offset 0, behind an odd prefix and across a block boundary,
// with the log line the walk writes; and walks over damaged fields that must
// end within a bounded number of reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gif_content_handler.h"
#include "gif_fixture.h"
#include "tests/support/handler_checks.h"

namespace {

using zvtest::Bytes;
using zvtest::EndAnswer;
using zvtest::SearchAnswer;
using zvtest::Truncated;

// The string's characters as bytes, without a terminating null.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

using GifHandler = zvtest::HandlerTest<CGIFContentHandler>;

TEST_F(GifHandler, FindStartTestsTheSignature) {
  struct Case {
    const char* name;
    Bytes fixture;
    bool found;
  };
  // FindStart reads only the six signature bytes, so the bare text "GIF87a" counts; the expected
  // end of -1 shows that *end is left unwritten.
  const Case cases[] = {
      {"GIF89a", giffix::Minimal(), true},        {"GIF87a", Text("GIF87a"), true},
      {"GIF89b", Text("GIF89b and more"), false}, {"lower case", Text("gif89a and more"), false},
      {"five bytes", Text("GIF89"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zvtest::ShiftedFindStart(handler, c.fixture),
              (c.found ? SearchAnswer{true, true, 0, -1} : SearchAnswer{}));
  }
}

TEST_F(GifHandler, FindEndWalksToTheTrailer) {
  const Bytes minimal = giffix::Minimal();
  Bytes withControl = giffix::Header();
  giffix::AddGraphicControl(withControl);
  giffix::AddImage(withControl);
  withControl.push_back(0x3B);
  Bytes stray = giffix::Header();
  giffix::AddImage(stray);
  stray.push_back(0x01);
  stray.push_back(0x3B);
  // Screen flags 0x81 add a 12-byte global table; the images carry local tables of 6 bytes (0x80)
  // and 24 bytes (0x82), the second with no data sub-blocks before its terminator.
  Bytes twoImages = giffix::Header(0x81);
  giffix::AddImage(twoImages, 0x80, {255, 1});
  giffix::AddGraphicControl(twoImages);
  giffix::AddImage(twoImages, 0x82, {});
  twoImages.push_back(0x3B);
  // A 0x00 where an introducer belongs is the one case expected to log, with the tag printed in
  // decimal.
  Bytes unexpected = giffix::Header();
  giffix::AddImage(unexpected);
  unexpected.push_back(0x00);
  const Bytes afterTrailer = Text("GIF89a and more that is not part of the file");

  struct Case {
    const char* name;
    Bytes fixture;
    Bytes after;
    SearchAnswer expected;
    int minSizeKb = 0;
    std::string log = "";  // at level 1
  };
  // Worked lengths: the 32-byte minimal file grows by 768 with the 0x87 global table to 800, by
  // the 8-byte graphic control to 40, and by the stray 0x01 to 33; cut to 25 bytes it keeps the
  // length byte at 24 but not the data it announces.
  const Case cases[] = {
      {"the smallest file", minimal, {}, EndAnswer(true, 32)},
      {"bytes after the trailer", minimal, afterTrailer, EndAnswer(true, 32)},
      {"a global table flag of 0x87", giffix::Minimal(0x87), {}, EndAnswer(true, 800)},
      {"a graphic control extension", withControl, {}, EndAnswer(true, 40)},
      {"a stray 0x01", stray, {}, EndAnswer(true, 33)},
      {"local tables and several images",
       twoImages,
       {},
       EndAnswer(true, static_cast<std::int64_t>(twoImages.size()))},
      {"introducer 0x00", unexpected, {}, EndAnswer(false, -1), 0, "Unexpected GIF tag 0"},
      {"no trailer", Truncated(minimal, 31), {}, EndAnswer(false, -1)},
      {"the window ends inside a sub-block", Truncated(minimal, 25), {}, EndAnswer(false, -1)},
      {"the window ends inside the screen descriptor",
       Truncated(minimal, 12),
       {},
       EndAnswer(false, -1)},
      {"a global table past the window",
       Truncated(giffix::Minimal(0x87), 700),
       {},
       EndAnswer(false, -1)},
      {"below MinSize: the end is written", minimal, {}, EndAnswer(false, 32), 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // MinSize 512 KiB against the 32-byte file gives false with the end still written; MaxSize
    // stays 2048 KiB in every case.
    SetSizes(c.minSizeKb, 2048);
    events.Clear();
    EXPECT_EQ(zvtest::ShiftedFindEnd(handler, c.fixture, c.after), c.expected);
    zvtest::ExpectShiftedLog(events, "CH_GIFIMG", 1, c.log);
  }
}

TEST_F(GifHandler, ATrailerBeyondMaxSizeIsWrittenButRefused) {
  // About 3 MiB of 255-byte sub-blocks: under 2048 KiB the walk still writes the end but refuses
  // it, and 4096 KiB admits it.
  const Bytes big = giffix::Large(3 * 1024 * 1024);
  SetSizes(0, 2048);
  EXPECT_EQ(zvtest::ShiftedFindEnd(handler, big),
            EndAnswer(false, static_cast<std::int64_t>(big.size())));
  SetSizes(0, 4096);
  EXPECT_EQ(zvtest::ShiftedFindEnd(handler, big),
            EndAnswer(true, static_cast<std::int64_t>(big.size())));
}

// Walks over damaged fields end within a bounded number of stream reads
// (the walk reads through a 64 KiB buffer).
TEST_F(GifHandler, DamagedWalksEnd) {
  // 16 MiB streams: the walks that run to the stream's end may read each 64 KiB buffer once, 256
  // reads, plus a few; the others stop within four reads.
  constexpr std::int64_t kStream = 16 << 20;
  Bytes endless = giffix::Header();
  // An image descriptor with no local table and code size 8; the 0xFF filling then reads as
  // 255-byte sub-blocks whose length bytes are also 0xFF, never a terminator.
  giffix::Add(endless, {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 8});
  endless.resize(kStream, 0xFF);  // sub-blocks of 255 bytes to the end of the stream
  Bytes zeros = giffix::Header();
  Bytes hugeTable = giffix::Header();
  // Byte 10 is the screen flags, after six signature bytes and four of width and height; 0x87
  // needs 768 table bytes behind byte 13, but the stream holds 100.
  hugeTable[10] = 0x87;  // a 768-byte table the stream does not hold
  hugeTable.resize(100);
  Bytes onlyIntroducers = giffix::Header();
  // Every byte after the header is 0x01, passed over one at a time, so the walk never meets a
  // trailer.
  onlyIntroducers.resize(kStream, 0x01);
  struct Case {
    const char* name;
    const Bytes& fixture;
    std::int64_t streamSize;
    int maxReads;
  };
  const Case cases[] = {
      {"sub-blocks to the end of the stream", endless, kStream, kStream / (64 << 10) + 4},
      {"zeros after the header", zeros, kStream, 4},
      {"a colour table past the stream", hugeTable, 100, 4},
      {"0x01 to the end of the stream", onlyIntroducers, kStream, kStream / (64 << 10) + 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const zvtest::ReadCounts reads = zvtest::CountSearchReads(handler, c.fixture, c.streamSize);
    EXPECT_LE(reads.findStart, 2);
    EXPECT_LE(reads.findEnd, c.maxReads);
  }
}

}  // namespace
