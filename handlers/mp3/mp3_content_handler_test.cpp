// The MP3 handler on streams built in code: the frame chain, the tags before
// and behind it, the frame tests and lengths, and the size limits.
#include <gtest/gtest.h>

#include <cstring>

#include "mp3_content_handler.h"
#include "mp3_fixture.h"
#include "plugin/stream_cursor.h"
#include "tests/support/memory_stream.h"

namespace {

using mp3test::Bytes;
using mp3test::Concat;
using mp3test::FrameSpec;
using mp3test::Frames;
using mp3test::Id3v1;
using mp3test::Id3v2;
using zvtest::SearchAnswer;

// Bytes that never hold a frame header.
const Bytes kAfter(600, 0x00);

SearchAnswer Whole(std::int64_t end) { return {true, true, 0, end}; }

// The frame search of the original design: one seek and one byte per offset,
// a frame test at every 0xFF. It must find the same frames as the handler's
// search of one buffer.
std::int64_t ByteByByteEnd(CDataStream* s, int space, int minLength, int maxLength) {
  const auto next = [&](std::int64_t b) -> std::int64_t {
    for (std::int64_t i = 0; i < space; ++i) {
      std::uint8_t byte = 0;
      s->SetPosition(b + i);
      if (s->GetPosition() != b + i || s->Read(1, &byte) != 1) return -1;
      if (byte != 0xFF) continue;
      std::uint8_t header[4];
      s->SetPosition(b + i);
      if (s->Read(4, header) != 4) return -1;
      const int length = mp3::FrameLength(header, minLength, maxLength);
      if (length > 0) return std::min(b + i + length, s->GetSize());
    }
    return -1;
  };
  std::uint8_t head[10];
  s->SetPosition(0);
  if (s->Read(10, head) != 10) return -1;
  std::int64_t at = 0;
  int frames = 20;
  if (std::memcmp(head, "ID3", 3) == 0) {
    at = 10 + (std::int64_t{head[6]} << 21 | std::int64_t{head[7]} << 14 |
               std::int64_t{head[8]} << 7 | head[9]);
    frames = 10;
  }
  for (int i = 0; i < frames; ++i)
    if ((at = next(at)) < 0) return -1;
  for (std::int64_t e = next(at); e >= 0; e = next(at)) at = e;
  return at;
}

class Mp3 : public testing::Test {
 protected:
  CMP3ContentHandler handler{nullptr};
};

TEST_F(Mp3, FrameChainsAndTheirTags) {
  const Bytes frames = Frames(30);
  ASSERT_EQ(frames.size(), 30u * 417);
  Bytes lyrics;
  zvtest::Append(lyrics, "LYRICSBEGIN");
  lyrics.resize(300, 'x');
  zvtest::Append(lyrics, "000300LYRICS200");
  Bytes farLyrics;
  zvtest::Append(farLyrics, "LYRICSBEGIN");
  farLyrics.resize(4200, 'x');
  zvtest::Append(farLyrics, "LYRICSEND");
  const Bytes mpeg2 = Frames(30, {.version = 2, .rateIndex = 8, .sampleIndex = 0});
  const Bytes layerI = Frames(30, {.layer = 3, .rateIndex = 4, .padding = 1});
  const Bytes layerII = Frames(30, {.layer = 2, .rateIndex = 8, .padding = 1});
  ASSERT_EQ(mpeg2.size(), 30u * 208);
  ASSERT_EQ(layerI.size(), 30u * 4 * (12 * 128000 / 44100 + 1));
  ASSERT_EQ(layerII.size(), 30u * (144 * 128000 / 44100 + 1));
  // Frames with a few foreign bytes behind some of them: behind every odd
  // one (12 of the first 19 follow directly), and behind most.
  const auto gappedAfter = [](auto gap) {
    Bytes out;
    for (int i = 0; i < 25; ++i) {
      const Bytes one = Frames(1);
      out.insert(out.end(), one.begin(), one.end());
      out.insert(out.end(), static_cast<std::size_t>(gap(i)), 0x11);
    }
    return out;
  };
  const Bytes gapped = gappedAfter([](int i) { return i % 2 == 1 ? i % 5 : 0; });
  const Bytes mostlyGapped = gappedAfter([](int i) { return i % 5; });

  struct Case {
    const char* what;
    Bytes file;
    SearchAnswer answer;
  };
  const Case cases[] = {
      {"30 frames", frames, Whole(30 * 417)},
      {"with an ID3v1 tag", Concat({frames, Id3v1()}), Whole(30 * 417 + 128)},
      {"with Lyrics3 and ID3v1", Concat({frames, lyrics, Id3v1()}), Whole(30 * 417 + 315 + 128)},
      {"a Lyrics3 marker too far", Concat({frames, farLyrics}), Whole(30 * 417)},
      {"19 frames", Frames(19), {}},
      {"ID3v2 of 257 bytes", Concat({Id3v2(0, 0, 2, 1), Frames(10)}), Whole(267 + 10 * 417)},
      {"ID3v2 of 2 MiB", Concat({Id3v2(1, 0, 0, 0), Frames(10)}),
       Whole(10 + (1 << 21) + 10 * 417)},
      {"ID3v2 with 9 frames", Concat({Id3v2(0, 0, 2, 1), Frames(9)}), {}},
      {"MPEG-2 layer III", mpeg2, Whole(30 * 208)},
      {"layer I with padding", layerI, Whole(static_cast<std::int64_t>(layerI.size()))},
      {"layer II with padding", layerII, Whole(static_cast<std::int64_t>(layerII.size()))},
      {"gaps between some frames", gapped, Whole(static_cast<std::int64_t>(gapped.size()))},
      {"gaps between most frames", mostlyGapped, {}},
      {"emphasis 2", Frames(30, {.emphasis = 2}), {}},
      {"bit-rate index 15 inside",
       Concat({Frames(10), Bytes{0xFF, 0xFB, 0xF0, 0x40}, Bytes(413, 0x55), Frames(10)}),
       {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zvtest::ShiftedFindStart(handler, c.file, kAfter), c.answer) << c.what;
    zvtest::MemoryStream stream(Concat({c.file, kAfter}));
    const std::int64_t reference = ByteByByteEnd(&stream, 128, 64, 4096);
    const std::string what = c.what;
    const bool tagged = what.find("tag") != std::string::npos || what.find("Lyrics") != std::string::npos;
    if (c.answer.found && !tagged) {
      EXPECT_EQ(reference, c.answer.end) << c.what << ": the byte-by-byte search differs";
    }
  }
}

// The frames of one stream share what its encoder set once: version,
// layer, CRC protection, sample rate, emphasis and whether it is mono. A
// header that differs in one of them is no frame of the stream, which ends
// before it; a change of bit rate (VBR), padding, stereo or joint stereo
// and the copyright and original bits keeps it going.
TEST_F(Mp3, AStreamKeepsWhatItsEncoderSetOnce) {
  const Bytes first = Frames(15);
  const auto with = [](Bytes h, int byte, std::uint8_t mask, std::uint8_t bits) {
    h[static_cast<std::size_t>(byte)] =
        static_cast<std::uint8_t>((h[static_cast<std::size_t>(byte)] & ~mask) | bits);
    return h;
  };
  // 15 frames more whose headers are the default one changed as given.
  const auto changed = [&](int byte, std::uint8_t mask, std::uint8_t bits) {
    const Bytes header = with(mp3test::Header({}), byte, mask, bits);
    const int length = mp3::FrameLength(header.data(), 1, 1 << 20);
    Bytes out;
    for (int i = 0; i < 15; ++i) {
      out.insert(out.end(), header.begin(), header.end());
      out.insert(out.end(), static_cast<std::size_t>(length - 4), 0x55);
    }
    return out;
  };
  struct Case {
    const char* what;
    int byte;
    std::uint8_t mask, bits;
    bool sameStream;
  };
  const Case cases[] = {
      {"MPEG-2", 1, 0x18, 0x10, false},
      {"layer II", 1, 0x06, 0x04, false},
      {"CRC protection", 1, 0x01, 0x00, false},
      {"48 kHz", 2, 0x0C, 0x04, false},
      {"emphasis 50/15", 3, 0x03, 0x01, false},
      {"mono", 3, 0xC0, 0xC0, false},
      {"160 kbit/s", 2, 0xF0, 0xA0, true},
      {"padding", 2, 0x02, 0x02, true},
      {"stereo", 3, 0xC0, 0x00, true},
      {"dual channel", 3, 0xC0, 0x80, true},
      {"copyright and original", 3, 0x0C, 0x0C, true},
  };
  for (const Case& c : cases) {
    const Bytes rest = changed(c.byte, c.mask, c.bits);
    const Bytes file = Concat({first, rest});
    const SearchAnswer answer =
        c.sameStream ? Whole(static_cast<std::int64_t>(file.size())) : SearchAnswer{};
    EXPECT_EQ(zvtest::ShiftedFindStart(handler, file, kAfter), answer) << c.what;
  }
  // 20 frames and then a stream of 48 kHz: the first stream ends at the change.
  const Bytes other = changed(2, 0x0C, 0x04);
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, Concat({Frames(20), other}), kAfter),
            Whole(20 * 417))
      << "a stream of another sample rate behind it";
}

// "MinFrameLength" bounds the frame that starts a stream; the stream's
// later frames take their standard length however short. A VBR encoder at a
// low sample rate ends its stream on frames of 8 or 16 kbit/s (lame: 52
// bytes at 22050 Hz, 48 at 12000 Hz), which were cut off the file.
TEST_F(Mp3, LaterFramesMayBeShorterThanTheFirst) {
  const FrameSpec mpeg2 = {.version = 2, .rateIndex = 8};         // 208 bytes
  const FrameSpec mpeg2Low = {.version = 2, .rateIndex = 2};      // 52 bytes
  const FrameSpec mpeg25 = {.version = 0, .rateIndex = 8, .sampleIndex = 1};  // 384 bytes
  const FrameSpec mpeg25Low = {.version = 0, .rateIndex = 1, .sampleIndex = 1};  // 48 bytes
  struct Case {
    const char* what;
    Bytes file;
    SearchAnswer answer;
  };
  const Case cases[] = {
      {"MPEG-2, a last frame of 52 bytes", Concat({Frames(25, mpeg2), Frames(1, mpeg2Low)}),
       Whole(25 * 208 + 52)},
      {"MPEG-2.5, last frames of 48 bytes", Concat({Frames(25, mpeg25), Frames(3, mpeg25Low)}),
       Whole(25 * 384 + 3 * 48)},
      {"short frames inside", Concat({Frames(10, mpeg2), Frames(4, mpeg2Low), Frames(10, mpeg2)}),
       Whole(20 * 208 + 4 * 52)},
      {"a stream of short frames only", Frames(40, mpeg2Low), {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zvtest::ShiftedFindStart(handler, c.file, kAfter), c.answer) << c.what;
}

TEST_F(Mp3, FrameTestsRefuseReservedValues) {
  struct Case {
    FrameSpec spec;
    int length;
  };
  const Case cases[] = {
      {{}, 417},
      {{.padding = 1}, 418},
      {{.version = 1}, 0},
      {{.layer = 0}, 0},
      {{.rateIndex = 15}, 0},
      {{.rateIndex = 0}, 0},  // free format
      {{.sampleIndex = 3}, 0},
      {{.emphasis = 2}, 0},
      {{.emphasis = 3}, 417},
      {{.version = 2, .rateIndex = 8}, 208},
      {{.version = 0, .rateIndex = 8, .sampleIndex = 0}, 72 * 64000 / 11025},
      {{.version = 2, .rateIndex = 8, .sampleIndex = 2}, 288},
  };
  for (const Case& c : cases) {
    const Bytes h = mp3test::Header(c.spec);
    EXPECT_EQ(mp3::FrameLength(h.data(), 1, 8192), c.length)
        << int(h[1]) << " " << int(h[2]) << " " << int(h[3]);
  }
}

TEST_F(Mp3, PropertiesTuneTheFrameTest) {
  ASSERT_TRUE(handler.SetIntProp("MaxInterFrameSpace", 0));
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, Frames(30), kAfter), SearchAnswer{});
  ASSERT_TRUE(handler.SetIntProp("MaxInterFrameSpace", 128));
  ASSERT_TRUE(handler.SetIntProp("MinFrameLength", 512));
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, Frames(30), kAfter), SearchAnswer{});
  ASSERT_TRUE(handler.SetIntProp("MinFrameLength", 64));
  // A first header further than the inter-frame space from the block.
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, Concat({Bytes(127, 0x11), Frames(30)}), kAfter),
            Whole(127 + 30 * 417));
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, Concat({Bytes(128, 0x11), Frames(30)}), kAfter),
            SearchAnswer{});
}

TEST_F(Mp3, SizeLimitsBoundTheFile) {
  ASSERT_TRUE(handler.SetIntProp("MinSize", 1024));
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, Frames(30), kAfter), SearchAnswer{});
  ASSERT_TRUE(handler.SetIntProp("MinSize", 0));
  // A tag cut by the end of the medium: the file is reported with the tag's
  // end, past the medium's, so that the scan saves it to the medium's end
  // and tells it cut; so is one cut inside "TAG".
  const Bytes whole = Concat({Frames(30), Id3v1()});
  for (const std::size_t missing : {std::size_t{10}, std::size_t{126}, std::size_t{127}}) {
    SCOPED_TRACE(missing);
    Bytes cut = whole;
    cut.resize(cut.size() - missing);
    EXPECT_EQ(zvtest::ShiftedFindStart(handler, cut),
              (SearchAnswer{true, true, 0, static_cast<std::int64_t>(whole.size())}));
  }
  // "MaxSize" 2048 KiB: a stream of 2.5 MiB is refused whole.
  ASSERT_TRUE(handler.SetIntProp("MaxSize", 2048));
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, Frames(6300), kAfter), SearchAnswer{});
}

TEST_F(Mp3, DamagedFieldsEndTheSearchQuickly) {
  // Huge and zero ID3v2 sizes, and a stream of only sync bytes.
  const Bytes cases[] = {Bytes{'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F},
                         Concat({Id3v2(0, 0, 0, 0), Bytes(100, 0xFF)}), Bytes(4096, 0xFF)};
  for (const Bytes& c : cases) {
    const zvtest::ReadCounts reads = zvtest::CountSearchReads(handler, c, 1 << 20);
    EXPECT_LE(reads.findStart, 4);
  }
  // A block without a frame costs one read.
  EXPECT_EQ(zvtest::CountSearchReads(handler, Bytes(512, 0x42), 4096).findStart, 1);
}

// A medium of frame-sync traps: chains of 2 to 25 frames (those of 20 and
// more are streams), some with runs of sync bytes between their frames, gaps
// of other bytes behind them (some shorter than the frame search looks, so
// that chains join), and a stream with an ID3v1 tag and one behind an ID3v2
// tag.
Bytes TrapMedium(std::uint32_t seed, std::size_t size) {
  mp3test::Random next(seed);
  const FrameSpec kinds[] = {{},
                             {.rateIndex = 1},
                             {.version = 2, .rateIndex = 4},
                             {.version = 0, .rateIndex = 5, .sampleIndex = 2},
                             {.version = 0, .rateIndex = 1, .sampleIndex = 2}};
  Bytes medium;
  const auto append = [&](const Bytes& part) { medium.insert(medium.end(), part.begin(), part.end()); };
  while (medium.size() < size) {
    switch (next(8)) {
      case 0:
        append(Concat({Frames(30), Id3v1()}));
        break;
      case 1:
        append(Concat({Id3v2(0, 0, 1, 0), Frames(12)}));
        break;
      default: {
        const Bytes frame = Frames(1, kinds[next(5)]);
        const std::size_t run = next(2) == 0 ? 0 : 2 + next(120);
        const int n = 2 + static_cast<int>(next(24));
        for (int i = 0; i < n; ++i) {
          if (i > 0 && run > 0) {
            medium.insert(medium.end(), run - 1, 0xFF);
            medium.push_back(0x00);
          }
          medium.insert(medium.end(), frame.begin(), frame.end());
        }
      }
    }
    medium.insert(medium.end(), 60 + next(300), 0x11);
  }
  medium.resize(size);
  return medium;
}

// What the walks of earlier blocks counted answers a later block exactly as
// its own walk would, and the reads of the refused blocks stay in proportion
// to the medium.
TEST_F(Mp3, ChainCountsAnswerLaterBlocksAsTheirOwnWalks) {
  constexpr std::int64_t kBs = 512;
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    const Bytes medium = TrapMedium(seed, 512 * 1024);
    zvtest::MemoryStream shared(medium);
    zvtest::MemoryStream alone(medium);
    std::int64_t sharedRefused = 0, aloneRefused = 0;
    int files = 0;
    for (std::int64_t p = 0; p < static_cast<std::int64_t>(medium.size()); p += kBs) {
      SearchAnswer remembered, own;
      shared.SetPosition(p);
      shared.bytesRead = 0;
      remembered.result =
          handler.FindStart(&shared, kBs, &remembered.found, &remembered.start, &remembered.end);
      CMP3ContentHandler fresh(nullptr);
      alone.SetPosition(p);
      alone.bytesRead = 0;
      own.result = fresh.FindStart(&alone, kBs, &own.found, &own.start, &own.end);
      ASSERT_EQ(remembered, own) << "seed " << seed << ", block at " << p;
      files += own.found ? 1 : 0;
      if (!own.found) {
        sharedRefused += shared.bytesRead;
        aloneRefused += alone.bytesRead;
      }
    }
    EXPECT_GT(files, 0) << "seed " << seed;
    EXPECT_LT(sharedRefused, aloneRefused / 2) << "seed " << seed;
    EXPECT_LT(sharedRefused, 2 * static_cast<std::int64_t>(medium.size())) << "seed " << seed;
  }
}

// A count is trusted only while the header it was made for reads the same:
// here the bytes ahead of the scan change under the same stream object (as a
// new stream of the same size at the same address would show them).
TEST_F(Mp3, AChangedHeaderIsWalkedAgain) {
  constexpr std::int64_t kBs = 512;
  Bytes medium = Concat({Frames(10), Bytes(20000, 0)});
  zvtest::MemoryStream stream(medium);
  bool found = false;
  std::int64_t start = -1, end = -1;
  stream.SetPosition(0);
  EXPECT_FALSE(handler.FindStart(&stream, kBs, &found, &start, &end));  // 10 frames, counted
  // The sixth header (at 2085, within the inter-frame space of block 4) now
  // begins a stream of 30 padded frames.
  const Bytes stream30 = Frames(30, {.padding = 1});
  std::copy(stream30.begin(), stream30.end(), stream.Bytes().begin() + 5 * 417);
  stream.SetPosition(4 * kBs);
  const bool result = handler.FindStart(&stream, kBs, &found, &start, &end);
  EXPECT_EQ(SearchAnswer({result, found, start, end}),
            SearchAnswer({true, true, 4 * kBs, 5 * 417 + 30 * 418}))
      << "the count of the old header answered the new one";
}

}  // namespace
