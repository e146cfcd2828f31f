// The bitmap search on headers built in code: each case at offset 0, behind
// an odd prefix and across a block boundary, with the log lines it writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap_content_handler.h"
#include "bitmap_fixture.h"
#include "core/start_dispatch.h"
#include "plugin/start_signature.h"
#include "tests/support/handler_checks.h"

namespace {

using zvtest::Bytes;
using zvtest::EndAnswer;
using zvtest::SearchAnswer;
using zvtest::Truncated;

using BitmapHandler = zvtest::HandlerTest<CBitmapContentHandler>;

TEST_F(BitmapHandler, FindStartReportsWholeFiles) {
  constexpr int kMaxSize = 16384;
  struct Case {
    const char* name;
    Bytes fixture;
    SearchAnswer expected;
    int maxSizeKb = kMaxSize;
    int minSizeKb = 0;
    int logLevel = 0;  // 0: no line
    std::string log = "";
  };
  const SearchAnswer kDeclined{true, false, -1, -1};
  const SearchAnswer kNothing{false, false, -1, -1};
  const Case cases[] = {
      {"size 70000, 40-byte header, compression 0", bmpfix::Windows(70000), {true, true, 0, 70000}},
      {"OS/2 header, planes 1", bmpfix::Os2(3000, 1, 3000), {true, true, 0, 3000}},
      {"OS/2 header, planes 0", bmpfix::Os2(3000, 0, 3000), kNothing, kMaxSize, 0, 2,
       "OS/2 Bitmap fails planes sanity check - bcPlanes is 0"},
      {"OS/2 header, planes 65535", bmpfix::Os2(3000, 0xFFFF, 3000), kNothing, kMaxSize, 0, 2,
       "OS/2 Bitmap fails planes sanity check - bcPlanes is 65535"},
      {"108-byte header, compression 5",
       bmpfix::Windows(5000, 108, 5, 5000),
       {true, true, 0, 5000}},
      {"108-byte header, compression 6", bmpfix::Windows(5000, 108, 6, 5000), kNothing, kMaxSize, 0,
       1, "Windows Bitmap fails Compression sanity check - biCompression is 6"},
      {"compression 0xFFFFFFFF is unsigned", bmpfix::Windows(5000, 40, 0xFFFFFFFF, 5000), kNothing,
       kMaxSize, 0, 1,
       "Windows Bitmap fails Compression sanity check - biCompression is 4294967295"},
      {"any other header size is read as 40 bytes",
       bmpfix::Windows(600, 0xFFFFFFFF, 0, 600),
       {true, true, 0, 600}},
      {"20 bytes after BM", Truncated(bmpfix::Windows(5000), 22), kNothing},
      {"OS/2 header cut after 25 bytes", Truncated(bmpfix::Os2(3000, 1, 3000), 25), kNothing},
      {"not BM",
       [] {
         auto b = bmpfix::Windows(600);
         b[1] = 'N';
         return b;
       }(),
       kNothing},
      {"a size of 0 is an empty file", bmpfix::Windows(0, 40, 0, 600), kDeclined},
      // Cut by the medium's end: the size its header gives, past the end,
      // where it is the pixels' offset plus 16 rows of 16 x 24 bits; any
      // other size there is no file.
      {"a 16 x 16 picture the stream's end cuts", bmpfix::Windows(54 + 16 * 48, 40, 0, 500),
       {true, true, 0, 54 + 16 * 48}},
      {"the same with 2 bytes of padding", bmpfix::Windows(54 + 16 * 48 + 2, 40, 0, 500),
       {true, true, 0, 54 + 16 * 48 + 2}},
      {"a size beyond the rest of the stream that its rows do not make",
       bmpfix::Windows(70000, 40, 0, 1000), kDeclined},
      {"rows whose width and height would overflow any size",
       [] {
         auto b = bmpfix::Windows(70000, 40, 0, 1000);
         bmpfix::PutU32(b, 18, 0x7FFFFFFF);
         bmpfix::PutU32(b, 22, 0x80000000);
         bmpfix::PutU16(b, 28, 32);
         return b;
       }(),
       kDeclined},
      {"a size above MaxSize", bmpfix::Windows(3000000), kDeclined, 2048},
      {"a size of exactly MaxSize",
       bmpfix::Windows(2048 * 1024),
       {true, true, 0, 2048 * 1024},
       2048},
      {"a size below MinSize", bmpfix::Windows(1000), kDeclined, kMaxSize, 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetSizes(c.minSizeKb, c.maxSizeKb);
    events.Clear();
    EXPECT_EQ(zvtest::ShiftedFindStart(handler, c.fixture), c.expected);
    zvtest::ExpectShiftedLog(events, "CH_DIB", c.logLevel, c.log);
  }
}

// An empty bitmap at a later block must neither be delivered nor stall the
// scan; the bitmap behind it is found.
TEST_F(BitmapHandler, ScanPassesAnEmptyBitmap) {
  const Bytes file = bmpfix::Windows(1500);
  const auto delivered = zvtest::ScanFixtures(
      engine, {{512 * 3, bmpfix::Windows(0, 40, 0, 600)}, {512 * 6, file}}, 16);
  EXPECT_EQ(delivered,
            (std::vector<zvtest::Delivered>{{512 * 6, 512 * 6 + 1500, "image/bitmap", "BMP"}}));
}

// "BM" alone is too weak a start to be asked inside another file's claim;
// "BM" with the size of a real information header is strong. Headers of
// other sizes keep the weak declaration, which holds wherever FindStart
// may answer.
TEST_F(BitmapHandler, DeclaresStrongStartsForRealInformationHeaders) {
  std::vector<CStartSignature> declared(handler.GetStartSignatures(nullptr, 0));
  ASSERT_EQ(handler.GetStartSignatures(declared.data(), static_cast<int>(declared.size())),
            static_cast<int>(declared.size()));
  const auto matching = [&](const Bytes& bytes, bool strong) {
    int count = 0;
    for (const CStartSignature& s : declared)
      count += ZV::CStartDispatch::StrongStart(s) == strong && zv::SignatureMatches(s, bytes);
    return count;
  };
  struct Case {
    const char* name;
    Bytes header;
    bool strong;
  };
  const Case cases[] = {
      {"OS/2, 12 bytes", bmpfix::Os2(3000, 1, 64), true},
      {"Windows, 40 bytes", bmpfix::Windows(3000, 40, 0, 64), true},
      {"Windows, 52 bytes", bmpfix::Windows(3000, 52, 3, 64), true},
      {"Windows, 56 bytes", bmpfix::Windows(3000, 56, 3, 64), true},
      {"OS/2 2.x, 64 bytes", bmpfix::Windows(3000, 64, 0, 64), true},
      {"Windows, 108 bytes", bmpfix::Windows(3000, 108, 0, 64), true},
      {"Windows, 124 bytes", bmpfix::Windows(3000, 124, 0, 64), true},
      {"41 bytes", bmpfix::Windows(3000, 41, 0, 64), false},
      {"40 + 65536 bytes: only the low two bytes are declared",
       bmpfix::Windows(3000, 40 + 0x10000, 0, 64), true},
      {"296 bytes (40 + 256)", bmpfix::Windows(3000, 296, 0, 64), false},
      {"0xFFFFFFFF bytes", bmpfix::Windows(3000, 0xFFFFFFFF, 0, 64), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(matching(c.header, true), c.strong ? 1 : 0);
    EXPECT_EQ(matching(c.header, false), 1) << "\"BM\" is declared for every header";
    Bytes notBm = c.header;
    notBm[1] = 'A';
    EXPECT_EQ(matching(notBm, true) + matching(notBm, false), 0);
  }
}

// Bitmaps lying whole inside the claim of a bitmap whose size field claims
// far more than it holds: those with a real information header are found
// there and delivered; one whose header size is no real one is not asked
// there, as "BM" alone is too weak. The claiming file is delivered as alone.
TEST_F(BitmapHandler, ScanFindsBitmapsInsideAnotherFilesClaim) {
  constexpr std::int64_t kBlock = 512;
  const Bytes stub = bmpfix::Windows(200000, 40, 0, 600);
  const Bytes inside[] = {bmpfix::Windows(1500), bmpfix::Os2(900, 1, 900),
                          bmpfix::Windows(2000, 124, 3, 2000),
                          bmpfix::Windows(700, 0xFFFFFFFF, 0, 700)};
  const Bytes behind = bmpfix::Windows(1000);
  const auto delivered = zvtest::ScanFixtures(engine,
                                              {{2 * kBlock, stub},
                                               {20 * kBlock, inside[0]},
                                               {40 * kBlock, inside[1]},
                                               {60 * kBlock, inside[2]},
                                               {80 * kBlock, inside[3]},
                                               {500 * kBlock, behind}},
                                              1024, kBlock);
  const auto at = [](std::int64_t block, std::int64_t size) {
    return zvtest::Delivered{block * kBlock, block * kBlock + size, "image/bitmap", "BMP"};
  };
  EXPECT_EQ(delivered, (std::vector<zvtest::Delivered>{at(2, 200000), at(20, 1500), at(40, 900),
                                                       at(60, 2000), at(500, 1000)}));
}

TEST_F(BitmapHandler, WholeFilesOnly) {
  const Bytes file = bmpfix::Windows(600);
  EXPECT_EQ(zvtest::ShiftedFindEnd(handler, file), (SearchAnswer{false, false, -1, -1}));
}

}  // namespace
