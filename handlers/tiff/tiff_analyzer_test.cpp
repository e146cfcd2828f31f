// The TIFF analyzer: sub-directories, subtypes, tag data, strips and tiles.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/memory_stream.h"
#include "tiff.h"
#include "tiff_analyzer.h"
#include "tiff_fixtures.h"

namespace {

using tifffix::Entry;
using tifffix::TiffWriter;
using zvtest::MemoryStream;

// The outcome of one run: whether the walk and the analysis each succeeded, the reader's extent
// (-1 until set), the MIME type and how many directories the reader holds.
struct Result {
  bool walked = false;
  bool analyzed = false;
  std::int64_t extent = -1;
  std::string mime;
  std::size_t directories = 0;
};

// Puts prefix filler bytes of 0x5A before the file and starts the stream after them, so the TIFF
// does not begin at offset 0. The analysis runs even when the walk fails. The extent, MIME type
// and directory count are read back after Analyze, so they include anything the analyzer added.
Result Analyze(const std::vector<std::uint8_t>& bytes, std::size_t prefix = 0) {
  std::vector<std::uint8_t> all(prefix, 0x5A);
  all.insert(all.end(), bytes.begin(), bytes.end());
  MemoryStream s(all);
  s.SetPosition(static_cast<std::int64_t>(prefix));
  CTiff tiff(&s, nullptr);
  Result r;
  r.walked = tiff.ReadDirectories();
  CTiffAnalyzer analyzer(&tiff);
  r.analyzed = analyzer.Analyze();
  r.extent = tiff.Extent;
  r.mime = analyzer.GetMimeType();
  r.directories = tiff.Directories.size();
  return r;
}

// A file with one main directory holding the given entries (built by fill).
template <typename Fill>
std::vector<std::uint8_t> WithMain(bool big, Fill fill) {
  // The fill runs first, so any data it appends lies before the main directory. The directory is
  // written last and made the first one, which makes it the file's final bytes unless a test adds
  // more.
  TiffWriter w(big);
  std::vector<Entry> entries = fill(w);
  w.SetFirstDirectory(w.Directory(entries));
  return w.bytes;
}

// Each fixture is checked in both byte orders and behind 0, 3 and 509 filler bytes. The extent
// must equal the fixture's own size at every prefix, so Extent counts from the TIFF's first byte,
// not from the start of the stream.
TEST(CTiffAnalyzer, WholeFixturesEndAtTheirLastByteWhereverTheyLie) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* mime;
  };
  std::vector<Case> cases;
  for (bool big : {false, true}) {
    cases.push_back({"strips", tifffix::MakeStripTiff(big, 3, 100), "image/tiff"});
    cases.push_back({"one strip", tifffix::MakeStripTiff(big, 1, 333), "image/tiff"});
    cases.push_back({"tiles", tifffix::MakeTiledTiff(big, 4, 256), "image/tiff"});
    cases.push_back({"one tile", tifffix::MakeTiledTiff(big, 1, 256), "image/tiff"});
    // SHORT byte counts: inline for one tile, an array of 2-byte values for
    // several (which read as LONGs would join two counts into one number).
    cases.push_back({"one tile, SHORT count",
                     tifffix::MakeTiledTiff(big, 1, 300, 5, tifffix::kShort), "image/tiff"});
    // Six tiles need six 2-byte counts. That is 12 bytes, more than the field holds, so the counts
    // lie in an array out of line.
    cases.push_back({"tiles, SHORT counts",
                     tifffix::MakeTiledTiff(big, 6, 1000, 6, tifffix::kShort), "image/tiff"});
    // Every raw kind is built in both byte orders and must report its own MIME type.
    for (auto kind : {tifffix::RawKind::kNEF, tifffix::RawKind::kCR2, tifffix::RawKind::kDNG,
                      tifffix::RawKind::kKDC, tifffix::RawKind::kDCR}) {
      cases.push_back({tifffix::MimeOf(kind), tifffix::MakeRaw(kind, big), tifffix::MimeOf(kind)});
    }
  }
  for (const Case& c : cases) {
    for (std::size_t prefix : {0, 3, 509}) {
      Result r = Analyze(c.bytes, prefix);
      EXPECT_TRUE(r.walked && r.analyzed) << c.name << " at " << prefix;
      EXPECT_EQ(r.extent, static_cast<std::int64_t>(c.bytes.size())) << c.name << " at " << prefix;
      EXPECT_EQ(r.mime, c.mime) << c.name;
    }
  }
}

// The 20 ASCII bytes lie out of line, and the SHORT value sits inline. The 50 zero bytes appended
// after the directory belong to no entry, so the extent stops 50 bytes short of the buffer.
TEST(CTiffAnalyzer, PlainDirectoryGrowsOnlyByOutOfLineData) {
  std::vector<std::uint8_t> bytes = WithMain(false, [](TiffWriter& w) {
    std::uint32_t text = w.Append(std::vector<std::uint8_t>(20, 'x'));
    return std::vector<Entry>{w.Field(256, tifffix::kShort, {4}), w.Raw(270, tifffix::kAscii, 20, text)};
  });
  bytes.resize(bytes.size() + 50);
  Result r = Analyze(bytes);
  EXPECT_TRUE(r.analyzed);
  EXPECT_EQ(r.mime, "image/tiff");
  EXPECT_EQ(r.extent, static_cast<std::int64_t>(bytes.size()) - 50);
}

// Until Analyze runs, the subtype is kNone and the MIME type falls back to image/tiff, even for a
// NEF file.
TEST(CTiffAnalyzer, GetMimeTypeBeforeAnalysis) {
  MemoryStream s(tifffix::MakeRaw(tifffix::RawKind::kNEF, false));
  CTiff tiff(&s, nullptr);
  ASSERT_TRUE(tiff.ReadDirectories());
  CTiffAnalyzer analyzer(&tiff);
  EXPECT_EQ(analyzer.GetMimeType(), "image/tiff");
  EXPECT_EQ(analyzer.GetSubtype(), CTiffAnalyzer::kNone);
}

// Each row lists the tags of the main directory. Rows that drop or swap one tag of a rule fall
// back to image/tiff. The CR2 row also carries every tag of the DNG row, so the CR2 rule must be
// tried before the DNG rule.
TEST(CTiffAnalyzer, SubtypeRulesInTheirOrder) {
  struct Case {
    std::vector<std::uint16_t> tags;
    const char* mime;
  } cases[] = {
      {{37121, 40965, 50706, 324, 325}, "image/x-cr2"},
      {{37121}, "image/tiff"},
      {{33421, 33422, 41495}, "image/x-nef"},
      {{33421, 41730}, "image/tiff"},
      {{33425, 37400, 33405, 33424, 37390, 37391, 37392}, "image/x-kdc"},
      {{33405, 33424, 37390, 37391, 37397}, "image/x-dcr"},
      {{33405, 33424, 37390, 37391}, "image/tiff"},
      {{34310, 33723, 324, 325}, "image/tiff"},
      {{50706, 324, 325}, "image/x-dng"},
      {{50706, 324}, "image/tiff"},
  };
  for (const Case& c : cases) {
    // Big-endian files. Each tag is one LONG whose value is 0.
    std::vector<std::uint8_t> bytes = WithMain(true, [&](TiffWriter& w) {
      std::vector<Entry> entries;
      // Tiles inline so that they point inside the file.
      for (std::uint16_t tag : c.tags) entries.push_back(w.Raw(tag, tifffix::kLong, 1, 0));
      return entries;
    });
    Result r = Analyze(bytes);
    EXPECT_TRUE(r.analyzed);
    EXPECT_EQ(r.mime, c.mime) << c.tags.size() << " tags, first " << c.tags[0];
  }
}

// The CR2 result here comes from tags that sit only inside the Exif directory, so that directory
// takes part in detection. A pointer to 0x7FFF0000 lies beyond the file: the analysis fails, and
// no subtype is set.
TEST(CTiffAnalyzer, ExifPointerIsReadAtOnceAndMustBeReadable) {
  for (bool readable : {true, false}) {
    std::vector<std::uint8_t> bytes = WithMain(false, [&](TiffWriter& w) {
      std::uint32_t exif = w.Directory({w.Field(37121, tifffix::kUndefined, {1, 2, 3, 0}),
                                        w.Field(40965, tifffix::kLong, {0})});
      return std::vector<Entry>{w.Raw(34665, tifffix::kLong, 1, readable ? exif : 0x7FFF0000)};
    });
    Result r = Analyze(bytes);
    EXPECT_EQ(r.analyzed, readable);
    EXPECT_EQ(r.mime, readable ? "image/x-cr2" : "image/tiff");
  }
}

// The main directory plus three sub-directories gives 4. With the middle offset past the end, the
// analysis fails, yet the count of 3 shows that both readable sub-directories were still recorded.
TEST(CTiffAnalyzer, SubIFDArraysQueueEveryOffset) {
  // Three sub-directories given as LONG offsets, out of order.
  for (std::uint32_t bad : {0u, 1u, 2u}) {
    std::vector<std::uint8_t> bytes = WithMain(false, [&](TiffWriter& w) {
      std::vector<std::uint32_t> subs;
      for (int i = 0; i < 3; ++i) subs.push_back(w.Directory({w.Field(256, tifffix::kShort, {1})}));
      // Swapping the offsets puts the sub-directories out of file order.
      std::swap(subs[0], subs[2]);
      if (bad == 1) w.Put16(subs[1], 500);  // unreadable: passed over
      if (bad == 2) subs[1] = 0xFFFFFF00;   // past the end: fails the analysis
      return std::vector<Entry>{w.Field(330, tifffix::kLong, subs)};
    });
    Result r = Analyze(bytes);
    EXPECT_EQ(r.analyzed, bad != 2) << bad;
    EXPECT_EQ(r.directories, bad == 2 ? 3u : 4u) << bad;
  }
}

// The first empty directory is at 40. It takes 2 + 0 + 4 = 6 bytes, so the next one is at 46. The
// five BYTE offsets name only 40 and 46 (0x2E is 46), so duplicates are read once: main + 2 = 3
// directories.
TEST(CTiffAnalyzer, SubIFDByteArrayAndMakerNotes) {
  // BYTE offsets: each byte is one directory offset.
  std::vector<std::uint8_t> bytes = WithMain(false, [](TiffWriter& w) {
    w.bytes.resize(40);
    w.Directory({});  // at 40
    w.Directory({});  // at 46
    return std::vector<Entry>{w.Field(330, tifffix::kByte, {40, 46, 40, 0x2E, 46})};
  });
  Result r = Analyze(bytes);
  EXPECT_TRUE(r.analyzed);
  EXPECT_EQ(r.directories, 3u);

  // A MakerNote of UNDEFINED bytes in the main chain fails; inside the Exif
  // directory it is never followed.
  for (bool inExif : {false, true}) {
    // Tag 37500 holds eight UNDEFINED bytes. It is either placed in the main directory or behind
    // an Exif pointer.
    std::vector<std::uint8_t> file = WithMain(false, [&](TiffWriter& w) {
      Entry note = w.Field(37500, tifffix::kUndefined, {1, 2, 3, 4, 5, 6, 7, 8});
      if (!inExif) return std::vector<Entry>{note};
      std::uint32_t exif = w.Directory({note});
      return std::vector<Entry>{w.Raw(34665, tifffix::kLong, 1, exif)};
    });
    EXPECT_EQ(Analyze(file).analyzed, inExif);
  }
}

// For KDC the strips are skipped, so the byte counts at 0x7FFFFFF0 are never read. Their tag data
// still counts: 10 LONGs of 4 bytes each end at 0x7FFFFFF0 + 40, far past the file.
TEST(CTiffAnalyzer, KdcSkipsStripsAndCountsStripOffsetsByValues) {
  std::vector<std::uint8_t> bytes = WithMain(false, [](TiffWriter& w) {
    return std::vector<Entry>{w.Raw(33425, tifffix::kLong, 1, 0), w.Raw(37400, tifffix::kLong, 1, 0),
                              w.Raw(273, tifffix::kLong, 10, 2000),
                              w.Raw(279, tifffix::kLong, 10, 0x7FFFFFF0)};  // never read
  });
  Result r = Analyze(bytes);
  EXPECT_TRUE(r.analyzed);
  EXPECT_EQ(r.mime, "image/x-kdc");
  EXPECT_EQ(r.extent, std::int64_t{0x7FFFFFF0} + 40) << "tag data of the byte counts";
}

TEST(CTiffAnalyzer, StripListsAndTheirPlaces) {
  // Unequal lists: an offset without a count and a count without an offset.
  std::vector<std::uint8_t> unequal = WithMain(false, [](TiffWriter& w) {
    return std::vector<Entry>{w.Field(273, tifffix::kLong, {100, 5000, 6000}),
                              w.Field(279, tifffix::kShort, {10, 20})};
  });
  // The strips end at 100+10, 5000+20 and 6000+0, since the third offset has no count. The largest
  // end is 6000.
  EXPECT_EQ(Analyze(unequal).extent, 6000);

  // Offsets in one directory, counts in another: no strips at all.
  std::vector<std::uint8_t> split = WithMain(false, [](TiffWriter& w) {
    // The offsets are in the main directory and the counts are in a sub-directory, so nothing
    // pairs them. 8000 never reaches the extent, which stays at the file's size.
    std::uint32_t second = w.Directory({w.Field(279, tifffix::kLong, {9000})});
    return std::vector<Entry>{w.Field(273, tifffix::kLong, {8000}), w.Raw(330, tifffix::kLong, 1, second)};
  });
  Result r = Analyze(split);
  EXPECT_TRUE(r.analyzed);
  EXPECT_EQ(r.extent, static_cast<std::int64_t>(split.size()));

  // A big-endian SHORT in the field is its first two bytes.
  std::vector<std::uint8_t> shortCount = WithMain(true, [](TiffWriter& w) {
    return std::vector<Entry>{w.Field(273, tifffix::kLong, {3000}), w.Field(279, tifffix::kShort, {77})};
  });
  // 3000 + 77 = 3077. The count must be read from the field's first two bytes, not taken as the
  // whole 4-byte field.
  EXPECT_EQ(Analyze(shortCount).extent, 3077);

  // A type that holds no integers fails the strips.
  std::vector<std::uint8_t> rational = WithMain(false, [](TiffWriter& w) {
    // RATIONAL byte counts fail the strips even when their count is 0.
    return std::vector<Entry>{w.Field(273, tifffix::kLong, {30}), w.Raw(279, tifffix::kRational, 0, 0)};
  });
  EXPECT_FALSE(Analyze(rational).analyzed);
}

// The later directory's tiles would end near 1000000, but only the main directory's tiles count:
// 8000 + 16 = 8016.
TEST(CTiffAnalyzer, OnlyTheFirstTileArraysCount) {
  std::vector<std::uint8_t> bytes = WithMain(false, [](TiffWriter& w) {
    std::uint32_t later = w.Directory({w.Field(324, tifffix::kLong, {1000000, 1}),
                                       w.Field(325, tifffix::kLong, {1, 1})});
    return std::vector<Entry>{w.Field(324, tifffix::kLong, {8000}), w.Field(325, tifffix::kLong, {16}),
                              w.Raw(330, tifffix::kLong, 1, later)};
  });
  EXPECT_EQ(Analyze(bytes).extent, 8016);
}

// Traced: the two SHORT counts give 2000+9 and 3000+70, so the end is 3070. Three SHORT offsets
// take 6 bytes and so lie out of line; they give 4001, 5002 and 103, so the end is 5002. With two
// counts for three offsets, the third strip is 6000+0.
TEST(CTiffAnalyzer, TileArraysAreReadByTheirDeclaredTypes) {
  struct Case {
    const char* name;
    bool big;
    tifffix::Type offsetType;
    std::vector<std::uint32_t> offsets;
    tifffix::Type countType;
    std::vector<std::uint32_t> counts;
    std::int64_t extent;
  } cases[] = {
      {"inline SHORT offset and count, BE", true, tifffix::kShort, {3000}, tifffix::kShort, {77}, 3077},
      {"inline SHORT offset and count, LE", false, tifffix::kShort, {3000}, tifffix::kShort, {77}, 3077},
      {"two inline SHORT counts, BE", true, tifffix::kLong, {2000, 3000}, tifffix::kShort, {9, 70}, 3070},
      {"SHORT offsets out of line, LONG counts", false, tifffix::kShort, {4000, 5000, 100},
       tifffix::kLong, {1, 2, 3}, 5002},
      {"fewer counts than offsets", true, tifffix::kLong, {100, 200, 6000}, tifffix::kShort,
       {10, 20}, 6000},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = WithMain(c.big, [&](TiffWriter& w) {
      return std::vector<Entry>{w.Field(324, c.offsetType, c.offsets),
                                w.Field(325, c.countType, c.counts)};
    });
    Result r = Analyze(bytes);
    EXPECT_TRUE(r.analyzed) << c.name;
    EXPECT_EQ(r.extent, c.extent) << c.name;
  }
}

// The first strip always ends at 4000 + 1000 = 5000. 0xFFFFFF00 + 0x101 passes 2^32 and is
// dropped. 0xFFFFFF00 + 0x100 is exactly 2^32 and is kept as the extent.
TEST(CTiffAnalyzer, StripsThatWouldEndPast4GiBAreNotPartOfTheFile) {
  // Camera stubs carry a placeholder strip at offset FFFFFFFF; a 32-bit
  // offset cannot address its data, so the file ends at its other parts.
  struct Case {
    const char* name;
    std::uint32_t offset;
    std::uint32_t count;
    std::int64_t extent;
  } cases[] = {
      {"placeholder offset FFFFFFFF", 0xFFFFFFFF, 0x0138FC30, 5000},
      {"ends one byte past 4 GiB", 0xFFFFFF00, 0x101, 5000},
      {"ends exactly at 4 GiB", 0xFFFFFF00, 0x100, std::int64_t{1} << 32},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = WithMain(false, [&](TiffWriter& w) {
      return std::vector<Entry>{w.Field(273, tifffix::kLong, {4000, c.offset}),
                                w.Field(279, tifffix::kLong, {1000, c.count})};
    });
    Result r = Analyze(bytes);
    EXPECT_TRUE(r.analyzed) << c.name;
    EXPECT_EQ(r.extent, c.extent) << c.name;
  }
}

// Each bad entry is written beside strip byte counts and tile byte counts, so only the bad entry
// can fail the analysis. 2^32-1 LONGs and 2^29 DOUBLEs (2^32 bytes) both exceed kMaxArrayBytes.
// The other cases point past the small file.
TEST(CTiffAnalyzer, OversizedAndOutOfWindowFieldsFail) {
  struct Case {
    const char* name;
    Entry (*make)(TiffWriter&);
  } cases[] = {
      {"strip offsets past the end",
       [](TiffWriter& w) { return w.Raw(273, tifffix::kLong, 4, 0xFFFFFFF0); }},
      {"strip count of 2^32-1 LONGs", [](TiffWriter& w) { return w.Raw(273, tifffix::kLong, 0xFFFFFFFF, 8); }},
      {"tile offsets past the end", [](TiffWriter& w) { return w.Raw(324, tifffix::kLong, 100, 0x1000); }},
      {"SubIFDs of 2^29 DOUBLEs (2^32 bytes)",
       [](TiffWriter& w) { return w.Raw(330, 12, 0x20000000, 8); }},
      {"SubIFDs array beyond the end", [](TiffWriter& w) { return w.Raw(330, tifffix::kLong, 3, 0x10000); }},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = WithMain(false, [&](TiffWriter& w) {
      std::vector<Entry> e = {c.make(w), w.Field(279, tifffix::kLong, {1, 1, 1, 1}),
                              w.Field(325, tifffix::kLong, {1})};
      return e;
    });
    EXPECT_FALSE(Analyze(bytes).analyzed) << c.name;
  }
}

// The flood fails the analysis, and the reader never holds more than CTiff::MaxDirectories
// directories.
TEST(CTiffAnalyzer, SubIFDFloodsAreCapped) {
  // A SubIFDs array naming far more directories than a file may hold.
  std::vector<std::uint8_t> bytes = WithMain(false, [](TiffWriter& w) {
    std::vector<std::uint32_t> subs;
    for (std::size_t i = 0; i < CTiff::MaxDirectories + 100; ++i) subs.push_back(w.Directory({}));
    return std::vector<Entry>{w.Field(330, tifffix::kLong, subs)};
  });
  Result r = Analyze(bytes);
  EXPECT_FALSE(r.analyzed);
  EXPECT_LE(r.directories, CTiff::MaxDirectories);
}

// Directories whose strip offsets and counts are arrays of many entries:
// the bytes read stay in proportion to the file whether the directories
// share one array (read and checked once) or each points a few bytes
// further into it (arrays lying over one another: the file is refused once
// they have read the bytes they cover twice over).
TEST(CTiffAnalyzer, ArraysSharedOrOverlappingAreReadInProportionToTheFile) {
  constexpr std::uint32_t kDirectories = 50;
  constexpr std::uint32_t kValues = 1 << 20;  // 4 MiB of LONGs
  // A directory holds a 2-byte entry count, two 12-byte entries and a 4-byte next link: 30 bytes.
  // The arrays start after the header and 50 directories: 8 + 1500 = 1508.
  constexpr std::uint32_t kDirectorySize = 2 + 2 * 12 + 4;
  constexpr std::uint32_t kArray = 8 + kDirectories * kDirectorySize;
  struct Case {
    const char* name;
    std::uint32_t step;  // from one directory's arrays to the next one's
    bool analyzed;
  } cases[] = {{"one shared array", 0, true}, {"arrays shifted by 4 bytes", 4, false}};
  for (const Case& c : cases) {
    // The array is 4 MiB of LONGs. Each shifted directory adds 4 more bytes so that the last
    // directory's array still lies within the file.
    const std::uint32_t arrayBytes = 4 * kValues + kDirectories * c.step;
    std::vector<std::uint8_t> file(kArray + arrayBytes, 0);
    const auto put16 = [&](std::size_t at, std::uint32_t v) {
      file[at] = static_cast<std::uint8_t>(v);
      file[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
      put16(at, v & 0xFFFF);
      put16(at + 2, v >> 16);
    };
    // Little-endian header: "II", version 42, first directory at offset 8.
    file[0] = file[1] = 'I';
    put16(2, 42);
    put32(4, 8);
    for (std::uint32_t d = 0; d < kDirectories; ++d) {
      const std::uint32_t at = 8 + d * kDirectorySize;
      put16(at, 2);
      for (std::uint32_t e = 0; e < 2; ++e) {
        put16(at + 2 + 12 * e, e == 0 ? 273 : 279);  // StripOffsets, StripByteCounts
        put16(at + 4 + 12 * e, 4);                   // LONG
        put32(at + 6 + 12 * e, kValues);
        // Both entries of directory d point at the same bytes, so each value serves as both a
        // strip's offset and its length.
        put32(at + 10 + 12 * e, kArray + d * c.step);
      }
      // Each directory links to the next one; 0 ends the chain after the 50th directory.
      put32(at + 26, d + 1 < kDirectories ? at + kDirectorySize : 0);
    }
    // Each strip starts where its entry's value says and is as long: all
    // within the file.
    for (std::uint32_t i = 0; i < arrayBytes / 4; ++i) put32(kArray + 4 * i, i);
    MemoryStream s(file);
    CTiff tiff(&s, nullptr);
    ASSERT_TRUE(tiff.ReadDirectories()) << c.name;
    CTiffAnalyzer analyzer(&tiff);
    EXPECT_EQ(analyzer.Analyze(), c.analyzed) << c.name;
    if (c.analyzed) {
      EXPECT_EQ(tiff.Extent, static_cast<std::int64_t>(file.size())) << c.name;
    }
    // Whether the analysis succeeds or is refused, the stream is read no more than four times the
    // file's size.
    EXPECT_LE(s.bytesRead, 4 * static_cast<std::int64_t>(file.size())) << c.name;
  }
}

}  // namespace
