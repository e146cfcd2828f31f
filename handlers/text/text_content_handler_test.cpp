// The text handler on texts built in code: the repetition test, the lead-in,
// the encoding, where a text ends, its kind, and the size limits.
#include <gtest/gtest.h>

#include <string>

#include "core/zorvanta.h"
#include "tests/support/handler_checks.h"
#include "tests/support/memory_data_source.h"
#include "tests/support/memory_stream.h"
#include "tests/support/recording_event_handler.h"
#include "text_content_handler.h"

namespace {

using zvtest::Bytes;
using zvtest::SearchAnswer;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Sentences of printable ASCII with line ends, n bytes.
std::string Prose(std::size_t n) {
  const std::string line = "The quick brown fox jumps over the lazy dog, then rests.\r\n";
  std::string out;
  while (out.size() < n) out += line;
  out.resize(n);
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
      {"odd-length UTF-16", [] {
         Bytes b = Utf16(Prose(900), true);
         b.pop_back();
         return b;
       }(),
       zeros, Whole(2 + 1800)},
      {"31 characters before zeros", B(Prose(31)), zeros, {}},
      {"a tab early", B("Some words\tand more words after the tab, many of them."), zeros, {}},
      {"512 zeros", Bytes(512, 0), {}, {}},
      {"512 x FF", Bytes(512, 0xFF), {}, {}},
      {"17 equal letters", B(std::string(17, 'a') + Prose(800)), zeros, {}},
      {"16 equal letters", B(std::string(16, 'a') + Prose(800)), zeros, Whole(816)},
      {"spaces", B(std::string(512, ' ') + Prose(100)), zeros, Whole(612)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zvtest::ShiftedFindStart(handler, c.file, c.after), c.answer) << c.what;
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
  };
  const Case cases[] = {
      {"<!doctype html>\n<html><body>", "text/html"},
      {"<?xml version=\"1.0\"?>\n<root/>", "text/xml"},
      {"%!PS-Adobe-3.0\n%%Creator: Adobe Illustrator(R) 8.0\n", "application/x-adobeillustrator"},
      {"%!PS-Adobe-3.0\n%%Title: page\n", "application/postscript"},
      {"%!ps-adobe-3.0\n%%title: page\n", "application/postscript"},
      {"Dear reader,\n", "text/plain"},
  };
  for (const Case& c : cases) {
    zvtest::MemoryStream file(B(c.head + Prose(400)));
    char mime[1024] = {};
    ASSERT_TRUE(handler.GetMimeType(&file, mime));
    EXPECT_STREQ(mime, c.mime) << c.head;
  }
  zvtest::MemoryStream utf16(Utf16(Prose(400), true));
  char mime[1024] = {};
  handler.GetMimeType(&utf16, mime);
  EXPECT_STREQ(mime, "text/plain");
  zvtest::MemoryStream small(B("<html>"));
  handler.GetMimeType(&small, mime);
  EXPECT_STREQ(mime, "text/plain");
  char ext[1024] = {};
  EXPECT_FALSE(handler.GetExtension("application/postscript", ext));
}

TEST_F(Text, ATextLongerThanMaxSizeIsNotReported) {
  ASSERT_TRUE(handler.SetIntProp("MaxSize", 1024));
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, B(Prose(1100 * 1024)), Bytes(1024, 0)),
            SearchAnswer{});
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

TEST(TextScan, ALongTextIsReadInProportionToTheMedium) {
  ZV::CZorvanta engine;
  zvtest::RecordingEventHandler events;
  engine.SetEventHandler(&events);
  CASCIIContentHandler handler(&engine);
  ASSERT_TRUE(handler.SetIntProp("MaxSize", 1024));
  constexpr std::int64_t kBs = 512, kBlocks = 12 * 2048;  // 6 MiB
  const std::string text = Prose(4 * 1024 * 1024 + 100);
  const std::int64_t at = 512 * kBs;
  zvtest::MemoryDataSource medium(&engine, "card", kBs, kBlocks);
  medium.Put(at, text);
  ASSERT_TRUE(engine.Scan(&medium));
  std::int64_t blocksRead = 0;
  for (const auto& [first, count] : medium.reads) blocksRead += count;
  EXPECT_LE(blocksRead, 4 * kBlocks);
  // What comes back is the text's last part, within "MaxSize" of its end.
  ASSERT_EQ(events.recoveredBytes.size(), 1u);
  const std::string& last = events.recoveredBytes[0];
  EXPECT_LE(last.size(), 1024u * 1024);
  EXPECT_EQ(last, text.substr(text.size() - last.size()));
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
