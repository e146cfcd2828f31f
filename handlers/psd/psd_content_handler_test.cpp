// The Photoshop handler: the signature test, the end of raw and run-length
// image data, the failures of the end search, the read cost of the row
// table, and a scan through the engine.
#include "psd_content_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/zorvanta.h"
#include "psd_fixture.h"
#include "tests/support/handler_checks.h"
#include "tests/support/memory_stream.h"

namespace {

using zvtest::Bytes;

using psdfix::Build;
using psdfix::Psd;

using PsdHandlerTest = zvtest::HandlerTest<CPSDContentHandler>;

TEST_F(PsdHandlerTest, TheSignatureWithAWholeHeaderIsAStartWithoutEnd) {
  Bytes psd = Build(Psd{});
  Bytes lower = psd;
  lower[1] = 'b';
  lower[2] = 'p';
  lower[3] = 's';
  const struct {
    const char* name;
    Bytes bytes;
    bool result;
  } cases[] = {
      {"whole file", psd, true},
      {"header alone, 26 bytes", Bytes(psd.begin(), psd.begin() + 26), true},
      {"25 bytes", Bytes(psd.begin(), psd.begin() + 25), false},
      {"signature alone", Bytes(psd.begin(), psd.begin() + 4), false},
      {"8bps", lower, false},
      {"8BPT", [&] { Bytes b = psd; b[3] = 'T'; return b; }(), false},
  };
  for (const auto& c : cases) {
    zvtest::SearchAnswer a = zvtest::ShiftedFindStart(handler, c.bytes);
    EXPECT_EQ(a.result, c.result) << c.name;
    if (!c.result) continue;
    EXPECT_TRUE(a.found) << c.name;
    EXPECT_EQ(a.start, 0) << c.name;
    EXPECT_EQ(a.end, -1) << c.name;
  }
}

TEST_F(PsdHandlerTest, TheEndFollowsTheHeaderSectionsAndCompression) {
  auto runLength = [](std::uint16_t channels, std::uint32_t height,
                      std::vector<std::uint16_t> counts) {
    Psd p;
    p.channels = channels;
    p.height = height;
    p.compression = 1;
    p.rowCounts = std::move(counts);
    return p;
  };
  const struct {
    const char* name;
    Psd psd;
    std::int64_t end;
  } cases[] = {
      {"raw, 3 channels, 100 x 50, depth 8", Psd{}, 15040},
      {"raw, depth 16", [] { Psd p; p.depth = 16; return p; }(), 30040},
      {"raw, 1 channel, 10 x 2, depth 1",
       [] { Psd p; p.channels = 1; p.width = 10; p.height = 2; p.depth = 1; return p; }(), 44},
      {"raw, sections of 3, 2000 and 17 bytes",
       [] { Psd p; p.sections[0] = 3; p.sections[1] = 2000; p.sections[2] = 17; return p; }(),
       15040 + 2020},
      {"raw, no channels", [] { Psd p; p.channels = 0; return p; }(), 40},
      {"run-length, 3 channels x 2 rows", psdfix::RunLength97(), 97},
      {"run-length, no rows", runLength(3, 0, {}), 40},
      {"run-length, counts of 65535", runLength(1, 2, {65535, 65535}), 44 + 131070},
  };
  for (const auto& c : cases) {
    // The image data itself need not be there: only the table is read.
    zvtest::SearchAnswer a = zvtest::ShiftedFindEnd(handler, Build(c.psd), Bytes(100, 0x11));
    EXPECT_TRUE(a.result) << c.name;
    EXPECT_EQ(a.end, c.end) << c.name;
  }
}

TEST_F(PsdHandlerTest, DamagedOrUnmeasurableFilesAnswerFalse) {
  Psd tooLongColourMode;
  tooLongColourMode.sections[0] = 5000;
  Psd tableCut;
  tableCut.compression = 1;
  tableCut.channels = 3;
  tableCut.height = 2;
  tableCut.rowCounts = {5, 6, 7};
  Psd hugeTable;
  hugeTable.compression = 1;
  hugeTable.channels = 65535;
  hugeTable.height = 0xFFFFFFFF;
  Psd hugeRaw;
  hugeRaw.channels = 65535;
  hugeRaw.height = 0xFFFFFFFF;
  hugeRaw.width = 0xFFFFFFFF;
  hugeRaw.depth = 65535;
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"compression 2", [] { Psd p; p.compression = 2; return Build(p); }()},
      {"compression 3", [] { Psd p; p.compression = 3; return Build(p); }()},
      {"colour mode data past the window", Build(tooLongColourMode, 100)},
      {"header cut", [] { Bytes b = Build(Psd{}); b.resize(25); return b; }()},
      {"compression field cut", [] { Bytes b = Build(Psd{}); b.resize(39); return b; }()},
      {"row table cut", Build(tableCut)},
      {"row table of 2^48 counts", Build(hugeTable)},
      {"raw size beyond 64 bits", Build(hugeRaw)},
  };
  for (const auto& c : cases) {
    zvtest::SearchAnswer a = zvtest::ShiftedFindEnd(handler, c.bytes);
    EXPECT_FALSE(a.result) << c.name;
    EXPECT_EQ(a.end, -1) << c.name;
  }
}

// The end search reads the row table a buffer at a time, and a table or
// section that cannot fit the stream costs no reads at all.
TEST_F(PsdHandlerTest, TheRowTableIsReadInLargePieces) {
  Psd large;
  large.compression = 1;
  large.channels = 4;
  large.height = 100000;
  large.rowCounts.assign(400000, 3);
  Bytes bytes = Build(large);
  const std::int64_t mb = 1 << 20;
  zvtest::ReadCounts whole = zvtest::CountSearchReads(handler, bytes, mb);
  EXPECT_LE(whole.findEnd, 16) << "800,000 bytes of table in 64 KiB pieces";
  EXPECT_EQ(whole.findStart, 1);

  Psd zero;
  zero.compression = 1;
  zero.channels = 0;
  zero.height = 0;
  EXPECT_LE(zvtest::CountSearchReads(handler, Build(zero), mb).findEnd, 1);

  Psd hugeSection;
  hugeSection.sections[1] = 0xFFFFFFFF;
  EXPECT_LE(zvtest::CountSearchReads(handler, Build(hugeSection, 0), mb).findEnd, 1);

  Psd hugeTable;
  hugeTable.compression = 1;
  hugeTable.channels = 65535;
  hugeTable.height = 0xFFFFFFFF;
  EXPECT_LE(zvtest::CountSearchReads(handler, Build(hugeTable), mb).findEnd, 1);
}

TEST_F(PsdHandlerTest, TheMissingStartIsNeverSearched) {
  zvtest::MemoryStream s(Build(Psd{}));
  std::int64_t start = -1;
  EXPECT_FALSE(handler.FindMissingStart(&s, 512, &start));
  EXPECT_EQ(start, -1);
  EXPECT_EQ(s.reads, 0);
}

// Each file stays open until the next start or the end of the medium; the
// end search then gives its length, cut by the scan at the medium's end.
TEST_F(PsdHandlerTest, AScanDeliversEachFileFromItsStructure) {
  Psd raw16;
  raw16.depth = 16;
  raw16.sections[1] = 777;
  raw16.dataBytes = 30000;
  Psd cut;  // its image data runs past the medium's end
  cut.width = 1000;
  std::vector<zvtest::Delivered> got = zvtest::ScanFixtures(
      engine, {{512, Build(psdfix::RunLength97())}, {2048, Build(raw16)}, {40960, Build(cut)}}, 100);
  std::vector<zvtest::Delivered> expected = {
      {512, 512 + 97, "image/x-photoshop", "PSD"},
      {2048, 2048 + 30040 + 777, "image/x-photoshop", "PSD"},
      {40960, 51200, "image/x-photoshop", "PSD"},
  };
  EXPECT_EQ(got, expected);
}

}  // namespace
