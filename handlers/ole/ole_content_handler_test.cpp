// The compound-document handler on files built in code: the signature opens a
// file, the FAT (with its extended chain) gives the end, the directory names
// give the type.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/zorvanta.h"
#include "ole_content_handler.h"
#include "plugin/span_reader.h"
#include "tests/support/handler_checks.h"
#include "tests/support/memory_stream.h"

namespace {

using zvtest::Bytes;

constexpr std::uint32_t kFree = 0xFFFFFFFF;
constexpr std::uint32_t kEnd = 0xFFFFFFFE;
constexpr std::uint32_t kFat = 0xFFFFFFFD;

void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// A compound file: the header (one sector's room), then `sectors` sectors
// filled with free entries, except the given ones whose leading 32-bit words
// are set. fat: the FAT sector numbers of the header's table (n is their count
// unless count says otherwise).
struct Ole {
  int shift = 9;
  std::uint32_t count = 0;
  std::vector<std::uint32_t> fat;
  std::uint32_t difat = kEnd;
  std::uint32_t sectors = 1;
  std::map<std::uint32_t, std::vector<std::uint32_t>> words;
  std::map<std::uint32_t, Bytes> raw;  // sector contents given as bytes

  Bytes Build() const {
    const std::size_t size = std::size_t{1} << shift;
    Bytes b((sectors + 1) * size, 0xFF);
    std::fill(b.begin(), b.begin() + 512, 0);
    const std::uint8_t sig[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(std::begin(sig), std::end(sig), b.begin());
    b[26] = shift == 12 ? 4 : 3;
    b[28] = 0xFE;
    b[29] = 0xFF;
    b[30] = static_cast<std::uint8_t>(shift);
    b[32] = 6;
    PutU32(b, 44, count);
    PutU32(b, 68, difat);
    for (std::uint32_t i = 0; i < 109; ++i) PutU32(b, 76 + 4 * i, i < fat.size() ? fat[i] : kFree);
    for (const auto& [s, w] : words)
      for (std::size_t k = 0; k < w.size(); ++k) PutU32(b, (s + 1) * size + 4 * k, w[k]);
    for (const auto& [s, r] : raw) std::copy(r.begin(), r.end(), b.begin() + (s + 1) * size);
    return b;
  }
};

// n FAT sectors at sectors 0..n-1, each marked as a FAT sector in the FAT;
// beyond the header's 109, the numbers in a chain of extended-table sectors
// from sector n on, each marked as such in the FAT.
Ole LongFat(std::uint32_t n) {
  Ole o;
  o.count = n;
  const std::uint32_t extended = n > 109 ? (n - 109 + 126) / 127 : 0;
  o.sectors = n + extended;
  for (std::uint32_t i = 0; i < n; ++i) o.fat.push_back(i);
  for (std::uint32_t i = 0; i < o.sectors; ++i) {
    std::vector<std::uint32_t>& w = o.words[i / 128];
    w.resize(i % 128 + 1, kFree);
    w[i % 128] = i < n ? kFat : 0xFFFFFFFC;
  }
  if (extended > 0) o.difat = n;
  for (std::uint32_t k = 0; k < extended; ++k) {
    std::vector<std::uint32_t> d(128, kFree);
    for (std::uint32_t j = 0; j < 127 && 109 + 127 * k + j < n; ++j) d[j] = 109 + 127 * k + j;
    d[127] = k + 1 < extended ? n + k + 1 : kEnd;
    o.words[n + k] = d;
  }
  return o;
}

class OleTest : public testing::Test {
 protected:
  COLEContentHandler handler{nullptr};
};

TEST_F(OleTest, TheSignatureOpensAFileAtItsBlockOnly) {
  Ole o;
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, o.Build()), (zvtest::SearchAnswer{true, true, 0, -1}));
  Bytes off = o.Build();
  off.insert(off.begin(), 0x00);
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, off), zvtest::SearchAnswer{});
  Bytes cut = o.Build();
  cut.resize(7);
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, cut), zvtest::SearchAnswer{});
}

TEST_F(OleTest, TheFatGivesTheEnd) {
  struct Case {
    const char* what;
    Ole ole;
    std::int64_t end;  // -1: refused
  };
  Ole empty;
  Ole chain;
  chain.count = 1;
  chain.fat = {3};
  chain.sectors = 4;
  chain.words[3] = {1, 2, kEnd, kFat};
  Ole beyond;
  beyond.count = 1;
  beyond.fat = {0};
  beyond.words[0] = std::vector<std::uint32_t>(101, kFree);
  beyond.words[0][0] = kFat;
  beyond.words[0][100] = 5000;  // at or above n x 128: neither it nor its index counts
  Ole outside = chain;
  outside.fat = {40};
  Ole v4;
  v4.shift = 12;
  v4.count = 1;
  v4.fat = {0};
  v4.sectors = 3;
  v4.words[0] = {kFat, 2, kEnd};
  Ole badShift = chain;
  badShift.shift = 10;
  Ole loops = LongFat(240);
  loops.words[240][127] = 240;  // the second extended sector is the first again
  Ole leaves = LongFat(240);
  leaves.words[240][127] = 100000;
  Ole early = LongFat(240);
  early.words[240][127] = kEnd;  // one extended sector where two are needed
  const Case cases[] = {
      {"no FAT sectors", empty, 1024},
      {"a chain 0-1-2 and the FAT's own sector", chain, 2560},
      {"an entry at or above n x 128", beyond, 1024},
      {"a FAT sector outside the window", outside, -1},
      {"4096-byte sectors", v4, 4096 * 4},
      {"another sector size", badShift, -1},
      {"150 FAT sectors through the extended table", LongFat(150), 512 * 152},
      {"240 FAT sectors through two extended sectors", LongFat(240), 512 * 243},
      {"an extended chain that loops", loops, -1},
      {"an extended chain that leaves the window", leaves, -1},
      {"an extended chain that ends early", early, -1},
  };
  for (const Case& c : cases) {
    const zvtest::SearchAnswer a = zvtest::ShiftedFindEnd(handler, c.ole.Build(), Bytes(3000, 0x5A));
    EXPECT_EQ(a.result, c.end >= 0) << c.what;
    if (c.end >= 0) {
      EXPECT_EQ(a.end, c.end) << c.what;
    }
  }
}

TEST_F(OleTest, TheFatCountIsBoundedByMaxBBDBlocks) {
  const Bytes twenty = LongFat(20).Build();
  EXPECT_EQ(zvtest::ShiftedFindEnd(handler, twenty).end, 512 * 21);
  ASSERT_TRUE(handler.SetIntProp("MaxBBDBlocks", 16));
  EXPECT_FALSE(zvtest::ShiftedFindEnd(handler, twenty).result);
}

// By default the FAT may describe as much as "MaxSize" lets the scan
// deliver: 1024 sectors of 512 bytes, 64 MiB (256, 16 MiB, refused larger
// documents whole).
TEST_F(OleTest, TheDefaultFatCountCoversMaxSize) {
  int maxSizeKiB = 0;
  ASSERT_TRUE(handler.GetIntProp("MaxSize", &maxSizeKiB));
  const std::uint32_t fatSectors = static_cast<std::uint32_t>(maxSizeKiB) * 1024 / (128 * 512);
  EXPECT_EQ(fatSectors, 1024u);
  const std::uint32_t extended = (fatSectors - 109 + 126) / 127;
  EXPECT_EQ(zvtest::ShiftedFindEnd(handler, LongFat(fatSectors).Build()).end,
            512 * (fatSectors + extended + 1));
  EXPECT_FALSE(zvtest::ShiftedFindEnd(handler, LongFat(fatSectors + 1).Build()).result);
}

TEST_F(OleTest, AShortWindowIsRefused) {
  Bytes b = Ole{}.Build();
  b.resize(875);
  EXPECT_FALSE(zvtest::ShiftedFindEnd(handler, b).result);
  b.resize(876);
  // 876 bytes hold the header, but not the whole of sector 0: still measured (n = 0).
  EXPECT_EQ(zvtest::ShiftedFindEnd(handler, b).end, 1024);
}

TEST_F(OleTest, DamagedCountsAndChainsEndWithinFewReads) {
  for (std::uint32_t n : {0xFFFFFFFFu, 4096u, 257u}) {
    Ole o = LongFat(200);
    o.count = n;
    ASSERT_TRUE(handler.SetIntProp("MaxBBDBlocks", 4096));
    const zvtest::ReadCounts reads = zvtest::CountSearchReads(handler, o.Build(), 4 << 20);
    EXPECT_LE(reads.findEnd, 20) << n;
    EXPECT_LE(reads.findStart, 1);
  }
}

// A sector of directory-like records: each name in UTF-16LE at a record start.
Bytes Records(const std::vector<std::string>& names) {
  Bytes b;
  for (const std::string& name : names) {
    Bytes r(128, 0);
    for (std::size_t i = 0; i < name.size(); ++i) r[2 * i] = static_cast<std::uint8_t>(name[i]);
    b.insert(b.end(), r.begin(), r.end());
  }
  return b;
}

std::string MimeOf(COLEContentHandler& handler, const Bytes& file) {
  zvtest::MemoryStream stream(file);
  char buffer[1024] = "untouched";
  const bool ok = handler.GetMimeType(&stream, buffer);
  return ok ? std::string(buffer) : "false:" + std::string(buffer);
}

TEST_F(OleTest, TheFirstStreamNameDecidesTheType) {
  struct Case {
    std::vector<std::string> names;
    std::string mime;
  };
  const Case cases[] = {
      {{"Root Entry", "WordDocument", "Workbook"}, "application/msword"},
      {{"Root Entry", "Workbook", "WordDocument"}, "application/x-msexcel"},
      {{"Root Entry", "Current User", "PowerPoint Document"}, "application/x-mspowerpoint"},
      {{"Root Entry", "Book"}, "false:untouched"},
  };
  for (const Case& c : cases) {
    Ole o;
    o.raw[0] = Records(c.names);
    EXPECT_EQ(MimeOf(handler, o.Build()), c.mime) << c.names[1];
  }
  // A name off a 64-byte boundary is not a name.
  Ole o;
  Bytes shifted = Records({"Root Entry", "WordDocument"});
  shifted.insert(shifted.begin(), 2, 0);
  o.raw[0] = shifted;
  EXPECT_EQ(MimeOf(handler, o.Build()), "false:untouched");
}

TEST(OleScan, DocumentsComeBackTypedBetweenOtherData) {
  ZV::CZorvanta engine;
  COLEContentHandler handler(&engine);
  Ole word;
  word.count = 1;
  word.fat = {1};
  word.sectors = 3;
  word.raw[0] = Records({"Root Entry", "WordDocument"});
  word.words[1] = {kEnd, kFat, kEnd};
  Ole sheet = LongFat(150);
  sheet.sectors = 152;
  sheet.raw[151] = Records({"Root Entry", "Workbook"});
  sheet.words[1].resize(24, kFree);
  sheet.words[1][151 % 128] = kEnd;  // the directory sector is used
  const auto files = zvtest::ScanFixtures(engine, {{1024, word.Build()}, {8192, sheet.Build()}}, 400);
  EXPECT_EQ(files, (std::vector<zvtest::Delivered>{
                       {1024, 1024 + 2048, "application/msword", "DOC"},
                       {8192, 8192 + 512 * 153, "application/x-msexcel", "XLS"}}));
}

}  // namespace
