// The MIDI handler on files built in code: the header chunk opens a file,
// the announced track chunks give its end.
#include <gtest/gtest.h>

#include <string>

#include "core/zorvanta.h"
#include "midi_content_handler.h"
#include "tests/support/handler_checks.h"

namespace {

using zvtest::Bytes;

// "MThd", length 6, format 1, the track count, division 480; then one "MTrk"
// chunk of each given length (its bytes a running pattern).
Bytes BuildMidi(std::uint32_t trackCount, const std::vector<std::uint32_t>& tracks,
           const std::string& tag = "MTrk") {
  Bytes b;
  zvtest::Append(b, "MThd");
  zvtest::AppendU32BE(b, 6);
  zvtest::AppendU16BE(b, 1);
  zvtest::AppendU16BE(b, trackCount);
  zvtest::AppendU16BE(b, 0x01E0);
  for (std::uint32_t length : tracks) {
    zvtest::Append(b, tag);
    zvtest::AppendU32BE(b, length);
    for (std::uint32_t i = 0; i < length; ++i) b.push_back(static_cast<std::uint8_t>(0x90 + i % 7));
  }
  return b;
}

class Midi : public testing::Test {
 protected:
  CMIDIContentHandler handler{nullptr};
};

TEST_F(Midi, TheHeaderChunkOpensAFile) {
  const zvtest::SearchAnswer a = zvtest::ShiftedFindStart(handler, BuildMidi(2, {20, 30}));
  EXPECT_EQ(a, (zvtest::SearchAnswer{true, true, 0, -1}));
  for (const char* other : {"MThx", "mthd", "MTh"}) {
    Bytes b;
    zvtest::Append(b, other);
    EXPECT_EQ(zvtest::ShiftedFindStart(handler, b), zvtest::SearchAnswer{}) << other;
  }
}

TEST_F(Midi, TheTracksGiveTheEnd) {
  struct Case {
    const char* what;
    Bytes file;
    Bytes after;
    zvtest::SearchAnswer answer;
  };
  Bytes longHeader = BuildMidi(1, {});
  longHeader[7] = 8;  // a header chunk of 8 bytes: its two extra bytes stand where "MTrk" should
  longHeader.insert(longHeader.end(), {0, 0});
  zvtest::Append(longHeader, "MTrk");
  zvtest::AppendU32BE(longHeader, 0);
  const Case cases[] = {
      {"two tracks", BuildMidi(2, {20, 30}), Bytes(100, 0x55), {true, false, -1, 80}},
      {"no tracks", BuildMidi(0, {}), Bytes(100, 0x55), {true, false, -1, 14}},
      {"another chunk first", BuildMidi(1, {10}, "MTrx"), {}, {false, false, -1, -1}},
      {"a longer header chunk", longHeader, {}, {false, false, -1, -1}},
      {"fewer tracks than announced", BuildMidi(3, {20, 30}), {}, {false, false, -1, -1}},
      {"a last track past the window", BuildMidi(1, {5000}), {}, {true, false, -1, 14 + 8 + 5000}},
  };
  for (const Case& c : cases) {
    Bytes file = c.file;
    if (std::string(c.what) == "a last track past the window") file.resize(2000);
    zvtest::SearchAnswer expected = c.answer;
    if (std::string(c.what) == "a last track past the window") expected.end = 2000;
    EXPECT_EQ(zvtest::ShiftedFindEnd(handler, file, c.after), expected) << c.what;
  }
}

// A window that ends inside the 14-byte header chunk holds no file, even
// when the track count it reads asks for no track.
TEST_F(Midi, AWindowInsideTheHeaderHoldsNoFile) {
  const Bytes header = BuildMidi(0, {});
  ASSERT_EQ(header.size(), 14u);
  for (std::size_t cut : {12u, 13u}) {
    Bytes file = header;
    file.resize(cut);
    EXPECT_EQ(zvtest::ShiftedFindEnd(handler, file), zvtest::SearchAnswer{}) << cut;
  }
  EXPECT_EQ(zvtest::ShiftedFindEnd(handler, header).end, 14);
}

TEST_F(Midi, SizeLimitsBoundTheFile) {
  ASSERT_TRUE(handler.SetIntProp("MinSize", 1));
  const Bytes small = BuildMidi(1, {900 - 22});
  EXPECT_EQ(small.size(), 900u);
  EXPECT_FALSE(zvtest::ShiftedFindEnd(handler, small).result);
  ASSERT_TRUE(handler.SetIntProp("MinSize", 0));
  EXPECT_EQ(zvtest::ShiftedFindEnd(handler, small).end, 900);
}

TEST_F(Midi, DamagedLengthsEndTheWalkQuickly) {
  // Zero, huge and all-ones lengths, and a count of 65535 tracks of length 0.
  for (std::uint32_t length : {0u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    Bytes file = BuildMidi(65535, {});
    for (int i = 0; i < 2; ++i) {  // two track heads, without the bytes they claim
      zvtest::Append(file, "MTrk");
      zvtest::AppendU32BE(file, length);
    }
    const zvtest::ReadCounts reads = zvtest::CountSearchReads(handler, file, 1 << 20);
    EXPECT_LE(reads.findEnd, 40) << length;
    EXPECT_LE(reads.findStart, 1);
  }
}

TEST(MidiScan, FilesComeBackBetweenOtherData) {
  ZV::CZorvanta engine;
  CMIDIContentHandler handler(&engine);
  const Bytes a = BuildMidi(2, {20, 30});
  const Bytes b = BuildMidi(1, {3000});
  const auto files = zvtest::ScanFixtures(engine, {{1024, a}, {8192, b}}, 64);
  EXPECT_EQ(files, (std::vector<zvtest::Delivered>{{1024, 1024 + 80, "audio/mid", "MID"},
                                                   {8192, 8192 + 3022, "audio/mid", "MID"}}));
}

// Blocks of 4 bytes: a header whose track count asks for no track, cut 12
// bytes in by the next file's start, ends no earlier than its 14 bytes.
TEST(MidiScan, AHeaderCutByTheNextFileIsNotEndedInsideIt) {
  ZV::CZorvanta engine;
  CMIDIContentHandler handler(&engine);
  Bytes cut = BuildMidi(0, {});
  cut.resize(12);
  const Bytes next = BuildMidi(1, {20});
  const auto files = zvtest::ScanFixtures(engine, {{4, cut}, {16, next}}, 32, 4);
  EXPECT_EQ(files, (std::vector<zvtest::Delivered>{{4, 4 + 14, "audio/mid", "MID"},
                                                   {16, 16 + 42, "audio/mid", "MID"}}));
}

}  // namespace
