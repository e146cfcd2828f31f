// The text handler on texts built in code: the repetition test, the lead-in,
// the encoding, where a text ends, its kind, and the size limits.
#include "text_content_handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/zorvanta.h"
#include "handlers/text/program_data_fixture.h"
#include "tests/support/handler_checks.h"
#include "tests/support/memory_data_source.h"
#include "tests/support/memory_stream.h"
#include "tests/support/recording_event_handler.h"

namespace {

using zvtest::Bytes;
using zvtest::SearchAnswer;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Sentences of printable ASCII with line ends, n bytes, the last a line end
// as a text file's.
std::string Prose(std::size_t n) {
  const std::string line = "The quick brown fox jumps over the lazy dog, then rests.\r\n";
  std::string out;
  while (out.size() < n) out += line;
  out.resize(n);
  if (n > 0) out.back() = '\n';
  return out;
}

Bytes Utf16(const std::string& ascii, bool mark) {
  Bytes out;
  if (mark) out = {0xFF, 0xFE};
  for (char c : ascii) {
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(0);
  }
  return out;
}

SearchAnswer Whole(std::int64_t end) { return {true, true, 0, end}; }

// n pseudo-random bytes (xorshift from seed).
Bytes Noise(std::size_t n, std::uint32_t seed) {
  Bytes out(n);
  for (auto& b : out) {
    seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
    b = static_cast<std::uint8_t>(seed);
  }
  return out;
}

class Text : public testing::Test {
 protected:
  CASCIIContentHandler handler{nullptr};
};

TEST_F(Text, WhereATextEnds) {
  const Bytes zeros(2048, 0);
  Bytes stray = B(Prose(700));
  stray.insert(stray.begin() + 300, {0x01, 0x02, 0x03});  // three stray invalid bytes
  const std::string tail = Prose(400);
  stray.insert(stray.end(), tail.begin(), tail.end());
  struct Case {
    const char* what;
    Bytes file;
    Bytes after;
    SearchAnswer answer;
  };
  const Case cases[] = {
      {"2 KB of ASCII before zeros", B(Prose(2048)), zeros, Whole(2048)},
      {"stray bytes inside", stray, zeros, Whole(static_cast<std::int64_t>(stray.size()))},
      {"to the stream end", B(Prose(3000)), {}, Whole(3000)},
      {"UTF-16 with a mark", Utf16(Prose(900), true), zeros, Whole(2 + 1800)},
      {"UTF-16 without a mark", Utf16(Prose(900), false), zeros, Whole(1800)},
      {"odd-length UTF-16",
       [] {
         Bytes b = Utf16(Prose(900), true);
         b.pop_back();
         return b;
       }(),
       zeros, Whole(2 + 1800)},
      {"31 characters before zeros", B(Prose(31)), zeros, {}},
      {"a tab early", B("Some words\tand more words after the tab, many of them."), zeros,
       Whole(54)},
      {"512 zeros", Bytes(512, 0), {}, {}},
      {"512 x FF", Bytes(512, 0xFF), {}, {}},
      {"17 equal letters", B(std::string(17, 'a') + Prose(800)), zeros, {}},
      {"16 equal letters", B(std::string(16, 'a') + Prose(800)), zeros, Whole(816)},
      {"spaces", B(std::string(512, ' ') + Prose(100)), zeros, Whole(612)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zvtest::ShiftedFindStart(handler, c.file, c.after), c.answer) << c.what;
}

// Rows of one character underline headings and frame banners: the
// repetition test lets them through in UTF-8 and UTF-16, box-drawing rows
// included, while runs of other bytes still refuse a block. Beside the
// usual ones: headings of reStructuredText underlined with "^" or '"',
// banners of "%" (TeX, groff), "/" (C) and "@" (Perl) comments, and deep
// indentation of tabs.
TEST_F(Text, RulesAreTextAndOtherRunsAreNot) {
  const Bytes zeros(1024, 0);
  const std::string body = "\n" + Prose(800);
  for (const char c : std::string("=-*_#~.^\"%/@\t")) {
    const std::string page = "Terms and conditions\n" + std::string(40, c) + body;
    const auto size = static_cast<std::int64_t>(page.size());
    EXPECT_EQ(zvtest::ShiftedFindStart(handler, B(page), zeros), Whole(size)) << c;
    EXPECT_EQ(zvtest::ShiftedFindStart(handler, Utf16(page, false), zeros), Whole(2 * size)) << c;
    EXPECT_EQ(zvtest::ShiftedFindStart(handler, B(std::string(40, c) + body), zeros),
              Whole(40 + static_cast<std::int64_t>(body.size())))
        << c << " first";
  }
  std::string boxes;  // U+2550, a double horizontal line, in UTF-8
  for (int i = 0; i < 40; ++i) boxes += "\xE2\x95\x90";
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, B(boxes + body), zeros),
            Whole(static_cast<std::int64_t>(boxes.size() + body.size())));
  Bytes boxes16 = {0xFF, 0xFE};  // the same row in UTF-16, as iconv writes it
  for (int i = 0; i < 40; ++i) boxes16.insert(boxes16.end(), {0x50, 0x25});
  const Bytes body16 = Utf16(body, false);
  boxes16.insert(boxes16.end(), body16.begin(), body16.end());
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, boxes16, zeros),
            Whole(static_cast<std::int64_t>(boxes16.size())));
  for (const std::uint8_t b : {0x80, 0x7F, 0x2B, 0x41, 0xFF}) {
    Bytes run(17, b);
    const std::string prose = Prose(800);
    run.insert(run.end(), prose.begin(), prose.end());
    EXPECT_EQ(zvtest::ShiftedFindStart(handler, run, zeros), SearchAnswer{}) << int{b};
  }
}

// A file system fills a file's last sector up with zeros: a text that a NUL
// ends is a file when zeros run from the NUL to the end of its sector, and
// otherwise a string inside another file.
TEST_F(Text, ANulEndsATextFileOnlyBeforeZerosToTheSectorEnd) {
  const auto with = [](std::string text, std::size_t zeros, const Bytes& after) {
    Bytes b = B(text);
    b.resize(b.size() + zeros, 0);
    b.insert(b.end(), after.begin(), after.end());
    return b;
  };
  const Bytes noise = Noise(1024, 5u);
  const std::string latin1 = Prose(600) + "Il \xe9tait \xe0 la fen\xeatre\xe9";
  std::string strings;  // an executable's string table
  for (int i = 0; strings.size() < 2000; ++i)
    strings += "usage: tool [options] file...  (" + std::to_string(i) + ") show this help" +
               std::string(1, '\0');
  Bytes utf16 = Utf16(Prose(700), false);
  struct Case {
    const char* what;
    Bytes medium;
    SearchAnswer answer;
  };
  const Case cases[] = {
      {"zeros to the sector end", with(Prose(700), 1024 - 700, noise), Whole(700)},
      {"data behind the NUL in its sector", with(Prose(700), 100, noise), {}},
      {"a text that fills its sectors", with(Prose(1024), 1, noise), Whole(1024)},
      {"a short text and its slack", with(Prose(100), 412, noise), Whole(100)},
      {"invalid bytes before the slack", with(latin1, 1024 - latin1.size(), noise),
       Whole(static_cast<std::int64_t>(latin1.size()))},
      {"a string table", B(strings), {}},
      {"UTF-16 and zeros to the sector end",
       [&] {
         Bytes b = utf16;
         b.resize(1536, 0);
         b.insert(b.end(), noise.begin(), noise.end());
         return b;
       }(),
       Whole(1400)},
      {"UTF-16 and data behind its zero unit",
       [&] {
         Bytes b = utf16;
         b.resize(1410, 0);
         b.insert(b.end(), noise.begin(), noise.end());
         return b;
       }(),
       {}},
  };
  for (const Case& c : cases) {
    zvtest::MemoryStream stream(c.medium);
    bool found = false;
    std::int64_t start = -1, end = -1;
    const bool result = handler.FindStart(&stream, 512, &found, &start, &end);
    EXPECT_EQ((SearchAnswer{result, found, result ? start : -1, result ? end : -1}), c.answer)
        << c.what;
  }
}

// Tables: tabs part their fields from the first character on, and rows of
// numbers, mostly digits and punctuation, are text when their lines hold the
// same number of separators.
TEST_F(Text, TablesAreText) {
  std::string tabs = "n\tname\tsize\n", commas = "t,x,y,z,p\n", semicolons = "a;b;c\n";
  for (int i = 0; i < 200; ++i) {
    tabs += std::to_string(i) + "\tfile" + std::to_string(i * 7 % 13) + "\t" +
            std::to_string(1000 + i * 37) + "\n";
    commas += std::to_string(i) + ".25," + std::to_string(i * 37 % 1000) + ".5,-" +
              std::to_string(i * 53 % 700) + ".75,0." + std::to_string(i % 10) + ",1013.25\n";
    semicolons += std::to_string(1 + i % 28) + ".1.2023;" + std::to_string(i % 17) + ";" +
                  std::to_string(i % 50) + "," + std::to_string(i % 9) + "\n";
  }
  for (const std::string& table : {tabs, commas, semicolons})
    EXPECT_EQ(zvtest::ShiftedFindStart(handler, B(table), Bytes(1024, 0)),
              Whole(static_cast<std::int64_t>(table.size())))
        << table.substr(0, 40);
}

// Data that no person writes starts no text, and a text ends where such data
// begins: sample and pixel values, run-length data, patterns.
TEST_F(Text, DataNoPersonWritesIsNoText) {
  const auto walk = [](std::size_t n, std::uint8_t low, std::uint8_t high, std::uint32_t seed) {
    Bytes out(n);
    int v = (low + high) / 2;
    for (auto& b : out) {
      seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
      v = std::clamp(v + static_cast<int>(seed % 5) - 2, int{low}, int{high});
      b = static_cast<std::uint8_t>(v);
    }
    return out;
  };
  Bytes runLength;  // PackBits: repeat counts and values, literal runs of gray
  for (int i = 0; runLength.size() < 4096; ++i) {
    if (i % 3 == 0) {
      runLength.push_back(0x1F);
      const Bytes gray = walk(32, 0x30, 0x60, 77u + static_cast<std::uint32_t>(i));
      runLength.insert(runLength.end(), gray.begin(), gray.end());
    } else {
      runLength.push_back(static_cast<std::uint8_t>(0xF0 + i % 13));
      runLength.push_back(static_cast<std::uint8_t>(0x40 + i % 23));
    }
  }
  Bytes pattern;
  for (int i = 0; i < 2048; ++i) pattern.push_back(i % 2 == 0 ? '+' : ' ');
  Bytes rows;  // a gray gradient's rows of one value each: "-----", ".....", "/////"
  for (int i = 0; rows.size() < 4096; ++i) rows.insert(rows.end(), 320, 0x2D + i % 3);
  Bytes sixteen;  // 16-bit samples of a quiet sound: low bytes in the printable range
  for (const std::uint8_t b : walk(2048, 0x21, 0x5F, 5u))
    sixteen.push_back(b), sixteen.push_back(0);
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Case cases[] = {
      {"8-bit samples just below the middle", walk(4096, 0x70, 0x7E, 1u)},
      {"8-bit samples around the middle", walk(4096, 0x60, 0xA0, 2u)},
      {"8-bit samples of a loud sound", walk(4096, 0x10, 0xF0, 3u)},
      {"gray pixels in the printable range", walk(4096, 0x28, 0x60, 4u)},
      {"run-length data", runLength},
      {"two bytes over and over", pattern},
      {"rows of one gray value", rows},
      {"16-bit samples with zero high bytes", sixteen},
  };
  for (const Case& c : cases) {
    int reported = 0;
    for (std::size_t at = 0; at + 512 <= c.bytes.size(); at += 64) {
      zvtest::MemoryStream stream(c.bytes);
      stream.SetPosition(static_cast<std::int64_t>(at));
      bool found = false;
      std::int64_t start = -1, end = -1;
      reported += handler.FindStart(&stream, 512, &found, &start, &end) ? 1 : 0;
    }
    EXPECT_EQ(reported, 0) << c.what;
  }
}

TEST_F(Text, ATextEndsWhereBinaryDataBegins) {
  struct Case {
    const char* what;
    Bytes after;
  };
  Bytes samples;
  for (int i = 0; i < 4096; ++i) samples.push_back(static_cast<std::uint8_t>(0x80 + (i * 37) % 64));
  const Case cases[] = {
      {"random bytes", Noise(8192, 99u)},
      {"8-bit samples", samples},
  };
  // A short piece of text between binary records is no text file.
  Bytes piece = B(Prose(300));
  const Bytes noise = Noise(2048, 7u);
  piece.insert(piece.end(), noise.begin(), noise.end());
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, piece, {}), SearchAnswer{});
  const std::string text = Prose(3000) + "\n";
  for (const Case& c : cases) {
    Bytes medium = B(text);
    medium.insert(medium.end(), c.after.begin(), c.after.end());
    zvtest::MemoryStream stream(medium);
    bool found = false;
    std::int64_t start = -1, end = -1;
    ASSERT_TRUE(handler.FindStart(&stream, 512, &found, &start, &end)) << c.what;
    // Bytes of the binary data that happen to be characters may follow the
    // text; no run of data that is none does.
    EXPECT_GE(end, static_cast<std::int64_t>(text.size())) << c.what;
    EXPECT_LT(end, static_cast<std::int64_t>(text.size()) + 8) << c.what;
  }
}

TEST_F(Text, WrittenTextsOfManyKindsComeWhole) {
  // ISO 8859-1: each accented letter is an invalid sequence alone (the
  // lead-in before the first of them is the rule's).
  std::string latin1 = "Une page de texte en francais, comme avant.\n";
  while (latin1.size() < 3000)
    latin1 += "Il \xe9tait d\xe9j\xe0 l\xe0, pr\xe8s de la fen\xeatre, et il lisait.\n";
  std::string cjk;  // UTF-8 Chinese: no spaces, fullwidth punctuation
  while (cjk.size() < 3000)
    cjk += "\xe6\x96\x87\xe5\xad\x97\xe6\x98\xaf\xe4\xba\xba\xe5\x86\x99\xe7\x9a\x84\xe3\x80\x82";
  std::string code = "/* A function that the compiler reads, with tabs. */\n";
  while (code.size() < 3000)
    code += "int f(int x) {\n\t\t\tif (x > 0)\n\t\t\t\treturn x;\n\treturn -x;\n}\n";
  const std::string pages[] = {Prose(3000), latin1, cjk, code};
  for (const std::string& page : pages)
    EXPECT_EQ(zvtest::ShiftedFindStart(handler, B(page), Bytes(1024, 0)),
              Whole(static_cast<std::int64_t>(page.size())))
        << page.substr(0, 40);
}

TEST_F(Text, ATextThatEndsWithinMaxSizeIsWhole) {
  ASSERT_TRUE(handler.SetIntProp("MaxSize", 1024));
  constexpr std::int64_t kMax = 1024 * 1024;
  for (const std::int64_t size : {kMax - 104, kMax - 1, kMax})
    EXPECT_EQ(
        zvtest::ShiftedFindStart(handler, B(Prose(static_cast<std::size_t>(size))), Bytes(1024, 0)),
        Whole(size))
        << size;
}

TEST_F(Text, SixteenBitSamplesAreNoText) {
  // Small 16-bit values (a picture's or a sound's samples) have zero high
  // bytes like UTF-16 text, but control codes among their low bytes.
  Bytes samples;
  for (int i = 0; i < 1024; ++i) {
    const std::uint8_t v[] = {0x7B, 0x04, 0x06, 0xBE, 0x09, 0x7D, 0x6E};
    samples.push_back(v[i % 7]);
    samples.push_back(0);
  }
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, samples, Noise(4096, 88172645u)), SearchAnswer{});
}

TEST_F(Text, AByteOrderMarkIsEvidenceOnlyBeforeText) {
  // Cyrillic words behind a mark are measured as UTF-16.
  Bytes cyrillic = {0xFF, 0xFE};
  for (int i = 0; i < 600; ++i) {
    const std::uint32_t unit = i % 7 == 6 ? 0x0020 : 0x0410 + static_cast<std::uint32_t>(i % 32);
    cyrillic.push_back(static_cast<std::uint8_t>(unit));
    cyrillic.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, cyrillic, Bytes(1024, 0)), Whole(2 + 1200));
  // Random data holds the mark now and then; what follows it starts no text.
  int reported = 0;
  for (std::uint32_t block = 0; block < 256; ++block) {
    Bytes piece = Noise(512, 1234567u + block * 7919u);
    piece[0] = 0xFF, piece[1] = 0xFE;
    zvtest::MemoryStream stream(piece);
    bool found = false;
    std::int64_t start = -1, end = -1;
    reported += handler.FindStart(&stream, 512, &found, &start, &end) ? 1 : 0;
  }
  EXPECT_EQ(reported, 0);
}

TEST_F(Text, PlainAsciiIsMeasuredAsUtf8) {
  // Under the UTF-16 rule this text would run on through the zeros' units:
  // as UTF-8 it ends at the first zero.
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, B(Prose(1500)), Bytes(1024, 0)), Whole(1500));
}

TEST_F(Text, TheKindComesFromTheFirstBytes) {
  struct Case {
    std::string head;
    const char* mime;
    const char* extension;
  };
  const Case cases[] = {
      {"<!doctype html>\n<html><body>", "text/html", "HTM"},
      {"<?xml version=\"1.0\"?>\n<root/>", "text/xml", "XML"},
      {"%!PS-Adobe-3.0\n%%Creator: Adobe Illustrator(R) 8.0\n", "application/x-adobeillustrator",
       "AI"},
      {"%!PS-Adobe-3.0\n%%Title: page\n", "application/postscript", "PS"},
      {"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 612 792\n", "application/postscript", "EPS"},
      {"%!ps-adobe-3.0\n%%title: page\n", "application/postscript", "PS"},
      {"%!PS-Adobe-3.0\r\n%%Title: EPSF-3.0 figures\r\n", "application/postscript", "PS"},
      {"Dear reader,\n", "text/plain", "TXT"},
  };
  for (const Case& c : cases) {
    zvtest::MemoryStream file(B(c.head + Prose(400)));
    char mime[1024] = {};
    ASSERT_TRUE(handler.GetMimeType(&file, mime));
    EXPECT_STREQ(mime, c.mime) << c.head;
    char extension[1024] = {};
    EXPECT_TRUE(handler.GetExtension(mime, extension)) << c.head;
    EXPECT_STREQ(extension, c.extension) << c.head;
  }
  zvtest::MemoryStream utf16(Utf16(Prose(400), true));
  char mime[1024] = {};
  handler.GetMimeType(&utf16, mime);
  EXPECT_STREQ(mime, "text/plain");
  zvtest::MemoryStream small(B("<html>"));
  handler.GetMimeType(&small, mime);
  EXPECT_STREQ(mime, "text/plain");
  char ext[1024] = {};
  EXPECT_FALSE(handler.GetExtension("application/pdf", ext));
}

TEST_F(Text, ATextLongerThanMaxSizeIsReportedInPieces) {
  ASSERT_TRUE(handler.SetIntProp("MaxSize", 1024));
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, B(Prose(1100 * 1024)), Bytes(1024, 0)),
            Whole(1024 * 1024));
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, B(Prose(1000 * 1024)), Bytes(1024, 0)),
            Whole(1000 * 1024));
}

TEST_F(Text, RandomDataIsRejectedWithinOnePiece) {
  const Bytes random = Noise(1 << 16, 2463534242u);
  int reported = 0;
  for (std::size_t at = 0; at + 512 <= random.size(); at += 512) {
    zvtest::MemoryStream stream(random);
    stream.SetPosition(static_cast<std::int64_t>(at));
    bool found = false;
    std::int64_t start = -1, end = -1;
    reported += handler.FindStart(&stream, 512, &found, &start, &end) ? 1 : 0;
    EXPECT_EQ(stream.reads, 1);
  }
  EXPECT_EQ(reported, 0);
}

// 256 MiB of random data, asked at every block (1 MiB at a time, with 64 KiB
// more behind it for walks that go on): no text.
TEST_F(Text, NoTextIn256MiBOfRandomData) {
  constexpr std::size_t kChunk = 1 << 20, kMore = 1 << 16;
  int reported = 0;
  for (std::uint32_t chunk = 0; chunk < 256; ++chunk) {
    zvtest::MemoryStream stream(Noise(kChunk + kMore, 0x9E3779B9u * (chunk + 1)));
    for (std::size_t at = 0; at < kChunk; at += 512) {
      stream.SetPosition(static_cast<std::int64_t>(at));
      bool found = false;
      std::int64_t start = -1, end = -1;
      reported += handler.FindStart(&stream, 512, &found, &start, &end) ? 1 : 0;
    }
  }
  EXPECT_EQ(reported, 0);
}

// What a scan with the text handler alone ("MaxSize" in KiB) reads of a
// medium of blocks of 512 bytes that holds data at block 512, and what comes
// back.
struct ScanReads {
  std::int64_t blocksRead = 0;
  std::vector<std::string> recovered;
};
ScanReads ScanForReads(const std::string& data, int maxSizeKib, std::int64_t blocks,
                       std::uint32_t cacheBytes = 2 << 20) {
  ZV::CZorvanta engine;
  engine.SetScanCacheSize(cacheBytes);
  zvtest::RecordingEventHandler events;
  engine.SetEventHandler(&events);
  CASCIIContentHandler handler(&engine);
  EXPECT_TRUE(handler.SetIntProp("MaxSize", maxSizeKib));
  zvtest::MemoryDataSource medium(&engine, "card", 512, blocks);
  medium.Put(512 * 512, data);
  EXPECT_TRUE(engine.Scan(&medium));
  ScanReads result;
  for (const auto& [first, count] : medium.reads) result.blocksRead += count;
  result.recovered = events.recoveredBytes;
  return result;
}

// A text longer than "MaxSize" comes back from its first byte, in pieces of
// "MaxSize" that together hold it all, and is read in proportion to the
// medium.
TEST(TextScan, ALongTextComesBackWholeInPieces) {
  constexpr std::int64_t kBlocks = 12 * 2048;  // 6 MiB
  const std::string text = Prose(4 * 1024 * 1024 + 100);
  const ScanReads scan = ScanForReads(text, 1024, kBlocks);
  EXPECT_LE(scan.blocksRead, 4 * kBlocks);
  ASSERT_EQ(scan.recovered.size(), 5u);
  std::string joined;
  for (const std::string& piece : scan.recovered) {
    EXPECT_LE(piece.size(), 1024u * 1024);
    joined += piece;
  }
  EXPECT_EQ(joined, text);
}

// A long string that a NUL ends inside other data (a program's text with
// more data behind the NUL in its sector) is no file; the blocks inside it
// are answered without each walking again to the same NUL.
TEST(TextScan, AStringInsideOtherDataIsReadInProportionToTheMedium) {
  constexpr std::int64_t kBlocks = 8 * 2048;  // 8 MiB
  const std::string string = Prose(3 * 1024 * 1024 + 100) + std::string(1, '\0') + "\x7f\x45LF\x02";
  const ScanReads scan = ScanForReads(string, 4096, kBlocks);
  EXPECT_LE(scan.blocksRead, 4 * kBlocks);
  EXPECT_TRUE(scan.recovered.empty());
}

// A string longer than "MaxSize" that its NUL ends with other data behind
// it in its sector: the blocks inside it are answered without each walking
// again past "MaxSize" to the same NUL (with a cache smaller than the
// string, every such walk would read the medium again).
TEST(TextScan, AStringLongerThanMaxSizeIsReadInProportionToTheMedium) {
  constexpr std::int64_t kBlocks = 8 * 2048;  // 4 MiB
  const std::string string =
      Prose(1024 * 1024 + 60 * 1024 + 100) + std::string(1, '\0') + std::string(200, '\x9c');
  const ScanReads scan = ScanForReads(string, 1024, kBlocks, 512 * 1024);
  EXPECT_LE(scan.blocksRead, 4 * kBlocks);
  EXPECT_TRUE(scan.recovered.empty());
}

// A text whose end lies just below "MaxSize" comes back whole, once.
TEST(TextScan, ATextJustUnderMaxSizeComesBackWhole) {
  ZV::CZorvanta engine;
  CASCIIContentHandler handler(&engine);
  ASSERT_TRUE(handler.SetIntProp("MaxSize", 1024));
  const std::string text = Prose(1024 * 1024 - 104);
  const auto files = zvtest::ScanFixtures(engine, {{4096, B(text)}}, 4096);
  EXPECT_EQ(files,
            (std::vector<zvtest::Delivered>{
                {4096, 4096 + static_cast<std::int64_t>(text.size()), "text/plain", "TXT"}}));
}

// Texts laid with binary data right behind their last byte, no slack
// between: where that data begins with invalid sequences and holds a lone
// NUL a few bytes in, the NUL ends no string, the binary data ends the text,
// which comes back whole (these bytes stood behind a PostScript page, an XML
// and an HTML page on a medium of real files). As behind any binary data, a
// text shorter than a piece is refused. A string that its own NUL ends with
// other data behind it in its sector is still no text, nor are names behind
// length bytes in a program's data, whose zeros come in runs.
TEST(TextScan, TextsBeforeBinaryDataWithANulComeBackWhole) {
  ZV::CZorvanta engine;
  CASCIIContentHandler handler(&engine);
  const std::string ps = "%!PS-Adobe-3.0\n%%Creator: groff\n" + Prose(2000) +
                         "%%Trailer\nend\n%%EOF\n";
  const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<mime-type>\n" +
                          Prose(1200) + "</mime-type>\n";
  const std::string html = "<!DOCTYPE html>\n<html>\n<body>\n" + Prose(3000) +
                           "<!-- end of div.body -->\n</body>\n</html>\n";
  const std::string header =
      "/* SPDX-License-Identifier: GPL-2.0 WITH Linux-syscall-note */\n#ifndef _LINUX_UTIME_H\n"
      "#define _LINUX_UTIME_H\n\n#include <linux/types.h>\n\nstruct utimbuf {\n"
      "\t__kernel_old_time_t actime;\n\t__kernel_old_time_t modtime;\n};\n\n#endif\n";
  std::string strings;  // an executable's string table
  for (int i = 0; strings.size() < 2000; ++i)
    strings += "usage: tool [options] file...  (" + std::to_string(i) + ") show this help" +
               std::string(1, '\0');
  std::string names;  // names in a program's data, the last one behind a length byte
  for (int i = 0; names.size() < 2000; ++i) names += "tkName" + std::to_string(i) + " ";
  const auto behind = [](const std::string& text, const std::string& binary, std::uint32_t seed) {
    Bytes b = B(text + binary);
    const Bytes noise = Noise(700, seed);
    b.insert(b.end(), noise.begin(), noise.end());
    return b;
  };
  const std::vector<zvtest::Placement> placed = {
      {4096, behind(ps, std::string("\xc8YE\xfc\xa1W\0", 7), 1u)},
      {16384, behind(xml, std::string("\x95\0\xbc\x8a\xed\xd7\x03_", 8), 2u)},
      {32768, behind(html, std::string("\xf0\xad:'F\xe6\xde\0", 8), 3u)},
      {49152, behind(header, std::string("\x83" "7\xff\x9e\xd5k\x85" "1j\xe3\0", 11), 4u)},
      {57344, behind(strings, "", 5u)},
      {65536, behind(names, std::string("\x06System\0\0\0\0", 11), 6u)}};
  const auto end = [](std::int64_t at, const std::string& text) {
    return at + static_cast<std::int64_t>(text.size());
  };
  EXPECT_EQ(zvtest::ScanFixtures(engine, placed, 160),
            (std::vector<zvtest::Delivered>{{4096, end(4096, ps), "application/postscript", "PS"},
                                            {16384, end(16384, xml), "text/xml", "XML"},
                                            {32768, end(32768, html), "text/html", "HTM"}}));
}

// nroff's overstrikes ("X\bX" bolds X, "_\bX" underlines it) are text: a
// manual page rendered for a terminal comes back as one file, and a program's
// help text kept so, which its NUL ends with more strings behind it, is no
// text at all rather than the pieces between its headings.
TEST(TextScan, OverstrikesAreText) {
  ZV::CZorvanta engine;
  CASCIIContentHandler handler(&engine);
  const auto bold = [](const std::string& word) {
    std::string out;
    for (const char c : word) out += c == ' ' ? std::string(" ") : std::string{c, '\b', c};
    return out;
  };
  std::string page = "LESS(1)                 General Commands Manual                 LESS(1)\n\n";
  for (const char* heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS", "SEE ALSO"})
    page += "       " + bold(heading) + "\n       Forward one line (or _\bN lines). " + Prose(700) +
            "\n\n";
  std::string help = page + std::string(5, '\0') + "Cannot seek to that file position";
  help += std::string(1, '\0');
  const std::vector<zvtest::Placement> placed = {{4096, B(page)}, {16384, B(help)}};
  EXPECT_EQ(zvtest::ScanFixtures(engine, placed, 64),
            (std::vector<zvtest::Delivered>{
                {4096, 4096 + static_cast<std::int64_t>(page.size()), "text/plain", "TXT"}}));
}

// Tables quoted as RFC 4180 quotes them: a quoted field may hold the field
// separator, and a doubled quote stands for a quote. A table of numbers with
// both, behind random data, comes back whole from its first line.
TEST(TextScan, QuotedTablesComeBackWhole) {
  ZV::CZorvanta engine;
  CASCIIContentHandler handler(&engine);
  std::string table = "date,ref,amount,balance,memo\n";
  for (int i = 0; i < 60; ++i) {
    const std::string n = std::to_string(1000 + 37 * i);
    table += "2024-" + std::to_string(10 + i % 3) + "-" + std::to_string(10 + i % 18) + ",INV-" +
             n + "," + (i % 3 == 0 ? "\"4," + n.substr(1) + ".5\"" : n + ".25") + "," + n +
             "7.80," + (i % 4 == 0 ? "\"as \"\"agreed\"\"\"" : "ok") + "\n";
  }
  Bytes placed = Noise(1024, 7u);
  placed[0] = 0;
  const Bytes text = B(table);
  placed.insert(placed.end(), text.begin(), text.end());
  EXPECT_EQ(zvtest::ScanFixtures(engine, {{4096, placed}}, 32),
            (std::vector<zvtest::Delivered>{
                {4096 + 1024, 4096 + 1024 + static_cast<std::int64_t>(text.size()), "text/plain",
                 "TXT"}}));
}

// Minified markup: a one-line SVG, whose path data and style attribute run
// past 128 characters without a space and are mostly punctuation, comes
// back whole from its root tag.
TEST(TextScan, OneLineMarkupComesBackWhole) {
  ZV::CZorvanta engine;
  CASCIIContentHandler handler(&engine);
  std::string path;
  for (int i = 0; path.size() < 1500; ++i)
    path += "a1.98 1.98 0 00" + std::to_string(i % 10) + "." + std::to_string(i % 7) +
            "-.02l-.024.002A1.98 1.98 0 001 2.045v11.914";
  std::string style = "line-height:normal;font-variant-ligatures:normal;";
  while (style.size() < 300) style += "font-variant-position:normal;";
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"><g fill=\"#474747\">"
      "<path d=\"M3.025 0l.034.002a2.086 2.086 0 00-.159 0h-.02l-.024.002A1.98\" style=\"" +
      style + "\"/><path d=\"" + path + "\"/></g></svg>";
  Bytes placed = Noise(1024, 8u);
  placed[0] = 0;
  placed.insert(placed.end(), svg.begin(), svg.end());
  EXPECT_EQ(zvtest::ScanFixtures(engine, {{4096, placed}}, 32),
            (std::vector<zvtest::Delivered>{
                {4096 + 1024, 4096 + 1024 + static_cast<std::int64_t>(svg.size()), "text/xml",
                 "XML"}}));
}

// A program's data: a table of rising 32-bit numbers, a zero in every fourth
// byte, reads as UTF-16 characters with a space between each two, and a
// table of 16-bit numbers whose high byte is a tab as letters between tabs;
// neither is text; nor is a help string read from a sector's start when its NUL has the
// next string behind it in that sector. The rest of a help string that its
// NUL and zero padding end at a sector's end, with the next string in the
// sector behind, reads as a short text file and the slack of its last
// sector, and nothing in its own bytes tells it from one: it may come back,
// whole sectors from a sector's start to its NUL. Both tables lie at several
// offsets in blocks; a text laid behind either, in its own sectors, still
// comes back, as do text files one behind the other with a few zeros of
// slack each.
TEST(TextScan, NumberTablesAndStringsInsideProgramsAreNoText) {
  ZV::CZorvanta engine;
  CASCIIContentHandler handler(&engine);
  const std::string text = Prose(900);
  std::vector<zvtest::Placement> placed;
  std::vector<zvtest::Delivered> texts;
  std::int64_t at = 4096;
  for (const std::size_t size : {1000u, 490u, 2020u, 1530u}) {
    placed.push_back({at, B(Prose(size))});
    texts.push_back({at, at + static_cast<std::int64_t>(size), "text/plain", "TXT"});
    at += static_cast<std::int64_t>(size + 511) / 512 * 512;
  }
  at += 4096;
  std::vector<std::size_t> helpTables;  // indices into placed
  for (const std::size_t origin : {0u, 77u, 416u, 1000u}) {
    const std::string table = textfix::HelpStringTable(origin, 24, 11u + origin);
    const std::string numbers = textfix::NumberTable32(700, 5u + origin);
    const std::string numbers16 = textfix::NumberTable16();
    for (const std::string* data : {&table, &numbers, &numbers16}) {
      if (data == &table) helpTables.push_back(placed.size());
      placed.push_back({at, B(*data)});
      at += static_cast<std::int64_t>(data->size() + 511) / 512 * 512;
      placed.push_back({at, B(text)});
      texts.push_back({at, at + static_cast<std::int64_t>(text.size()), "text/plain", "TXT"});
      at += 4096;
    }
  }
  const std::vector<zvtest::Delivered> files = zvtest::ScanFixtures(engine, placed, at / 512 + 8);
  std::vector<zvtest::Delivered> others;
  for (const zvtest::Delivered& file : files) {
    if (std::find(texts.begin(), texts.end(), file) != texts.end()) continue;
    // Else the rest of a help string: inside a table, from a sector's start
    // to a NUL with zeros behind it to its sector's end.
    const auto rest = [&](std::size_t index) {
      const zvtest::Placement& table = placed[index];
      const std::int64_t from = file.start - table.offset, to = file.end - table.offset;
      const std::int64_t sectorEnd = (file.end + 511) / 512 * 512 - table.offset;
      if (file.start % 512 != 0 || from < 0 || sectorEnd > std::ssize(table.bytes)) return false;
      return std::find(table.bytes.begin() + from, table.bytes.begin() + to, 0) ==
                 table.bytes.begin() + to &&
             std::all_of(table.bytes.begin() + to, table.bytes.begin() + sectorEnd,
                         [](std::uint8_t b) { return b == 0; });
    };
    if (std::none_of(helpTables.begin(), helpTables.end(), rest)) others.push_back(file);
  }
  EXPECT_EQ(others, std::vector<zvtest::Delivered>{});
  for (const zvtest::Delivered& t : texts)
    EXPECT_NE(std::find(files.begin(), files.end(), t), files.end()) << t;
}

TEST(TextScan, TextsComeBackBetweenOtherData) {
  ZV::CZorvanta engine;
  CASCIIContentHandler handler(&engine);
  const std::string a = Prose(3000), b = "<html><body>" + Prose(700) + "</body></html>";
  const auto files = zvtest::ScanFixtures(engine, {{1024, B(a)}, {20480, B(b)}}, 128);
  EXPECT_EQ(files, (std::vector<zvtest::Delivered>{
                       {1024, 1024 + 3000, "text/plain", "TXT"},
                       {20480, 20480 + static_cast<std::int64_t>(b.size()), "text/html", "HTM"}}));
}

}  // namespace

namespace {

// The licences that every Debian system installs, those of them present.
std::vector<std::string> Licences() {
  std::vector<std::string> texts;
  for (const char* name : {"GPL-3", "Apache-2.0", "LGPL-2.1", "MPL-2.0", "GPL-2", "Artistic"}) {
    std::ifstream in(std::string("/usr/share/common-licenses/") + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in && bytes.str().size() > 8192) texts.push_back(bytes.str());
  }
  return texts;
}

// The text's first lines up to a line end that leaves 1 to 31 bytes of
// slack in its last sector, at least from bytes long.
std::string CutBeforeASectorEnd(const std::string& text, std::size_t from) {
  for (std::size_t end = text.find('\n', from); end != std::string::npos;
       end = text.find('\n', end + 1)) {
    const std::size_t slack = (512 - (end + 1) % 512) % 512;
    if (slack >= 1 && slack < 32) return text.substr(0, end + 1);
  }
  return {};
}

// The CJK characters of a list of words people learn first, one to a line or
// between spaces, in UTF-16LE without a byte-order mark.
Bytes CjkList(const char* separator) {
  const std::u16string characters =
      u"日月火水木金土山川田人口目耳手足力男女子学校先生年本中大小上下左右"
      u"春夏秋冬朝昼夜東西南北父母兄弟姉妹友名前字文花草森林空雨雪風天気"
      u"白黒赤青犬猫鳥魚肉米茶店駅道車電話家門町村国語話読書聞見行来休食飲";
  Bytes out;
  for (const char16_t c : characters) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
    out.push_back(static_cast<std::uint8_t>(separator[0]));
    out.push_back(0);
  }
  return out;
}

}  // namespace

// Real texts lying where a used card puts them, each told by its own bytes,
// not by the sector before its first block (another file's on such a card):
// behind another file's last sector ending in the 8 characters of a string
// that goes on elsewhere; behind a program's last string and its padding,
// with another text right behind; behind two full sectors of another text
// that opens with a line of 200 characters; with a first line of 200
// characters without a break (whole, from its first byte); with a word of 6 KiB (the base64
// of a data: URI); and lists of CJK characters in UTF-16 without a
// byte-order mark, one to a line or between spaces.
TEST(TextScan, RealTextsComeBackByTheirOwnBytes) {
  const std::vector<std::string> licences = Licences();
  if (licences.size() < 2)
    GTEST_SKIP() << "fewer than two licences in /usr/share/common-licenses";
  const std::string& text = licences[0];
  const std::string& other = licences[1];
  const std::string cut = CutBeforeASectorEnd(text, 1000);
  ASSERT_FALSE(cut.empty());
  const auto sector = [](std::string tail, std::uint32_t seed) {
    const Bytes noise = Noise(512 - tail.size(), seed);
    return std::string(noise.begin(), noise.end()) + tail;
  };
  // A first line of 200 characters: the licence's first words joined.
  std::string longLine;
  for (std::size_t i = 0; longLine.size() < 200; ++i)
    longLine += std::isspace(static_cast<unsigned char>(text[i])) ? '-' : text[i];
  const std::string longFirst = longLine + "\n" + text;
  // A data: URI whose base64 runs 6 KiB without a break.
  std::string uri = "<img src=\"data:text/plain;base64,";
  static const char kBase64[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i + 2 < 4608; i += 3) {
    const std::uint32_t v = static_cast<std::uint8_t>(other[i]) << 16 |
                            static_cast<std::uint8_t>(other[i + 1]) << 8 |
                            static_cast<std::uint8_t>(other[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) uri += kBase64[(v >> shift) & 63];
  }
  uri += "\">\n";
  const std::size_t split = text.find("\n\n", 600) + 2;
  const std::string longWord = text.substr(0, split) + uri + text.substr(split);
  // Another text's two full sectors, opening with a line of 200 characters.
  const std::string otherSectors = (longLine + "\n" + other).substr(0, 1024);

  struct Case {
    const char* what;
    std::vector<zvtest::Placement> placed;
    std::vector<zvtest::Delivered> expected;
  };
  const auto at = [](std::int64_t start, std::size_t size) {
    return zvtest::Delivered{start, start + static_cast<std::int64_t>(size), "text/plain", "TXT"};
  };
  const std::string cutOther = CutBeforeASectorEnd(other, 1000);
  const Case cases[] = {
      {"behind a sector ending in 8 characters of another file's string",
       {{4096, B(sector(std::string(1, '\0') + "_ZN6icu_726number9Precisio", 1u))},
        {4608, B(text)}},
       {at(4608, text.size())}},
      {"behind a program's padded last string, another text behind it",
       {{4096, B(sector(std::string("\0___crt_xt_end__\0\0", 18), 2u))},
        {4608, B(cut)},
        {4608 + static_cast<std::int64_t>(cut.size() + 511) / 512 * 512, B(cutOther)}},
       {at(4608, cut.size()),
        at(4608 + static_cast<std::int64_t>(cut.size() + 511) / 512 * 512, cutOther.size())}},
      {"behind another text's full sectors", {{4096, B(otherSectors + text)}},
       {at(4096, otherSectors.size() + text.size())}},
      {"with a first line of 200 characters", {{4096, B(longFirst)}},
       {at(4096, longFirst.size())}},
      {"with a word of 6 KiB", {{4096, B(longWord)}}, {at(4096, longWord.size())}},
      {"CJK characters one to a line, UTF-16", {{4096, CjkList("\n")}},
       {at(4096, CjkList("\n").size())}},
      {"CJK characters between spaces, UTF-16", {{4096, CjkList(" ")}},
       {at(4096, CjkList(" ").size())}},
  };
  for (const Case& c : cases) {
    ZV::CZorvanta engine;
    CASCIIContentHandler handler(&engine);
    EXPECT_EQ(zvtest::ScanFixtures(engine, c.placed, 256), c.expected) << c.what;
  }
}

namespace {

// A source or data file as people write them, from its opening lines and a
// body line repeated, made exactly size bytes long by the width of one
// comment line near its end; ends with the closing text (its own final line
// end, or none, as the file has it).
std::string SizedFile(const std::string& head, const std::string& line, const std::string& pad,
                      const std::string& padEnd, const std::string& closing, std::size_t size) {
  std::string text = head;
  while (text.size() + line.size() + pad.size() + padEnd.size() + closing.size() + 40 < size)
    text += line;
  const std::size_t fill = size - text.size() - pad.size() - padEnd.size() - closing.size();
  return text + pad + std::string(fill, '-') + padEnd + closing;
}

}  // namespace

// Short files whose end falls among the last 64 bytes of their last sector,
// laid one behind the other at sector starts with the zeros of their slack
// (as a card keeps them): sources opening with a keyword, a table with a
// lowercase header, markup without a final line end, a highlighter's
// language whose first lines hold a regular expression of 200 characters
// without a break. Nothing in their own
// bytes tells them from the rest of a program's string, so each comes back
// whole.
TEST(TextScan, ShortFilesEndingNearTheirSectorsEndComeBack) {
  const std::vector<std::pair<std::string, const char*>> files = {
      {SizedFile("import os\nimport sys\nfrom pathlib import Path\n\n\ndef main(argv):\n",
                 "    for name in argv[1:]:\n        print(Path(name).resolve())\n", "# ", "\n",
                 "\nif __name__ == \"__main__\":\n    sys.exit(main(sys.argv))\n", 1000),
       "Python opening with import"},
      {SizedFile("package ring\n\nimport (\n\t\"errors\"\n\t\"sync\"\n)\n\n",
                 "// Len returns the number of elements held by the ring buffer r.\n"
                 "func (r *Ring) Len() int { r.mu.Lock(); defer r.mu.Unlock(); return r.n }\n",
                 "// ", "\n", "var ErrEmpty = errors.New(\"ring: empty\")\n", 1480),
       "Go opening with package"},
      {SizedFile("use std::collections::HashMap;\nuse std::io::{self, Read};\n\n",
                 "pub fn count(words: &[&str]) -> HashMap<&str, usize> {\n"
                 "    let mut m = HashMap::new();\n    for w in words { *m.entry(*w).or_insert(0) += 1; }\n"
                 "    m\n}\n\n",
                 "// ", "\n", "macro_rules! square { ($x:expr) => { $x * $x }; }\n", 2000),
       "Rust opening with use"},
      {SizedFile("h1 {\n  font-size: 2em;\n  margin: 0.67em 0;\n}\n\n",
                 "p.note, div.note {\n  color: #444;\n  border-left: 3px solid #ccc;\n"
                 "  padding: 0 1em;\n}\n\n",
                 "/* ", " */\n", "pre { overflow: auto; }\n", 470),
       "CSS opening with a selector"},
      {SizedFile("date,station,temperature,humidity\n", "2024-03-01,north-4,12.5,71\n", "# ", "\n",
                 "2024-03-02,south-1,14.0,65\n", 1010),
       "CSV with a lowercase header"},
      {SizedFile("<schemalist>\n  <schema id=\"org.example.viewer\" path=\"/org/example/viewer/\">\n",
                 "  <entry key=\"timeout\" value=\"30\" unit=\"seconds\"/>\n", "  <!-- ", " -->\n",
                 "  </schema>\n</schemalist>", 1500),
       "XML without a final line end"},
      {SizedFile("package main\n\nimport \"fmt\"\n\n", "func init() { fmt.Println(\"ready\") }\n",
                 "// ", "\n", "func main() {}", 985),
       "Go without a final line end"},
      {SizedFile("# the keywords of PHP for the highlighter\n\ncomment start \"#\"\n"
                 "keyword = \"abstract|and|array|as|break|callable|case|catch|class|clone|const|"
                 "continue|declare|default|do|echo|else|elseif|empty|enddeclare|endfor|endforeach|"
                 "endif|endswitch|endwhile\"\n\n",
                 "type = \"bool|int|float|string|array|object|null\"\n", "# ", "\n",
                 "include \"number.lang\"\n", 980),
       "a highlighter's language with a word of 200 characters"},
  };
  std::vector<zvtest::Placement> placed;
  std::vector<zvtest::Delivered> expected;
  std::int64_t at = 4096;
  for (const auto& [text, what] : files) {
    const std::int64_t size = static_cast<std::int64_t>(text.size());
    ASSERT_GE(size % 512, 448) << what;  // its end among the last 64 bytes of its sector
    placed.push_back({at, B(text)});
    expected.push_back({at, at + size, "text/plain", "TXT"});
    at += (size + 511) / 512 * 512;
  }
  ZV::CZorvanta engine;
  CASCIIContentHandler handler(&engine);
  EXPECT_EQ(zvtest::ScanFixtures(engine, placed, at / 512 + 8), expected);
}

// An XHTML page saved in UTF-16 with a byte-order mark, its head of long
// declarations and minified style with few spaces: markup in UTF-16 opens a
// file as it does in UTF-8, and the page comes back whole from its first
// byte.
TEST(TextScan, Utf16MarkupComesBackWhole) {
  std::string page =
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<!DOCTYPE html PUBLIC "
      "\"-//W3C//DTD XHTML 1.1//EN\" \"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\">\n<head>\n"
      "<style type=\"text/css\">body{font-family:Verdana,Arial,sans-serif;font-size:10pt;"
      "margin:0;padding:0;}table.grid{border-collapse:collapse;width:100%;}"
      "td.num{text-align:right;padding:2px;}</style>\n"
      "<meta http-equiv=\"Content-Type\" content=\"text/html;charset=UTF-16\"/>\n"
      "<title>Report</title>\n</head>\n<body>\n<table class=\"grid\">\n";
  for (int i = 0; page.size() < 4200; ++i)
    page += "<tr><td>Item " + std::to_string(i) + "</td><td class=\"num\">" +
            std::to_string(100 + 7 * i) + ".00</td><td>" + Prose(40).substr(0, 39) +
            "</td></tr>\n";
  page += "</table>\n</body>\n</html>\n";
  const Bytes utf16 = Utf16(page, true);
  ZV::CZorvanta engine;
  CASCIIContentHandler handler(&engine);
  EXPECT_EQ(zvtest::ScanFixtures(engine, {{4096, utf16}}, 64),
            (std::vector<zvtest::Delivered>{
                {4096, 4096 + static_cast<std::int64_t>(utf16.size()), "text/plain", "TXT"}}));
}

// A word of more than 128 characters in a text's first piece: among lines
// (a regular expression, a search path) the text comes back whole from its
// first byte; padding that repeats a short pattern to the end of its piece
// behind a manifest's last lines, or a run of a table's small numbers
// without a line feed, is no text.
TEST(TextScan, ALongWordInTheFirstPieceNeedsLinesAroundIt) {
  std::string regex = "keyword = \"";
  for (int i = 0; regex.size() < 300; ++i) regex += "vcl_" + std::to_string(i * 7) + "_recv|";
  const std::string rules = "# highlighting\n\ncomment start \"#\"\n" + regex + "\"\n\n" + Prose(400);
  std::string manifest =
      "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"></requestedExecutionLevel>"
      "\r\n      </requestedPrivileges>\r\n    </security>\r\n  </trustInfo>\r\n</assembly>";
  while (manifest.size() < 512) manifest += "PADDINGXXPADDING";
  manifest.resize(512);
  manifest += std::string("\0\x10\0\0\xe8\0\0\0\n0A0Z0z0", 16);
  // Bytes of small numbers, no line feed among them; the zeros of a stretch
  // of the table read as spaces.
  std::string table = "a few values\n";
  const Bytes values = Noise(700, 9u);
  for (int i = 0; table.size() < 700; ++i)
    table += i >= 200 && i < 240 ? ' ' : static_cast<char>(0x22 + values[i] % 60);
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<zvtest::Delivered> expected;
  };
  const Case cases[] = {
      {"a regular expression among lines", rules,
       {{4096, 4096 + static_cast<std::int64_t>(rules.size()), "text/plain", "TXT"}}},
      {"padding behind a manifest's last lines", manifest, {}},
      {"a table's small numbers", table, {}},
  };
  for (const Case& c : cases) {
    ZV::CZorvanta engine;
    CASCIIContentHandler handler(&engine);
    EXPECT_EQ(zvtest::ScanFixtures(engine, {{4096, B(c.bytes)}}, 64), c.expected) << c.what;
  }
}

namespace {

// Files laid one behind the other at sector starts, the rest of each last
// sector zeros (as a card keeps them); the deliveries expected for them: each
// file whole, as text/plain.
struct Laid {
  std::vector<zvtest::Placement> placed;
  std::vector<zvtest::Delivered> expected;
  std::int64_t end = 4096;
};
Laid LayAtSectors(const std::vector<Bytes>& files) {
  Laid laid;
  for (const Bytes& file : files) {
    const std::int64_t size = std::ssize(file);
    laid.placed.push_back({laid.end, file});
    laid.expected.push_back({laid.end, laid.end + size, "text/plain", "TXT"});
    laid.end += (size + 511) / 512 * 512;
  }
  return laid;
}

std::vector<zvtest::Delivered> ScanLaid(const Laid& laid) {
  ZV::CZorvanta engine;
  CASCIIContentHandler handler(&engine);
  return zvtest::ScanFixtures(engine, laid.placed, laid.end / 512 + 8);
}

// Pieces of code picked by a pseudo-random walk (xorshift from seed) and
// joined, n bytes: cut inside the last piece, or (whole) of whole pieces
// only, then semicolons.
template <std::size_t N>
std::string Joined(std::size_t n, std::uint32_t seed, const char* const (&pieces)[N], bool whole) {
  std::string out;
  for (int misses = 0; out.size() < n && misses < 32;) {
    seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
    const std::string piece = pieces[seed % N];
    if (whole && out.size() + piece.size() > n) {
      ++misses;
      continue;
    }
    out += piece;
  }
  out.resize(n, ';');
  return out;
}

// A minified script or style sheet: words of code joined without a break,
// n bytes.
std::string Minified(std::size_t n, std::uint32_t seed) {
  static const char* const kCode[] = {
      "function(e,t){return_e.call(t)}", "var_n=t.length;", "if(!e)throw_new_TypeError(r);",
      ".btn-primary{color:#fff;background-color:#0d6efd}", "e.prototype.toString=function(){",
      "Object.defineProperty(t,\"__esModule\",{value:!0});", "for(var_i=0;i<n;i++)o[i]=e[i];",
      "@media_(min-width:768px){.col-md-6{flex:0_0_auto;width:50%}}", "return\"string\"==typeof_e"};
  return Joined(n, seed, kCode, false);
}

}  // namespace

// A text that fills its sectors, a minified file's or a source map's long
// run of code without a break, is followed at the next sector by a text of
// its own: a short type declaration, a script, a licence. Each comes back on
// its own, whole: the sector that starts a text ends the run before it.
TEST(TextScan, ATextBehindATextThatFillsItsSectorsComesBackOnItsOwn) {
  const std::string header =
      "/**\n * @license\n * Widgets 5.3.2 <https://example.org/>\n * Copyright The Widgets "
      "Foundation and other contributors <https://example.org/about/>\n * Released under MIT "
      "license <https://example.org/LICENSE>\n * Based on Gadgets.js 1.8.3 "
      "<https://example.com/gadgets/LICENSE>\n * Copyright the Gadgets authors, and the people "
      "who wrote its tests and its documentation\n */\n";
  // A minified style sheet cut to three sectors, as a fragment is.
  const std::string cutCss = (header + Minified(2000, 3u)).substr(0, 1536);
  // A whole minified script of four sectors with its final line end.
  std::string wholeJs = header + Minified(2048 - header.size() - 1, 5u) + "\n";
  // A source map written with its keys on lines, its mappings one run, cut.
  std::string map = "{\n  \"version\": 3,\n  \"file\": \"index.js\",\n  \"sourceRoot\": \"\",\n"
                    "  \"sources\": [\n    \"../src/index.ts\"\n  ],\n  \"names\": [],\n"
                    "  \"mappings\": \"";
  static const char kVlq[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::uint32_t s = 7u; map.size() < 3000;) {
    s ^= s << 13, s ^= s >> 17, s ^= s << 5;
    map += s % 9 == 0 ? ';' : s % 5 == 0 ? ',' : kVlq[s % 64];
  }
  map.resize(2560);
  const std::string dts =
      "export declare function parse(text: string, options?: ParseOptions): Node;\n"
      "export interface ParseOptions {\n    strict?: boolean;\n    tabWidth?: number;\n}\n"
      "export type Node = Element | Text;\n";
  const std::string js =
      "'use strict';\n\nObject.defineProperty(exports, '__esModule', { value: true });\n\n"
      "const path = require('path');\n\nfunction resolve(name) {\n  return path.join(__dirname,"
      " name);\n}\n\nexports.resolve = resolve;\n";
  struct Case {
    const char* what;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"a cut minified style sheet, then a type declaration", {cutCss, dts}},
      {"a whole minified script of whole sectors, then a script", {wholeJs, js}},
      {"a cut source map, then a script", {map, js}},
      {"a cut source map, then a long text", {map, Prose(3000)}},
      {"a cut minified style sheet, then a cut source map, then a script", {cutCss, map, js}},
  };
  for (const Case& c : cases) {
    std::vector<Bytes> files;
    for (const std::string& f : c.files) files.push_back(B(f));
    const Laid laid = LayAtSectors(files);
    EXPECT_EQ(ScanLaid(laid), laid.expected) << c.what;
  }
}

// Short texts in UTF-16LE, with a byte-order mark or none, followed by the
// zeros of their last sector: the zeros are the sector's slack, no units of
// the text, and each comes back whole.
TEST(TextScan, ShortUtf16TextsBeforeTheirSlackComeBack) {
  // 53 units, 9 of them line ends.
  const std::string colours = "red\ngreen\nblue\ncyan\nmagenta\nyellow\nblack\nwhite\ngreys\n";
  ASSERT_EQ(colours.size(), 53u);
  const std::string settings =
      "[Settings]\r\nLanguage=English\r\nRegion=Europe\r\nUnits=Metric\r\nSaveOnExit=1\r\n"
      "LastFolder=C:\\Users\\Public\\Documents\r\nRecentFiles=4\r\n";
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Case cases[] = {
      {"106 bytes without a byte-order mark", Utf16(colours, false)},
      {"108 bytes behind a byte-order mark", Utf16(colours, true)},
      {"a short settings file without a byte-order mark", Utf16(settings, false)},
      {"two short texts one behind the other", Utf16(colours + colours + colours, false)},
  };
  for (const Case& c : cases) {
    const Laid laid = LayAtSectors({c.bytes, B(Prose(700))});
    EXPECT_EQ(ScanLaid(laid), laid.expected) << c.what;
  }
}

// Text converted from a Windows code page by mistake keeps its quotes,
// apostrophes and dashes as C1 codes in valid UTF-8 (C2 93 and C2 94, C2 92,
// C2 96): such a text comes back whole, not in pieces between them.
TEST(TextScan, C1CodesInUtf8AreText) {
  const auto licence = [](const std::string& open, const std::string& close, std::size_t n) {
    std::string text = "TERMS AND CONDITIONS\n\n";
    for (int i = 0; text.size() < n; ++i)
      text += std::to_string(i) + ". Each " + open + "Contributor" + close +
              " grants You a licence to the " + open + "Work" + close + " as " + open +
              "Source" + close + " form.\n" + Prose(120);
    return text + "END OF TERMS AND CONDITIONS\n";
  };
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"quotes C2 93 and C2 94", licence("\xc2\x93", "\xc2\x94", 63000)},
      {"apostrophes C2 91 and C2 92", licence("\xc2\x91", "\xc2\x92", 20000)},
      {"dashes C2 96 and C2 97", licence("\xc2\x96", "\xc2\x97", 5000)},
  };
  for (const Case& c : cases) {
    const Laid laid = LayAtSectors({B(c.text)});
    EXPECT_EQ(ScanLaid(laid), laid.expected) << c.what;
  }
}

// Tables of single digits between spaces under a one-line header, as people
// write them (a matrix, a grid of a puzzle, a bitmap drawn in digits), of
// rows wider than a quarter of a sector: each comes back whole.
TEST(TextScan, TablesOfDigitsComeBack) {
  const auto table = [](const std::string& header, int columns, int rows, char separator) {
    std::string text = header + "\n";
    std::uint32_t s = 11u + static_cast<std::uint32_t>(columns);
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        text += static_cast<char>('0' + s % 10);
        text += c + 1 < columns ? separator : '\n';
      }
    }
    return text;
  };
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"84 columns", table("# adjacency matrix of the test graph", 84, 40, ' ')},
      {"100 columns", table("grid 100x30", 100, 30, ' ')},
      {"100 columns, a long header", table("# " + Prose(300).substr(0, 200), 100, 30, ' ')},
      {"160 columns", table("bitmap 160x24", 160, 24, ' ')},
      {"84 columns between tabs", table("values", 84, 40, '\t')},
  };
  for (const Case& c : cases) {
    const Laid laid = LayAtSectors({B(c.text)});
    EXPECT_EQ(ScanLaid(laid), laid.expected) << c.what;
  }
}

namespace {

// Lines of prose, then a comment line whose width makes the text exactly n
// bytes long (n at least 80 more than the lines' own).
std::string PadTo(std::size_t n, const std::string& open, const std::string& close) {
  std::string out;
  for (int i = 0; out.size() + 140 < n; ++i)
    out += open + "paragraph " + std::to_string(i) + " of the notes on reading archives" + close;
  std::string words;
  while (words.size() < n) words += "more words ";
  words.resize(n - out.size() - open.size() - close.size());
  return out + open + words + close;
}

// A text whose bytes before `split` fill its sectors up to a sector start:
// `head`, lines of filler, then `before` ending right at the sector start
// (a multiple of 512 from the text's start), then `after`.
std::string SplitAtSector(const std::string& head, const std::string& before,
                          const std::string& after, const std::string& open,
                          const std::string& close) {
  const std::size_t used = head.size() + before.size();
  const std::size_t at = (used + 600 + 511) / 512 * 512;
  return head + PadTo(at - used, open, close) + before + after;
}

// A signature line of a generated reference page: spans of parameters, more
// than n bytes long, its parentheses closed on the line.
std::string SignatureLine(std::size_t n, const std::string& ending) {
  std::string line =
      "<dt class=\"sig sig-object py\" id=\"tarfile.TarFile\"><em class=\"property\"><span "
      "class=\"pre\">class</span><span class=\"w\"> </span></em><span class=\"sig-prename "
      "descclassname\"><span class=\"pre\">tarfile.</span></span><span class=\"sig-name "
      "descname\"><span class=\"pre\">TarFile</span></span><span class=\"sig-paren\">(</span>";
  static const char* const kParams[] = {"name", "mode", "fileobj", "format", "tarinfo",
                                        "dereference", "ignore_zeros", "encoding", "errors",
                                        "pax_headers", "debug", "errorlevel"};
  for (int i = 0; line.size() < n; ++i)
    line += std::string(i > 0 ? ", " : "") +
            "<em class=\"sig-param\"><span class=\"n\"><span class=\"pre\">" + kParams[i % 12] +
            "</span></span><span class=\"o\"><span class=\"pre\">=</span></span><span "
            "class=\"default_value\"><span class=\"pre\">None</span></span></em>";
  return line +
         "<span class=\"sig-paren\">)</span><a class=\"headerlink\" href=\"#tarfile.TarFile\" "
         "title=\"Permalink to this definition\">\xc2\xb6</a>" +
         ending;
}

// A log of a package manager whose lines list upgraded packages with their
// versions before and after, n lines of 825 to 900 bytes.
std::string UpgradeLog(int n) {
  static const char* const kPackages[] = {
      "libxml2-utils",   "libsystemd-shared", "python3.11-minimal", "linux-libc-dev",
      "libgnutls-dane0", "libpython3.11-stdlib", "openssh-client",   "libcurl3-gnutls",
      "libssl-dev",      "libexpat1-dev",     "libldap-2.5-0",      "libtiff6"};
  static const char* const kVersions[] = {
      "2.9.14+dfsg-1.3~deb12u1", "252.38-1~deb12u1",  "3.11.2-6+deb12u6",
      "6.1.140-1+deb12u1",       "3.7.9-2+deb12u4",   "1:9.2p1-2+deb12u6",
      "7.88.1-10+deb12u12",      "3.0.16-1~deb12u1",  "2.5.13+dfsg-5+deb12u1",
      "4.5.0-6+deb12u2"};
  std::string log;
  std::uint32_t s = 17u;
  const auto pick = [&s](int k) {
    s ^= s << 13, s ^= s >> 17, s ^= s << 5;
    return static_cast<int>(s % static_cast<std::uint32_t>(k));
  };
  for (int i = 0; i < n; ++i) {
    log += "Start-Date: 2025-06-" + std::to_string(10 + i % 20) +
           "  14:36:25\nCommandline: apt-get -qqy upgrade\n";
    std::string line = "Upgrade: ";
    while (line.size() < 825)
      line += std::string(line.size() > 9 ? ", " : "") + kPackages[pick(12)] + ":amd64 (" +
              kVersions[pick(10)] + ", " + kVersions[pick(10)] + ")";
    log += line + "\nEnd-Date: 2025-06-" + std::to_string(10 + i % 20) + "  14:37:02\n\n";
  }
  return log;
}

}  // namespace

// Texts whose long lines fill a sector and go on behind it, where the next
// sector opens as a file might: a reference page that opens with a line
// feed before its doctype, a signature line of spans ending at the sector
// start ("</dt>" and its line end, or "</dt" with ">" behind); a page whose
// script line of minified code is cut inside a word where the rest of the
// line ("st keyFunc=...{...}") opens the sector, the code behind closing the
// braces open before it; and a log whose lines of 825 to 900 bytes list
// upgraded packages. Nothing behind such a sector start tells a file of
// its own: each comes back whole.
TEST(TextScan, TextsWhoseLongLinesGoOnComeBackWhole) {
  const std::string pageHead =
      "\n<!DOCTYPE html>\n\n<html lang=\"en\">\n  <head>\n    <meta charset=\"utf-8\" />\n"
      "    <title>tarfile \xe2\x80\x94 Read and write tar archive files</title>\n  </head>\n"
      "<body>\n<section id=\"tarfile\">\n<dl class=\"py class\">\n";
  const std::string pageTail =
      "<dd><p>All following arguments are optional and can be accessed as instance attributes\n"
      "as well.</p>\n<p><em>name</em> is the pathname of the archive.</p>\n</dd></dl>\n" +
      Prose(900) + "</section>\n</body>\n</html>\n";
  const std::string tarfile =
      SplitAtSector(pageHead, SignatureLine(1200, "</dt>\n"), pageTail, "<p>", "</p>\n");
  const std::string number = SplitAtSector(pageHead, SignatureLine(1100, "</dt"),
                                           ">\n" + pageTail, "<p>", "</p>\n");
  const std::string viewerHead =
      "<!--\nCopyright 2015 The Viewer Authors. All rights reserved.\nUse of this source code is "
      "governed by a BSD-style license that can be\nfound in the LICENSE file.\n-->\n<script>\n";
  std::string minified = "'use strict';tr.exportTo('tr.b.math',function(){";
  while (minified.size() < 1400)
    minified += "get center(){return(this.min_+this.max_)*0.5;},normalize(x){return "
                "tr.b.math.normalize(x,this.min,this.max);},clamp(x){return "
                "tr.b.math.clamp(x,this.min,this.max);},";
  minified += "filterArray(sortedArray,opt_keyFunc,opt_this){if(this.isEmpty_)return[];con";
  const std::string viewer = SplitAtSector(
      viewerHead, minified,
      "st keyFunc=opt_keyFunc||(x=>x);function getValue(obj){return keyFunc.call(opt_this,obj);}\n"
      "    // The range holds the values from min to max, both included.\n"
      "    const first = tr.b.findLowIndexInSortedArray(sortedArray, getValue, this.min_);\n"
      "    const last = tr.b.findLowIndexInSortedArray(sortedArray, getValue, this.max_);\n"
      "    return sortedArray.slice(first, last + 1);\n  }};\n  return {Range};\n});\n"
      "</script>\n" + Prose(700),
      "// ", "\n");
  const std::string log = UpgradeLog(160);
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"a page whose signature line ends with its line end at a sector start", tarfile},
      {"a page whose signature line ends one byte behind a sector start", number},
      {"a page whose line of minified script goes on behind a sector start", viewer},
      {"a log of lines of 825 to 900 bytes", log},
  };
  for (const Case& c : cases) {
    Laid laid = LayAtSectors({B(c.text)});
    if (c.text.find("<html") != std::string::npos)
      laid.expected[0].mime = "text/html", laid.expected[0].extension = "HTM";
    EXPECT_EQ(ScanLaid(laid), laid.expected) << c.what;
  }
}

// A minified style sheet cut inside a rule, right after a rule's closing
// brace or inside a selector, its last sector one line, and a text of its
// own at the next sector. Inside a rule the sheet's brackets are open there
// and nothing behind closes them; between two rules nothing is open, but a
// sheet's one line of code never goes on as a text of lines. Whether its
// last sector is a quarter punctuation or not, and however the text behind
// opens (with a line end, with a word of more than 16 bytes), each text
// behind comes back whole on its own, and so does the cut sheet; a text
// whose first line leaves a double quote open too, as the sheet left none.
TEST(TextScan, TextsBehindACutStyleSheetComeBackOnTheirOwn) {
  const std::string banner =
      "/*!\n * Slate.css v1.4.2 (https://example.org/slate/)\n * Copyright 2019-2024 The Slate "
      "Authors\n * Licensed under MIT (https://example.org/slate/LICENSE)\n * Based on a "
      "normalizing sheet and on the reboot of an older toolkit, with\n * fixes for the forms of "
      "older browsers and for printing\n */\n";
  // Rules whose last sector is punctuation in fewer than 1 of 4 characters,
  // and rules with more.
  std::string airy = banner, dense = banner;
  for (int i = 0; airy.size() < 1100; ++i) {
    const std::string b = ".btn-" + std::to_string(i);
    airy += ".btn-check:checked+" + b + "," + b + ".active," + b +
            ":active{color:#fff;background-color:#0d6efd;border-color:#0d6efd}";
  }
  for (int i = 0; dense.size() < 1100; ++i) {
    const std::string b = ".b" + std::to_string(i);
    dense += b + ">.i:not(.x)," + b + ":focus>.i{m:0;c:#fff;b-c:#0d6efd;p:.5em 1em}";
  }
  // Cut inside the declarations of a rule, as a fragment ends.
  const auto cut = [](std::string css) {
    css.resize(1024);
    return css;
  };
  ASSERT_GT(cut(airy).rfind('{'), cut(airy).rfind('}'));
  ASSERT_GT(cut(dense).rfind('{'), cut(dense).rfind('}'));
  // Cut between two rules, past bytes behind a rule's closing brace: the
  // first rule's selector is lengthened (by descendant selectors) until a
  // rule ends there.
  const auto between = [&banner](std::string css, std::size_t past) {
    const std::size_t end = css.rfind('}', 1023 - past);
    std::string more;
    for (char c = 'a'; more.size() < 1023 - past - end; c = c == 'z' ? 'a' : c + 1)
      more += std::string(" .w") + c;
    more.resize(1023 - past - end);
    css.insert(css.find('{', banner.size()), more);
    css.resize(1024);
    return css;
  };
  for (const std::size_t past : {0, 6}) {
    for (const std::string& css : {between(airy, past), between(dense, past)}) {
      ASSERT_EQ(css[1023 - past], '}');
      ASSERT_EQ(std::count(css.begin(), css.end(), '{'), std::count(css.begin(), css.end(), '}'));
    }
  }
  const std::string dts =
      "export declare function parse(text: string, options?: ParseOptions): Node;\n"
      "export interface ParseOptions {\n    strict?: boolean;\n    tabWidth?: number;\n}\n"
      "export type Node = Element | Text;\n";
  const std::string readme =
      "\n# slate-widgets\n\nSmall widgets for pages styled with Slate: cards, buttons and "
      "tables.\n\n## Install\n\n    npm install slate-widgets\n\n## Use\n\nImport the widget "
      "you need and give it a container element.\n";
  const std::string changelog =
      "[2.3.1](https://example.org/slate/widgets/compare/v2.3.0...v2.3.1) (2024-05-01)\n\n"
      "### Bug Fixes\n\n* cards keep their title on one line\n* buttons lose focus rings "
      "on touch\n";
  const std::string licence =
      "Copyright\xc2\xa9"
      "2016-2024-The-Slate-Authors\n\nPermission is hereby granted, free of charge, to any "
      "person obtaining a copy\nof this software, to deal in the Software without restriction.\n";
  // A Vim script's comments open with a double quote that no line closes,
  // as a Python docstring's first line holds three.
  const std::string vim =
      "\" Vim syntax file\n\" Language:\tSlate style sheets\n\" Last Change:\t2024 May 01\n\n"
      "if exists(\"b:current_syntax\")\n  finish\nendif\n\nruntime! syntax/css.vim\n"
      "let b:current_syntax = \"slate\"\n";
  struct Case {
    const char* what;
    std::string css, behind;
  };
  const Case cases[] = {
      {"a sheet under a quarter punctuation, then a type declaration", airy, dts},
      {"a sheet under a quarter punctuation, then a change log", airy, changelog},
      {"a sheet over a quarter punctuation, then a text opening with a line end", dense, readme},
      {"a sheet under a quarter punctuation, then a text opening with a line end", airy, readme},
      {"a sheet over a quarter punctuation, then a text opening with a long word", dense, changelog},
      {"a sheet over a quarter punctuation, then a licence opening with a long word", dense, licence},
      {"a sheet under a quarter punctuation, then a script opening with a quote", airy, vim},
  };
  for (const Case& c : cases) {
    const Laid laid = LayAtSectors({B(cut(c.css)), B(c.behind)});
    EXPECT_EQ(ScanLaid(laid), laid.expected) << c.what;
    for (const std::size_t past : {0, 6}) {
      const Laid cutBetween = LayAtSectors({B(between(c.css, past)), B(c.behind)});
      EXPECT_EQ(ScanLaid(cutBetween), cutBetween.expected)
          << c.what << ", cut between two rules " << past << " bytes behind a brace";
    }
  }
}

// A minified script whose first sector is no text start (a run of code of
// more than 128 characters without a break, few line ends), cut to four
// sectors inside the function that it opened there, and a one-line icon of
// its own behind it. The walk begins at the script's second sector, inside
// that function: it closes a brace it never saw open, and at the cut the
// brackets it counted are all closed. Which of those opened before it are
// still open is not known, and nothing behind the cut closes any: the icon
// comes back whole on its own, the script from its second sector to the cut.
TEST(TextScan, ATextBehindAScriptCutInsideWhatItsRefusedStartOpenedComesBackOnItsOwn) {
  std::string script =
      "(()=>{\"use strict\";var c=function(e,t){if(!Number.isSafeInteger(e)||e<=0)throw new "
      "TypeError(\"max must be positive\");var Ta=typeof performance==\"object\"&&performance&&typeof "
      "performance.now==\"function\"?performance:Date,Ub=new/Set/,Vc=typeof/process/==\"object\"&&!!"
      "process?process:{},Wd=(e,t,s,i)=>{typeof/Vc.emitWarning/==\"function\"?Vc.emitWarning(e,t,s,i):"
      "console.error(`[${s}]/${t}:/${e}`)};";
  while (script.size() < 600) script += "if (e.size) e.clear(); ";
  script += "return t.get(e)};";
  while (script.size() < 2048) {
    script += "var m" + std::to_string(script.size()) +
              " = function (e, t) { if (e.has(t)) return e.get(t); e.set(t, [t]); return t }; ";
  }
  script.resize(2048 - 2);
  script += "};";
  const std::string icon =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg height=\"16px\" viewBox=\"0 0 16 16\" "
      "width=\"16px\" xmlns=\"http://www.w3.org/2000/svg\">\n<path d=\"m 5 2 c 0.55 0 1 0.45 1 1 v 3 "
      "c 0 0.55 -0.45 1 -1 1 h -0.71 c 0.67 2.27 2.45 4.04 4.71 4.71 v -0.71 c 0 -0.55 0.45 -1 1 -1 "
      "h 3 c 0.55 0 1 0.45 1 1 v 3 c 0 0.55 -0.45 1 -1 1 h -2 c -5.52 0 -10 -4.48 -10 -10 v -2 c 0 "
      "-0.55 0.45 -1 1 -1 z\" fill=\"#2e3436\"/></svg>";
  Laid laid = LayAtSectors({B(script), B(icon)});
  laid.expected[0].start += 512;
  laid.expected[1].mime = "text/xml", laid.expected[1].extension = "XML";
  EXPECT_EQ(ScanLaid(laid), laid.expected);
}

namespace {

// Balanced minified code of exactly n bytes: whole statements, then
// semicolons.
std::string Statements(std::size_t n, std::uint32_t seed) {
  static const char* const kCode[] = {
      "var n=t.length,r=void 0;", "if(!e)throw new TypeError(r);",
      "e.prototype.toString=function(){return \"[\"+this.n+\"]\"};",
      "for(var i=0;i<n;i++)o[i]=e[i];", "t.exports={get:function(e){return o[e]}};",
      "Object.defineProperty(t,\"x\",{value:!0,get:function(){return r}});", "a.b=c.d||new Map;",
      "t.cssText=\".ace-tm .ace_gutter{background:#f0f0f0;color:#333}\";",
      "return typeof e==\"string\"?e:void 0;", "else if(e instanceof Error)return e;"};
  return Joined(n, seed, kCode, true);
}

// The style sheet that a minified theme holds as a string, as spaced as a
// theme's sheets are, n bytes: t.cssText=".x .y {a: b; c: d} ...";
std::string CssText(std::size_t n) {
  std::string css = "t.isDark=!1,t.cssText=\"";
  static const char* const kRules[] = {
      ".ace-tm .ace_gutter {background: #ebdbb2; color: #3c3836} ",
      ".ace-tm .ace_print-margin {width: 1px; background: #d5c4a1} ",
      ".ace-tm .ace_marker-layer .ace_selection {background: rgba(179, 101, 57, 0.75)} ",
      ".ace-tm .ace_keyword, .ace-tm .ace_meta {color: #9d0006} "};
  for (int i = 0; css.size() < n; ++i) css += kRules[i % 4];
  css.resize(n - 2);
  return css + "\";";
}

// A source map cut inside its mappings: its brace and the quote of its
// mappings open where it ends, at a sector's end.
std::string CutMap(std::size_t n) {
  std::string map = "{\n  \"version\": 3,\n  \"file\": \"index.js\",\n  \"sourceRoot\": \"\",\n"
                    "  \"sources\": [\n"
                    "    \"../src/index.ts\"\n  ],\n  \"names\": [],\n  \"mappings\": \"";
  static const char kVlq[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::uint32_t s = 7u; map.size() < n;) {
    s ^= s << 13, s ^= s >> 17, s ^= s << 5;
    map += s % 9 == 0 ? ';' : s % 5 == 0 ? ',' : kVlq[s % 64];
  }
  map.resize(n);
  return map;
}

}  // namespace

// Texts with one line of code or links through a sector, and lines behind
// the sector start that belong to the same file: a minified module followed
// on its line by its wrapper of 7 indented lines; a minified line whose
// template literal holds lines of a style sheet; a Markdown line of links
// and backticks from the first piece through the second sector; an extended
// INSERT of a dump that ends "),", at a sector start, the next table's
// CREATE TABLE behind it; a module whose string, open at the sector start,
// holds escaped quotes; prose whose first line fills the first sector and
// closes the parentheses of a list ("1) ... 2) ... 3)"); a fragment of a
// page that opens inside a tag's attribute, a style block, then a script
// line. Nothing tells a file of its own behind the sector: each comes back
// whole.
TEST(TextScan, LinesOfOneFileBehindALongLineComeBackWhole) {
  const std::string wrapper =
      "                (function() {\n"
      "                    ace.require([\"ace/theme/gruvbox_light_hard\"], function(m) {\n"
      "                        if (typeof module == \"object\" && typeof exports == \"object\" "
      "&& module) {\n"
      "                            module.exports = m;\n"
      "                        }\n"
      "                    });\n"
      "                })();\n"
      "            ";
  const std::string define =
      "ace.define(\"ace/theme/gruvbox\",[\"require\",\"exports\",\"module\"],function(e,t,n){";
  const std::string module = define + CssText(600) +
                             Statements(4076 - define.size() - 600 - 3, 3u) + "});" + wrapper;

  std::string literal = "/*! player 7.21.1 | Apache-2.0 */\n" + CssText(600) + Statements(300, 5u) +
                        "e.skin=`";
  for (int i = 0; literal.size() < 1100; ++i)
    literal += ".vjs-skin-" + std::to_string(i) + " .vjs-control, ";
  literal += ".vjs-skin-default";
  const std::string skin =
      " {\n  display: block;\n}\n.vjs-poster {\n  background-size: contain;\n}\n"
      ".vjs-hidden {\n  display: none !important;\n}\n";
  for (int i = 0; literal.size() < 1024 + 600; ++i) literal += skin;
  literal += "`;" + Statements(2000, 7u) + "\n";

  std::string markdown = Prose(477);
  std::string links = "See ";
  for (int i = 0; links.size() < 480; ++i)
    links += "[`sprite-" + std::to_string(i) + "`](https://example.org/guide/sprite-" +
             std::to_string(i) + ".md), ";
  for (int i = 0; links.size() < 594; ++i) links += i % 2 == 0 ? "and " : "the guides ";
  links.resize(594);
  links += "\n";
  ASSERT_EQ(links.find(')', 1024 - 477), std::string::npos);
  markdown += links + "\n## Use\n\nRun it.\n\nDone.\n";
  markdown.resize(1103, '\n');

  std::string dump =
      "-- Dump of the shop database\n--\n-- Table structure for table `t1`\n--\n\n"
      "CREATE TABLE `t1` (\n  `id` int NOT NULL,\n  `name` varchar(40) DEFAULT NULL,\n"
      "  PRIMARY KEY (`id`)\n) ENGINE=InnoDB;\n\nINSERT INTO `t1` VALUES ";
  for (int i = 1; dump.size() < 1024 - 40; ++i)
    dump += "(" + std::to_string(i) + ",'customer " + std::to_string(i) + "'),";
  dump += "(999,'" + std::string(1024 - dump.size() - 9, 'x') + "'),";
  ASSERT_EQ(dump.size(), 1024u);
  dump += "(1000,'last');\n\nDROP TABLE IF EXISTS `t2`;\nCREATE TABLE `t2` (\n"
          "  `id` int NOT NULL,\n  `label` varchar(40) DEFAULT NULL,\n  PRIMARY KEY (`id`)\n"
          ") ENGINE=InnoDB;\n\nINSERT INTO `t2` VALUES (1,'one'),(2,'two');\n";

  const std::string snippetsHead =
      "ace.define(\"ace/snippets/python\",[\"require\",\"exports\",\"module\"],"
      "function(e,t,n){\"use strict\";t.snippetText=\"snippet #!\\n\\t#!/usr/bin/env python\\n";
  std::string snippets = snippetsHead;
  static const char* const kSnippets[] = {
      "snippet imp\\n\\timport ${1:module}\\n",
      "snippet from\\n\\tfrom ${1:package} import ${2:module}\\n",
      "snippet pr\\n\\tprint(\\\"${1:text} and ${2:more}\\\")\\n",
      "snippet wh\\n\\twhile ${1:condition}:\\n\\t\\t${2:# write the code here}\\n",
      "# The snippets of a module open with a line of the form it takes, then the text\\n"};
  for (int i = 0; snippets.size() < 1024 - 60; ++i) snippets += kSnippets[i % 5];
  snippets += "snippet doc\\n\\t\\\"\\\"\\\" ${1:docstring} ";
  snippets.resize(1024, 'x');
  snippets += " \\\"\\\"\\\"\\n\";\nt.scope = \"python\";\n});\n"
              "(function() {\n    ace.require([\"ace/snippets/python\"], function(m) {\n"
              "        module.exports = m;\n    });\n})();\n";

  std::string list = "Before the first start the card must be prepared: 1) take it out of the "
                     "camera and put it in the reader, 2) copy what it holds to the disk, "
                     "then 3) format it in the camera, ";
  while (list.size() < 600) list += "and keep the copy somewhere safe and apart from the card, ";
  list += "\n" + Prose(874 - list.size() - 1);

  std::string page = "-trial\" content=\"width=device-width, initial-scale=1\">\n<style>\n"
                     "body { margin: 0; }\n.banner { color: #333; }\n</style>\n<script>";
  page += Statements(1024 - page.size(), 11u) + Statements(60, 13u) +
          "\n</script>\n</head>\n<body>\n</body>\n";

  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"a minified module and its wrapper", module},
      {"a minified line with a template literal of lines", literal},
      {"a Markdown line of links and backticks", markdown},
      {"an extended INSERT ending at a sector start, a CREATE TABLE behind", dump},
      {"a module whose string with escaped quotes is open at a sector start", snippets},
      {"prose whose first line fills the first sector with 1) 2) 3)", list},
      {"a page fragment opening inside a tag attribute", page},
  };
  for (const Case& c : cases) {
    const Laid laid = LayAtSectors({B(c.text)});
    EXPECT_EQ(ScanLaid(laid), laid.expected) << c.what;
  }
}

// A source map cut inside its mappings, and behind it a text of its own
// whose brackets do not balance: a Perl manual with a lone bracket in a
// pattern (C</$a[/>), Emacs Lisp with a character literal ?\(, an HTML page
// with a lone [, a manual with 6 ')' for 5 '('. The text behind ends at its
// file's end, its slack behind it, and never closed the map's brackets: both
// come back on their own.
TEST(TextScan, TextsWithUnbalancedBracketsBehindACutFileComeBackOnTheirOwn) {
  const std::string pod =
      "=head1 NAME\n\nperl5203delta - what is new for perl v5.20.3\n\n=head1 DESCRIPTION\n\n"
      "This document describes the differences between the 5.20.2 release and the 5.20.3\n"
      "release. A pattern such as C</$a[/> now warns once, where it warned twice.\n\n"
      "=head1 SEE ALSO\n\nThe F<Changes> file for an explanation of how to view exhaustive "
      "details on\nwhat changed.\n";
  const std::string elisp =
      ";;; paren.el --- tell parentheses apart  -*- lexical-binding: t -*-\n\n"
      "(defun paren-open-p (c)\n  \"Whether C opens a list.\"\n  (eq c ?\\())\n\n"
      "(provide 'paren)\n;;; paren.el ends here\n";
  const std::string html =
      "<html>\n<head>\n<title>Class template ring</title>\n</head>\n<body>\n"
      "<h2>Synopsis</h2>\n<pre>\n  template &lt;class T&gt;\n  class ring [\n</pre>\n"
      "<p>The ring buffer keeps the last <i>n</i> values pushed into it, the oldest first.</p>\n"
      "<p>See the reference for the members.</p>\n</body>\n</html>\n";
  const std::string items =
      "=head1 OPTIONS\n\nThe steps are a) read the card, b) copy it (the whole of it), "
      "c) check the copy (by its sums),\nd) keep it (apart), e) format the card (in the camera) "
      "and f) use it again (at once).\n\n=cut\n";
  ASSERT_EQ(std::count(items.begin(), items.end(), ')'), 11);
  const struct {
    const char* what;
    std::string text;
  } cases[] = {{"a manual with C</$a[/>", pod},
               {"Emacs Lisp with ?\\(", elisp},
               {"an HTML page with a lone [", html},
               {"a manual with 6 ')' for 5 '('", items}};
  for (const auto& c : cases) {
    const Laid laid = LayAtSectors({B(CutMap(2560)), B(c.text)});
    EXPECT_EQ(ScanLaid(laid), laid.expected) << c.what;
  }
}

// Tables of numbers as lines and separators, without a header: integers 6 a
// line between commas, and the same between tabs. Their first pieces hold
// fewer than 12 different characters (digits and a separator), as patterns
// of samples do, but every line holds as many separators: each comes back
// whole.
TEST(TextScan, TablesOfNumbersWithoutAHeaderComeBack) {
  const auto table = [](char separator, std::size_t n) {
    std::string text;
    std::uint32_t s = 5u;
    while (text.size() < n) {
      for (int c = 0; c < 6; ++c) {
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        text += std::to_string(s % 100000);
        text += c < 5 ? separator : '\n';
      }
    }
    return text;
  };
  for (const char separator : {',', '\t'}) {
    const Laid laid = LayAtSectors({B(table(separator, 3952))});
    EXPECT_EQ(ScanLaid(laid), laid.expected) << "separator " << static_cast<int>(separator);
  }
}
