// The MP3 handler inside the engine's scan: streams between other data come
// back whole, and a stream longer than "MaxSize" costs reads in proportion
// to the medium, not to its square.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <vector>

#include "core/zorvanta.h"
#include "mp3_content_handler.h"
#include "mp3_fixture.h"
#include "tests/support/memory_data_source.h"
#include "tests/support/recording_event_handler.h"

namespace {

using mp3test::Bytes;
using mp3test::Concat;
using mp3test::Frames;

TEST(Mp3Scan, StreamsComeBackBetweenOtherData) {
  ZV::CZorvanta engine;
  CMP3ContentHandler handler(&engine);
  const Bytes a = Concat({Frames(30), mp3test::Id3v1()});
  const Bytes b = Concat({mp3test::Id3v2(0, 0, 2, 1), Frames(12)});
  const Bytes c = Frames(40, {.version = 2, .rateIndex = 8});
  const auto files =
      zvtest::ScanFixtures(engine, {{1024, a}, {40960, b}, {81920 + 512, c}}, 256);
  const std::int64_t ea = 1024 + 30 * 417 + 128, eb = 40960 + 267 + 12 * 417,
                     ec = 81920 + 512 + 40 * 208;
  EXPECT_EQ(files, (std::vector<zvtest::Delivered>{{1024, ea, "audio/mp3", "MP3"},
                                                   {40960, eb, "audio/mp3", "MP3"},
                                                   {81920 + 512, ec, "audio/mp3", "MP3"}}));
}

// Nothing of a file follows its ID3v1 tag, even where the tag's last byte
// (genre 255) and the bytes behind it read as a frame header: FF E3 5B 20 is
// an MPEG-2.5 layer III frame of 360 bytes; nor where its comment holds a
// frame header.
TEST(Mp3Scan, AnId3v1TagEndsTheFile) {
  Bytes tag = mp3test::Id3v1();
  tag.back() = 0xFF;
  // A comment (bytes 97..126 of the tag) holding a frame header.
  Bytes commented = mp3test::Id3v1();
  const Bytes header = mp3test::Header({});
  std::copy(header.begin(), header.end(), commented.begin() + 97);
  const Bytes behind = Concat({Bytes{0xE3, 0x5B, 0x20, 0x40}, Bytes(400, 0x55)});
  struct Case {
    const char* what;
    Bytes file;
  };
  const Case cases[] = {
      {"the tag right behind the last frame", Concat({Frames(30), tag})},
      {"a header in the comment, a few bytes behind the last frame",
       Concat({Frames(30), Bytes(5, 0x11), commented})},
  };
  for (const Case& c : cases) {
    ZV::CZorvanta engine;
    CMP3ContentHandler handler(&engine);
    const auto files = zvtest::ScanFixtures(engine, {{1024, Concat({c.file, behind})}}, 64);
    const std::int64_t end = 1024 + static_cast<std::int64_t>(c.file.size());
    EXPECT_EQ(files, (std::vector<zvtest::Delivered>{{1024, end, "audio/mp3", "MP3"}})) << c.what;
  }
}

// Machine code as executables and shared libraries hold it: a call to an
// earlier function ends in the displacement's FF FF, and the next
// instruction's first bytes (48 8D, 85 C0, 5B 5D ...) complete an MPEG-1
// layer I frame header of 104 to 256 bytes. Where such call sites follow
// each other within the frame search's reach they chain for 20 frames and
// more: their sample rates, emphases and channel counts change from one
// "frame" to the next, as in no stream, and where one kind repeats, other
// code lies between nearly every two of them. Such chains gave 787 MP3
// outputs from 64 executables and libraries on a medium of real files.
using Opening = std::array<std::uint8_t, 2>;
Bytes CallSites(std::uint32_t seed, int sites, const std::vector<Opening>& openings) {
  mp3test::Random next(seed);
  Bytes code;
  for (int i = 0; i < sites; ++i) {
    const Opening& o = openings[next(static_cast<std::uint32_t>(openings.size()))];
    const Bytes header = {0xFF, 0xFF, o[0], o[1]};
    const int length = mp3::FrameLength(header.data(), 1, 1 << 20);
    code.insert(code.end(), header.begin(), header.end());
    // Other instructions up to the next call site: no FF among them.
    const int filler = length - 4 + static_cast<int>(next(100));
    for (int k = 0; k < filler; ++k) code.push_back(static_cast<std::uint8_t>(next(255)));
  }
  return code;
}

TEST(Mp3Scan, MachineCodeGivesNoStream) {
  const std::vector<Opening> kinds = {{0x48, 0x8D}, {0x48, 0x83}, {0x48, 0x89}, {0x85, 0xC0},
                                      {0x5B, 0x5D}, {0x31, 0xC0}, {0x66, 0x90}, {0x49, 0x89}};
  const std::vector<Opening> oneKind = {{0x48, 0x8D}};
  for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    ZV::CZorvanta engine;
    CMP3ContentHandler handler(&engine);
    const Bytes code = CallSites(seed, 400, seed % 2 == 1 ? kinds : oneKind);
    const Bytes stream = Frames(30);
    const std::int64_t streamAt = 1024 + (static_cast<std::int64_t>(code.size()) / 512 + 2) * 512;
    const auto files = zvtest::ScanFixtures(engine, {{1024, code}, {streamAt, stream}}, 512);
    // The stream behind the code comes back; the code gives nothing.
    EXPECT_EQ(files, (std::vector<zvtest::Delivered>{
                         {streamAt, streamAt + 30 * 417, "audio/mp3", "MP3"}}))
        << "seed " << seed;
  }
}

// A frame's first bytes with the encoder's stream information (lame and
// ffmpeg write "Info" or "Xing" behind the side information of a stream's
// first frame): an MPEG-1 stereo frame without CRC holds it at byte 36.
Bytes InfoFrame(const mp3test::FrameSpec& f) {
  Bytes frame = Frames(1, f);
  const char kInfo[] = "Info";
  std::copy(kInfo, kInfo + 4, frame.begin() + 36);
  return frame;
}

// MP3s written one behind the other, each from a sector start, come back
// apart: the next file begins where a frame at a sector start lies behind
// other bytes (the slack of the sector before), where an ID3v2 tag opens a
// sector, or where a frame at a sector start carries the encoder's stream
// information. A stream whose frames fall at sector starts goes on.
TEST(Mp3Scan, StreamsBackToBackComeBackApart) {
  const mp3test::FrameSpec k48 = {.sampleIndex = 1};  // 384-byte frames, 4 in 3 sectors
  const Bytes slack(42, 0x11);
  const Bytes a22 = Frames(22);  // 9174 bytes: 42 short of a sector's end
  struct Case {
    const char* what;
    std::vector<Bytes> files;  // each from a sector start, the first at 1024
    std::vector<Bytes> between;
  };
  const Case cases[] = {
      {"a frame at a sector start behind slack", {a22, Frames(30)}, {slack}},
      {"an ID3v2 tag at a sector start",
       {a22, Concat({mp3test::Id3v2(0, 0, 0, 20), Frames(12)})},
       {slack}},
      {"an Info frame at a sector start right behind the last frame",
       {Frames(32, k48), Concat({InfoFrame(k48), Frames(29, k48)})},
       {Bytes{}}},
      {"frames that fall at sector starts", {Frames(40, k48)}, {}},
  };
  for (const Case& c : cases) {
    ZV::CZorvanta engine;
    CMP3ContentHandler handler(&engine);
    Bytes medium;
    std::vector<zvtest::Delivered> expected;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      const std::int64_t at = 1024 + static_cast<std::int64_t>(medium.size());
      const std::int64_t end = at + static_cast<std::int64_t>(c.files[i].size());
      expected.push_back({at, end, "audio/mp3", "MP3"});
      medium = Concat({medium, c.files[i]});
      if (i < c.between.size()) medium = Concat({medium, c.between[i]});
      ASSERT_TRUE(i + 1 == c.files.size() || medium.size() % 512 == 0) << c.what;
    }
    EXPECT_EQ(zvtest::ScanFixtures(engine, {{1024, medium}}, 128), expected) << c.what;
  }
}

// A stream cut by the medium's end in its last frame is saved up to there
// and told cut; one whose last frame ends with the medium is whole.
TEST(Mp3Scan, AStreamCutByTheMediumsEndIsToldCut) {
  const Bytes thirty = Frames(30);
  struct Case {
    const char* what;
    Bytes file;
    std::size_t kept;  // bytes of it on the medium, up to its end
    bool cut;
  };
  const Case cases[] = {
      {"the last frame 222 bytes short", thirty, 24 * 512, true},
      {"the last frame ending with the medium", Frames(32, {.sampleIndex = 1}), 24 * 512, false},
  };
  for (const Case& c : cases) {
    ZV::CZorvanta engine;
    CMP3ContentHandler handler(&engine);
    constexpr std::int64_t kBlocks = 64;
    const std::int64_t at = kBlocks * 512 - static_cast<std::int64_t>(c.kept);
    ASSERT_LE(c.kept, c.file.size()) << c.what;
    std::vector<bool> cut;
    const auto files = zvtest::ScanFixtures(
        engine, {{at, zvtest::Truncated(c.file, c.kept)}}, kBlocks, 512, &cut);
    EXPECT_EQ(files, (std::vector<zvtest::Delivered>{{at, kBlocks * 512, "audio/mp3", "MP3"}}))
        << c.what;
    EXPECT_EQ(cut, std::vector<bool>{c.cut}) << c.what;
  }
}

TEST(Mp3Scan, AStreamLongerThanMaxSizeIsReadInProportionToTheMedium) {
  ZV::CZorvanta engine;
  zvtest::RecordingEventHandler events;
  engine.SetEventHandler(&events);
  CMP3ContentHandler handler(&engine);
  ASSERT_TRUE(handler.SetIntProp("MaxSize", 2048));
  constexpr std::int64_t kBs = 512, kBlocks = 24 * 2048;  // 12 MiB
  const std::int64_t at = 1024 * kBs;
  const Bytes stream = Frames(9 * 1024 * 1024 / 417);  // about 9 MiB
  const std::int64_t streamEnd = at + static_cast<std::int64_t>(stream.size());
  {
    zvtest::MemoryDataSource medium(&engine, "card", kBs, kBlocks);
    medium.Put(at, stream);
    ASSERT_TRUE(engine.Scan(&medium));
    std::int64_t blocksRead = 0;
    for (const auto& [first, count] : medium.reads) blocksRead += count;
    EXPECT_LE(blocksRead, 3 * kBlocks) << "blocks read for a medium of " << kBlocks;
  }
  // What is left of the stream is its last part, within "MaxSize" of its end.
  ASSERT_EQ(events.Of("FileRecovered").size(), 1u);
  ASSERT_EQ(events.recoveredBytes.size(), 1u);
  const std::string& last = events.recoveredBytes[0];
  EXPECT_LE(static_cast<std::int64_t>(last.size()), 2048 * 1024);
  EXPECT_GT(static_cast<std::int64_t>(last.size()), 2048 * 1024 - 1024);
  const std::int64_t lastStart = streamEnd - static_cast<std::int64_t>(last.size());
  EXPECT_EQ(last, std::string(stream.begin() + (lastStart - at), stream.end()));
  EXPECT_EQ(lastStart % kBs, 0);
}

}  // namespace
