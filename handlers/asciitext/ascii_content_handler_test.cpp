// The older text handler on texts built in code: the window statistics of
// CTextState, the lead-in and sample tests, where a text ends, and its kind.
#include <gtest/gtest.h>

#include <string>

#include "ascii_content_handler.h"
#include "tests/support/handler_checks.h"
#include "tests/support/memory_stream.h"
#include "text_state.h"

namespace {

using zvtest::Bytes;
using zvtest::SearchAnswer;

// Sentences of printable ASCII with line ends, n bytes.
Bytes Prose(std::size_t n) {
  const std::string line = "The quick brown fox jumps over the lazy dog, then rests.\r\n";
  std::string out;
  while (out.size() < n) out += line;
  out.resize(n);
  return Bytes(out.begin(), out.end());
}

Bytes With(Bytes bytes, std::initializer_list<std::size_t> at, std::uint8_t value) {
  for (std::size_t i : at) bytes[i] = value;
  return bytes;
}

SearchAnswer Whole(std::int64_t end) { return {true, true, 0, end}; }

CTextState StateOf(int window, const std::string& classes) {
  // 'v' adds a valid character, 'x' an invalid one.
  CTextState state(window);
  for (char c : classes) state.AddChar(c == 'v' ? 'a' : 0x80);
  return state;
}

TEST(TextState, CountsRunsWithinTheWindow) {
  struct Case {
    const char* what;
    int window;
    std::string classes;
    int totalValid, longestValid, longestInvalid, initialRun, leadOut3;
  };
  const std::string v50(50, 'v'), x20(20, 'x'), v10(10, 'v'), x3(3, 'x');
  const Case cases[] = {
      {"empty", 128, "", 0, 0, 0, 0, 0},
      {"one invalid", 128, "x", 0, 0, 1, 0, 1},
      {"runs in a wide window", 128, v50 + x20 + v10 + x3, 60, 50, 20, 50, 50},
      // The window of 32 holds the last 32 characters (from index 51): 19 of
      // the 20 invalid ones, 10 valid, 3 invalid; the first valid run has
      // left it.
      {"runs cut by the window", 32, v50 + x20 + v10 + x3, 10, 10, 19, 50, 51},
      {"text opening with invalid bytes", 32, "xx" + std::string(100, 'v'), 32, 32, 0, 0, 102},
      {"all valid", 64, std::string(200, 'v'), 64, 64, 0, 200, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CTextState s = StateOf(c.window, c.classes);
    EXPECT_EQ(s.Count(), static_cast<int>(c.classes.size()));
    EXPECT_EQ(s.TotalValid(), c.totalValid);
    EXPECT_EQ(s.LongestValid(), c.longestValid);
    EXPECT_EQ(s.LongestInvalid(), c.longestInvalid);
    EXPECT_EQ(s.InitialRun(), c.initialRun);
    EXPECT_EQ(s.LeadOut(3), c.leadOut3);
  }
}

TEST(TextState, ClassifiesTabsLineEndsAndSevenBitCharactersAsValid) {
  for (int b = 0; b < 256; ++b) {
    const bool expected = b == 9 || b == 10 || b == 13 || (b >= 0x20 && b <= 0x7F);
    EXPECT_EQ(CTextState::IsValid(static_cast<std::uint8_t>(b)), expected) << b;
  }
}

class AsciiText : public testing::Test {
 protected:
  CASCIIContentHandler handler{nullptr};
};

TEST_F(AsciiText, LeadInAndWhereATextEnds) {
  const Bytes zeros(2048, 0);
  const Bytes sixInvalid = With(Prose(2000), {70, 80, 90, 100, 110, 120}, 0x01);
  const Bytes sevenInvalid = With(sixInvalid, {125}, 0x01);
  struct Case {
    const char* what;
    Bytes file;
    Bytes after;
    SearchAnswer answer;
  };
  const Case cases[] = {
      {"128 printable characters", Prose(128), zeros, Whole(128)},
      {"six invalid bytes after the first 64", sixInvalid, zeros, Whole(2000)},
      {"seven invalid bytes: 121 valid", sevenInvalid, zeros, {}},
      {"an invalid first byte", With(Prose(2000), {0}, 0x80), zeros, {}},
      {"8 high bytes in a row", With(Prose(2000), {90, 91, 92, 93, 94, 95, 96, 97}, 0xC3), zeros,
       {}},
      {"tabs", With(Prose(2000), {5, 50, 100, 700, 1500}, '\t'), zeros, Whole(2000)},
      {"2000 characters before zeros", Prose(2000), zeros, Whole(2000)},
      {"a single invalid byte inside", With(Prose(2000), {1000}, 0xFF), zeros, Whole(2000)},
      {"15 invalid bytes inside", With(Prose(2000), {1000, 1001, 1002, 1003, 1004, 1005, 1006,
                                                     1007, 1008, 1009, 1010, 1011, 1012, 1013,
                                                     1014},
                                       0x01),
       zeros, Whole(2000)},
      {"to the stream end", Prose(3000), {}, Whole(3000)},
      {"stream end while the window fills", Prose(300), {}, Whole(300)},
      {"a lead-in cut by the stream end", Prose(127), {}, {}},
      {"512 zeros", Bytes(512, 0), {}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zvtest::ShiftedFindStart(handler, c.file, c.after), c.answer) << c.what;
}

TEST_F(AsciiText, EndsAtTheOldestLongInvalidRunOfTheLastWindow) {
  // A run of 16 invalid bytes does not stop the sample loop by itself; the
  // text ends there once the window has fewer than 460 valid characters.
  Bytes file = Prose(1000);
  const Bytes gap(16, 0x01);
  file.insert(file.end(), gap.begin(), gap.end());
  const Bytes tail = Prose(30);
  file.insert(file.end(), tail.begin(), tail.end());
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, file, Bytes(2048, 0)), Whole(1000));
}

TEST_F(AsciiText, PropertiesSetTheTests) {
  // Ten valid characters, then a stray byte; another one near the end.
  const Bytes strays = With(Prose(2000), {10, 1990}, 0x80);
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, strays, Bytes(1024, 0)), SearchAnswer{});
  ASSERT_TRUE(handler.SetIntProp("LeadInInitialSeqValidChars", 8));
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, strays, Bytes(1024, 0)), Whole(2000));
  // The oldest invalid run of the last window now ends the text: the first
  // stray byte has left that window, the second has not.
  ASSERT_TRUE(handler.SetIntProp("LeadOutSeqInvalidChars", 1));
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, strays, Bytes(1024, 0)), Whole(1990));
}

TEST_F(AsciiText, KindFromTheFirst299Bytes) {
  const auto textOf = [](const std::string& head) {
    Bytes b(head.begin(), head.end());
    const Bytes rest = Prose(400);
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
  };
  struct Case {
    const char* what;
    Bytes file;
    const char* mime;
  };
  Bytes late = Prose(300);
  const std::string tag = "<html>";
  late.insert(late.end(), tag.begin(), tag.end());
  Bytes afterNul = textOf("Some words");
  afterNul[3] = 0;
  const std::string html = "<hTmL><body>";
  afterNul.insert(afterNul.begin() + 5, html.begin(), html.end());
  const Case cases[] = {
      {"an HTML tag", textOf("<!DOCTYPE html>\n<HTML><head>"), "text/html"},
      {"an HTML tag in lower case", textOf("<html><body>"), "text/html"},
      {"an XML declaration", textOf("<?xml version=\"1.0\"?>\n<doc>"), "text/xml"},
      {"plain text", Prose(400), "text/plain"},
      {"the tag behind the first 299 bytes", late, "text/plain"},
      {"the tag behind a NUL", afterNul, "text/plain"},
      {"fewer than 299 bytes", Bytes{'<', 'h', 't', 'm', 'l', '>'}, "text/plain"},
  };
  for (const Case& c : cases) {
    zvtest::MemoryStream stream(c.file.data(), c.file.size());
    char mime[1024] = {};
    EXPECT_TRUE(handler.GetMimeType(&stream, mime));
    EXPECT_STREQ(mime, c.mime) << c.what;
  }
}

TEST_F(AsciiText, FindsNoEndOrMissingStartOnItsOwn) {
  const Bytes file = Prose(2000);
  zvtest::MemoryStream stream(file.data(), file.size());
  std::int64_t at = -7;
  EXPECT_FALSE(handler.FindEnd(&stream, 512, &at));
  EXPECT_FALSE(handler.FindMissingStart(&stream, 512, &at));
  EXPECT_EQ(at, -7);
}

TEST_F(AsciiText, WalkEndsWithinBoundedReads) {
  // A long text is read through the buffer, not byte by byte from the stream.
  const zvtest::ReadCounts counts =
      zvtest::CountSearchReads(handler, Prose(1 << 20), (1 << 20) + 4096);
  EXPECT_LE(counts.findStart, (1 << 20) / (64 * 1024) + 4);
}

}  // namespace
