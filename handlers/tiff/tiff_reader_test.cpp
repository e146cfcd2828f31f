// The TIFF reader: header test, directory walk, extent, limits and diagnostics.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/memory_stream.h"
#include "tiff.h"
#include "tiff_fixtures.h"

namespace {

using tifffix::TiffWriter;
using zvtest::MemoryStream;

// Keeps each line the reader logs as its own string, so tests can count lines and compare exact
// text.
class LineLog : public CLogHandler {
 public:
  void Log(const char* text) override { lines.emplace_back(text); }
  // Matches a whole line exactly, not a substring of one.
  bool Has(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  std::vector<std::string> lines;
};

// The bytes behind a prefix of noise, the stream positioned at them.
MemoryStream Placed(const std::vector<std::uint8_t>& file, std::size_t prefix) {
  // The noise bytes come first, so every offset of the file is shifted by prefix within the
  // stream.
  std::vector<std::uint8_t> bytes = tifffix::Noise(prefix, 99);
  bytes.insert(bytes.end(), file.begin(), file.end());
  MemoryStream s(std::move(bytes));
  // The reader takes the stream's position as the file's start, so it is set to the file's first
  // byte.
  s.SetPosition(static_cast<std::int64_t>(prefix));
  return s;
}

// Offsets at which a fixture is placed: at 0, after an odd prefix, and
// straddling a 512-byte block boundary.
const std::size_t kShifts[] = {0, 3, 509};

// Only "II" followed by 42 little-endian or "MM" followed by 42 big-endian passes, and the offset
// bytes are never checked. Seven bytes are too few even when they match.
TEST(IsTiffHeader, AcceptsBothMarksWithTheirVersionOnly) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    bool expected;
  } cases[] = {
      {{0x49, 0x49, 0x2A, 0x00, 8, 0, 0, 0}, true},
      {{0x4D, 0x4D, 0x00, 0x2A, 0, 0, 0, 8}, true},
      {{0x49, 0x49, 0x2A, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, true},  // the offset is not looked at
      {{0x49, 0x49, 0x2B, 0x00, 8, 0, 0, 0}, false},              // BigTIFF version 43
      {{0x49, 0x49, 0x00, 0x2A, 8, 0, 0, 0}, false},              // version in the wrong order
      {{0x49, 0x4D, 0x2A, 0x00, 8, 0, 0, 0}, false},              // no valid mark
      {{0x49, 0x49, 0x2A, 0x00, 8, 0, 0}, false},                 // 7 bytes only
  };
  for (const Case& c : cases) {
    // Each case at every shift shows that the test reads from the stream's position, not from
    // offset 0.
    for (std::size_t shift : kShifts) {
      MemoryStream s = Placed(c.bytes, shift);
      EXPECT_EQ(IsTiffHeader(&s), c.expected) << "at " << shift;
    }
  }
}

// Extent = 8 header + 2 count + 5 × 12 entries + 4 link = 74; the 100 trailing bytes are left out.
TEST(CTiff, OneDirectoryExtentEndsAfterItsLink) {
  for (bool big : {false, true}) {
    TiffWriter w(big);
    std::vector<tifffix::Entry> entries;
    for (std::uint16_t i = 0; i < 5; ++i) entries.push_back(w.Field(256 + i, tifffix::kShort, {i}));
    w.SetFirstDirectory(w.Directory(entries));
    w.bytes.resize(w.bytes.size() + 100);  // data after the structure is not counted
    for (std::size_t shift : kShifts) {
      MemoryStream s = Placed(w.bytes, shift);
      CTiff tiff(&s, nullptr);
      ASSERT_TRUE(tiff.ReadDirectories());
      EXPECT_EQ(tiff.Start, static_cast<std::int64_t>(shift));
      EXPECT_EQ(tiff.Extent, 8 + 2 + 12 * 5 + 4);
      EXPECT_EQ(tiff.LittleEndian, !big);
      ASSERT_EQ(tiff.Directories.size(), 1u);
      EXPECT_EQ(tiff.EntriesByTag.size(), 5u);
      const CTiffIFD* height = tiff.EntriesByTag.find(257)->second;
      // Tag 257 is the second entry: 8 + 2 + 12 = 22.
      EXPECT_EQ(height->Position, 8 + 2 + 12);
      EXPECT_EQ(height->Entry.FieldType, 3);
      // A SHORT in the field: the first value lies at the file-order front.
      EXPECT_EQ(height->Entry.ValueOffset, big ? 0x00010000u : 0x00000001u);
    }
  }
}

// Directory a holds one entry, so its link sits at a + 2 + 12 and is patched to b after b was
// written pointing back at a.
TEST(CTiff, FollowsLinkedDirectoriesInBothOrdersAndStopsAtCycles) {
  for (bool big : {false, true}) {
    TiffWriter w(big);
    std::uint32_t a = w.Directory({w.Field(256, tifffix::kShort, {1})});
    std::uint32_t b = w.Directory({w.Field(256, tifffix::kShort, {2})}, a);  // points back
    w.Put32(a + 2 + 12, b);
    w.SetFirstDirectory(a);
    MemoryStream s(w.bytes);
    LineLog log;
    CTiff tiff(&s, &log);
    ASSERT_TRUE(tiff.ReadDirectories());
    EXPECT_EQ(tiff.Directories.size(), 2u);
    EXPECT_TRUE(tiff.PendingOffsets.empty());
    // With both directories read and nothing pending, the extent reaches the writer's last byte.
    EXPECT_EQ(tiff.Extent, static_cast<std::int64_t>(w.Size()));
    // Processing a seen directory again still answers true but logs instead of reading it twice.
    EXPECT_TRUE(tiff.ProcessDirectory(std::int64_t{a}));
    EXPECT_TRUE(log.Has("Already processed directory at " + std::to_string(a)));
  }
}

// A zero first offset reads the entry count from offset 0, that is from the two mark bytes. 0x4949
// = 18761 and 0x4D4D = 19789 read the same in either order, and both exceed 128.
TEST(CTiff, ZeroFirstOffsetReadsTheMarkAsACount) {
  for (auto [mark, count] : {std::pair{'I', 18761}, std::pair{'M', 19789}}) {
    std::vector<std::uint8_t> bytes = {std::uint8_t(mark), std::uint8_t(mark), 0, 0, 0, 0, 0, 0};
    bytes.resize(64);
    MemoryStream s(bytes);
    LineLog log;
    CTiff tiff(&s, &log);
    EXPECT_FALSE(tiff.ReadDirectories());
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "EntryCount " + std::to_string(count) + " higher than MaxEntriesPerDirectory 128");
    EXPECT_EQ(log.lines[1], "Read error reading Directory at 0");
    ASSERT_EQ(tiff.Directories.size(), 1u) << "the refused directory is remembered";
    EXPECT_TRUE(tiff.Directories[0]->Entries.empty()) << "nothing sized by the refused count";
  }
}

// 128 entries is the largest count accepted, with one trace line per entry; 129 fails. With no
// entries the extent is 8 + 2 + 4 = 14.
TEST(CTiff, EntryCountLimitAndTraceLines) {
  for (int n : {0, 128, 129}) {
    TiffWriter w(false);
    std::vector<tifffix::Entry> entries(n, w.Raw(0x100, 3, 1, 0x280));
    w.SetFirstDirectory(w.Directory(entries));
    MemoryStream s(w.bytes);
    LineLog log;
    CTiff tiff(&s, &log);
    EXPECT_EQ(tiff.ReadDirectories(), n <= 128) << n;
    if (n == 128) {
      EXPECT_EQ(log.lines.size(), 128u);
      EXPECT_EQ(log.lines[0], "Tag 0x100 Type 3 Count 1 ValOfs 0x280");
    }
    if (n == 0) {
      EXPECT_EQ(tiff.Extent, 8 + 2 + 4) << "the link follows the count";
    }
  }
}

// Here full = 8 + 2 + 2 × 12 + 4 = 38. Cutting 1 to 4 bytes loses only the link: the walk
// succeeds, with the extent stopping at 34 before it. Cutting 5 breaks the second entry, and the
// log names the entry block at offset 10.
TEST(CTiff, ShortReadsFailExceptTheLastLink) {
  TiffWriter w(true);
  std::uint32_t dir = w.Directory({w.Field(256, tifffix::kShort, {1}), w.Field(257, tifffix::kShort, {1})});
  w.SetFirstDirectory(dir);
  const std::size_t full = w.bytes.size();
  struct Case {
    std::size_t cut;  // bytes kept
    bool walks;
    const char* line;
  } cases[] = {
      {full, true, nullptr},
      {full - 1, true, nullptr},  // the link cannot be read: no successor
      {full - 4, true, nullptr},
      {full - 5, false, "Read error reading 2 IFDs at 10"},
      {dir + 1, false, "Read error reading EntryCount at 8"},
      {1, false, "Read error reading EntryCount at 0"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes(w.bytes.begin(), w.bytes.begin() + c.cut);
    MemoryStream s(bytes);
    LineLog log;
    CTiff tiff(&s, &log);
    EXPECT_EQ(tiff.ReadDirectories(), c.walks) << c.cut;
    if (c.line) {
      EXPECT_TRUE(log.Has(c.line)) << c.line;
    }
    if (c.walks) {
      EXPECT_EQ(tiff.Extent, static_cast<std::int64_t>(c.cut == full ? full : full - 4));
    }
  }
}

TEST(CTiff, UnreadableBytesAreNotData) {
  std::vector<std::uint8_t> file = tifffix::MakeStripTiff(false, 2, 40);
  MemoryStream s(file);
  const auto size = static_cast<std::int64_t>(file.size());
  // The last 10 bytes lie inside the final directory; being unreadable, they fail the walk instead
  // of reading as data.
  s.unreadable = {{size - 10, size}};  // inside the last directory
  CTiff tiff(&s, nullptr);
  EXPECT_FALSE(tiff.ReadDirectories());
}

// Five bytes give an all-zero header: big-endian, first offset 0, extent 0, and the walk fails.
TEST(CTiff, FewerThanEightBytesGiveAZeroHeader) {
  MemoryStream s(std::vector<std::uint8_t>{'I', 'I', 42, 0, 8});
  CTiff tiff(&s, nullptr);
  EXPECT_FALSE(tiff.LittleEndian);
  EXPECT_EQ(tiff.FirstDirectoryOffset(), 0u);
  EXPECT_EQ(tiff.Extent, 0);
  EXPECT_FALSE(tiff.ReadDirectories());
}

TEST(CTiff, DirectoryChainsAreCapped) {
  // A chain longer than MaxDirectories: every directory empty, each linking
  // to the next.
  TiffWriter w(false);
  const std::size_t n = CTiff::MaxDirectories + 10;
  std::vector<std::uint32_t> at;
  // Each directory is empty, so its link field sits right after the 2-byte count, at at[i] + 2.
  for (std::size_t i = 0; i < n; ++i) at.push_back(w.Directory({}));
  for (std::size_t i = 0; i + 1 < n; ++i) w.Put32(at[i] + 2, at[i + 1]);
  w.SetFirstDirectory(at[0]);
  MemoryStream s(w.bytes);
  CTiff tiff(&s, nullptr);
  // The walk stops at MaxDirectories directories, reports the limit and answers false rather than
  // reading the 10 extra.
  EXPECT_FALSE(tiff.ReadDirectories());
  EXPECT_TRUE(tiff.LimitExceeded());
  EXPECT_EQ(tiff.Directories.size(), CTiff::MaxDirectories);
}

// The size is unit × count: 8 for types 5 and 12, 4 for 4, 11 and 13, 2 for 3 and 8, and 1 for 2
// and 0. 0x20000000 × 8 = 2^32 needs 64 bits. A size of 4 or less fits in the value field, so it
// is inline.
TEST(CTiffIFD, DataSizeIsUnitTimesCountIn64Bits) {
  struct Case {
    std::uint16_t type;
    std::uint32_t count;
    std::int64_t size;
  } cases[] = {
      {5, 3, 24},  {2, 20, 20}, {13, 4, 4},   {0, 4, 4},  {3, 2, 4},
      {4, 1, 4},   {11, 2, 8},  {12, 1, 8},   {8, 3, 6},
      {12, 0xFFFFFFFFu, 8 * std::int64_t{0xFFFFFFFF}},
      {5, 0x20000000u, std::int64_t{1} << 32},  // would wrap to 0 in 32 bits
  };
  for (const Case& c : cases) {
    CTiffIFD ifd;
    ifd.Entry.FieldType = c.type;
    ifd.Entry.Count = c.count;
    EXPECT_EQ(ifd.GetDataSize(), c.size) << c.type << " x " << c.count;
    EXPECT_EQ(ifd.IsInline(), c.size <= 4);
  }
}

}  // namespace
