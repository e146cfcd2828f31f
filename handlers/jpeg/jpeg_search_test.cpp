// The start and end searches, through the handler's FindStart and FindEnd on
// memory streams, with the handler's log lines.
#include "jpeg_search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/zorvanta.h"
#include "jpeg_content_handler.h"
#include "jpeg_fixture.h"
#include "tests/support/memory_stream.h"
#include "tests/support/recording_event_handler.h"

namespace {

using jpegtest::Append;
using jpegtest::BuildJpeg;
using jpegtest::Bytes;
using jpegtest::Concat;
using jpegtest::Filler;
using jpegtest::JpegLayout;
using jpegtest::LeadInto;
using zvtest::MemoryStream;

struct StartAnswer {
  bool result = false;
  bool found = false;
  std::int64_t start = -1;
  std::int64_t end = -1;
};

class JpegSearch : public testing::Test {
 protected:
  void SetUp() override { engine.SetEventHandler(&events); }

  // FindStart as the scan calls it: outputs reset, stream at the block.
  StartAnswer Start(MemoryStream& stream, std::int64_t position) {
    StartAnswer a;
    events.Clear();
    stream.SetPosition(position);
    a.result = handler.FindStart(&stream, 512, &a.found, &a.start, &a.end);
    return a;
  }
  StartAnswer Start(const Bytes& medium, std::int64_t position = 0) {
    MemoryStream stream(medium);
    return Start(stream, position);
  }
  std::vector<std::string> Lines() const { return events.LogTexts(1); }
  std::string Line(std::size_t i) const {
    auto lines = Lines();
    return i < lines.size() ? lines[i] : std::string("<no line>");
  }

  ZV::CZorvanta engine;
  zvtest::RecordingEventHandler events;
  CJpegContentHandler handler{&engine};
};

// Offset of the byte after the SOS marker's code: the log's SOS offset + 2.
std::int64_t SosOffset(const Bytes& file) {
  for (std::size_t i = 2; i + 1 < file.size();) {
    if (file[i + 1] == 0xDA) return static_cast<std::int64_t>(i);
    if (file[i + 1] == 0xD8 || file[i + 1] == 0xD9) {
      i += 2;
      continue;
    }
    i += 2 + (file[i + 2] << 8 | file[i + 3]);
  }
  return -1;
}

// Every kind of photo, at offset 0, after an odd prefix, and spanning block
// boundaries, with unrelated data behind it: the reported file moves by
// exactly the shift and is the whole photo, no more.
TEST_F(JpegSearch, FindsWholePhotosWherePlaced) {
  struct Case {
    const char* name;
    JpegLayout layout;
  };
  std::vector<Case> cases;
  cases.push_back({"baseline JFIF", {}});
  JpegLayout exif;
  exif.jfif = false;
  exif.exif = true;
  cases.push_back({"EXIF", exif});
  exif.exifThumbnail = true;
  cases.push_back({"EXIF with thumbnail", exif});
  JpegLayout progressive = exif;
  progressive.progressive = true;
  cases.push_back({"progressive EXIF with thumbnail", progressive});
  JpegLayout restart;
  restart.restartInterval = 64;
  cases.push_back({"restart markers", restart});
  for (int fill = 1; fill <= 3; ++fill) {
    JpegLayout filled;
    filled.fillBeforeEoi = fill;
    cases.push_back({fill == 1   ? "1 fill byte"
                     : fill == 2 ? "2 fill bytes"
                                 : "3 fill bytes",
                     filled});
  }
  JpegLayout large = progressive;
  large.dataBytes = 150000;  // several reads of the compressed data
  cases.push_back({"large progressive", large});

  for (const auto& c : cases) {
    Bytes file = BuildJpeg(c.layout);
    for (const auto& p : jpegtest::kPlacements) {
      SCOPED_TRACE(std::string(c.name) + ", " + p.name);
      Bytes medium = Concat({Filler(p.prefix, 7), file, Filler(5000, 8), BuildJpeg({})});
      StartAnswer a = Start(medium, p.position);
      ASSERT_TRUE(a.result);
      EXPECT_TRUE(a.found);
      EXPECT_EQ(a.start, static_cast<std::int64_t>(p.prefix));
      EXPECT_EQ(a.end, static_cast<std::int64_t>(p.prefix + file.size()));
    }
  }
}

TEST_F(JpegSearch, LogsTheWayThroughAJfifFile) {
  Bytes file = BuildJpeg({});
  Bytes medium = Concat({Filler(0x25, 3), file, Filler(600, 4)});
  StartAnswer a = Start(medium);
  ASSERT_TRUE(a.result);
  char sos[80], eoi[40];
  std::int64_t m = 0x25 + SosOffset(file);
  std::snprintf(sos, sizeof sos, "Followed jpeg tag sequence to 0xDA at 0x%06llX (0x%06llX)",
                static_cast<unsigned long long>(m), static_cast<unsigned long long>(m - 0x25));
  std::snprintf(eoi, sizeof eoi, "Found EOI at 0x%08llX",
                static_cast<unsigned long long>(0x25 + file.size()));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Found JFIF at 00000025", sos, eoi}));
  for (const auto& e : events.Of("Log")) EXPECT_EQ(e.category, "CH_JFIF");
}

TEST_F(JpegSearch, StartTagSelectsTheFirstLine) {
  JpegLayout exif;
  exif.jfif = false;
  exif.exif = true;
  Start(BuildJpeg(exif));
  EXPECT_EQ(Line(0), "Found EXIF at 00000000");

  // A file that begins with its quantisation table is searched all the same.
  JpegLayout bare;
  bare.jfif = false;
  Bytes file = BuildJpeg(bare);
  ASSERT_EQ(file[3], 0xDB);
  StartAnswer a = Start(Concat({Filler(512, 1), file}), 512);
  EXPECT_TRUE(a.result);
  EXPECT_EQ(a.end, static_cast<std::int64_t>(512 + file.size()));
  EXPECT_EQ(Line(0), "Found unrecognized jpeg start tag (DB) at 00000200");
}

TEST_F(JpegSearch, SignatureWindowFollowsExhaustiveScan) {
  Bytes file = BuildJpeg({});
  struct Case {
    int window;
    std::size_t offset;
    bool found;
  };
  const Case cases[] = {{96, 96, true}, {96, 97, false},    {0, 0, true},
                        {0, 1, false},  {1024, 1024, true}, {1024, 1025, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "window " << c.window << ", offset " << c.offset);
    ASSERT_TRUE(handler.SetIntProp("ExhaustiveScan", c.window));
    StartAnswer a = Start(Concat({Filler(c.offset, 5), file}));
    EXPECT_EQ(a.result, c.found);
    EXPECT_EQ(a.start, c.found ? static_cast<std::int64_t>(c.offset) : -1);
    if (!c.found) {
      EXPECT_TRUE(Lines().empty()) << "a block without a signature logs nothing";
    }
  }
}

TEST_F(JpegSearch, RejectsBlocksQuicklyAndQuietly) {
  // Fewer than 4 bytes, a signature whose fourth byte is missing, no signature.
  const Bytes cases[] = {{}, {0xFF, 0xD8, 0xFF}, Filler(100000, 2)};
  for (const auto& medium : cases) {
    MemoryStream stream(medium);
    StartAnswer a = Start(stream, 0);
    EXPECT_FALSE(a.result);
    EXPECT_FALSE(a.found);
    EXPECT_EQ(a.start, -1);
    EXPECT_TRUE(Lines().empty());
    EXPECT_LE(stream.bytesRead, 100) << "a rejection reads only the signature window";
  }
}

TEST_F(JpegSearch, TakesTheFirstOfTwoSignatures) {
  Bytes a1 = BuildJpeg({}), a2 = BuildJpeg({.seed = 9});
  Bytes medium = Concat({Filler(10, 1), a1, a2});
  StartAnswer a = Start(medium);
  EXPECT_EQ(a.start, 10);
  EXPECT_EQ(a.end, static_cast<std::int64_t>(10 + a1.size()));
}

// Header segments hold anything, an embedded photo included; the walk skips
// them by their lengths. Markers without a length and fill bytes are stepped
// over.
TEST_F(JpegSearch, WalksOverOddHeaders) {
  Bytes tail = BuildJpeg({});
  tail.erase(tail.begin(), tail.begin() + 2);  // the segments after an SOI
  const Bytes heads[] = {
      {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x02, 0xFF, 0xD9, 0xFF, 0xD8},  // EOI and SOI before SOS
      {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x02, 0xFF, 0xFF},              // fill bytes before a marker
      {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x08, 0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xD9},  // EOI in a segment
  };
  for (const auto& head : heads) {
    SCOPED_TRACE(testing::Message() << "head of " << head.size() << " bytes");
    Bytes file = Concat({head, tail});
    StartAnswer a = Start(Concat({file, Filler(300, 3)}));
    EXPECT_TRUE(a.result);
    EXPECT_EQ(a.end, static_cast<std::int64_t>(file.size()));
  }
}

// A photo's first marker behind its SOI is a frame header, a table, an
// application segment, an extension or a comment. Start of scan, restart
// markers, end and start of image, fill bytes, stuffed zeros and reserved
// codes open no photo: such a signature (FF D8 FF DA .. FF D9 lies in quiet
// 16-bit sound) is passed over without a line, for the next one in the
// window.
TEST_F(JpegSearch, OnlyAFirstMarkerThatCanOpenAnImageBeginsOne) {
  Bytes tail = BuildJpeg({});
  tail.erase(tail.begin(), tail.begin() + 2);  // the segments after the SOI
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(testing::Message() << "first marker FF " << std::hex << code);
    // SOI, the marker with a length of 4 (2 bytes of data), then a header.
    const auto c = static_cast<std::uint8_t>(code);
    const Bytes file = Concat({{0xFF, 0xD8, 0xFF, c, 0x00, 0x04, 0x00, 0x00}, tail});
    const bool opens = (code >= 0xC0 && code <= 0xCF) || (code >= 0xDB && code <= 0xFE);
    const StartAnswer a = Start(Concat({file, Filler(300, 3)}));
    EXPECT_EQ(a.result, opens);
    EXPECT_EQ(a.found, opens);
    if (opens) {
      EXPECT_EQ(a.end, static_cast<std::int64_t>(file.size()));
    } else {
      EXPECT_TRUE(Lines().empty()) << Line(0);
    }
  }
  Bytes sound = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x00, 0xFE, 0xFF, 0xFF, 0xD9};
  sound.resize(40, 0x00);
  const Bytes photo = BuildJpeg({});
  const StartAnswer a = Start(Concat({sound, photo}));
  EXPECT_TRUE(a.result);
  EXPECT_EQ(a.start, 40);
  EXPECT_EQ(a.end, static_cast<std::int64_t>(40 + photo.size()));
}

TEST_F(JpegSearch, StopsAtABrokenTagSequence) {
  Bytes file = BuildJpeg({});
  file[20] = 0x00;  // the marker after the APP0 segment
  StartAnswer a = Start(Concat({Filler(3, 1), file}));
  EXPECT_FALSE(a.result);
  EXPECT_FALSE(a.found);
  EXPECT_EQ(a.start, -1);
  EXPECT_EQ(Lines().back(), "Jpeg tag sequence not correct at 0x000017 (0x000014)");

  // A damaged length that lands inside the compressed data.
  Bytes damaged = BuildJpeg({});
  damaged[5] = 0x90;
  EXPECT_FALSE(Start(damaged).result);
  EXPECT_NE(Lines().back().find("Jpeg tag sequence not correct at 0x"), std::string::npos);

  // A length of 0 moves on by 2 bytes only, onto the length field itself.
  Bytes zero = Concat({{0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x00}, BuildJpeg({})});
  EXPECT_FALSE(Start(zero).result);
  EXPECT_EQ(Lines().back(), "Jpeg tag sequence not correct at 0x000004 (0x000004)");
}

// Other data 35 bytes into a block holds FF D8 FF E1, whose length leads
// the walk into a photo at a later block start: onto its SOI, over fill
// bytes onto it, or onto a marker of its header. That is no header of its
// own, and the photo is found at its block. A photo whose APP1 holds a
// thumbnail at a block start is walked over it as before.
TEST_F(JpegSearch, AChainRunningIntoAPhotoAtItsBlockIsNone) {
  const Bytes photo = BuildJpeg({.seed = 6});
  const std::size_t secondMarker = 2 + 2 + (photo[4] << 8 | photo[5]);
  struct Case {
    const char* name;
    std::size_t landing;
    bool fill;
  };
  for (const Case& c : {Case{"onto its SOI", 0, false}, Case{"over fill bytes", 0, true},
                        Case{"onto its second marker", secondMarker, false}}) {
    SCOPED_TRACE(c.name);
    const std::size_t falseAt = 2 * 512 + 35;
    const std::size_t photoAt = 130 * 512;
    const Bytes medium = Concat({Filler(falseAt, 1), LeadInto(photoAt - falseAt, c.landing, c.fill, 2),
                                 photo, Filler(700, 3)});
    StartAnswer a = Start(medium, 2 * 512);
    EXPECT_FALSE(a.result);
    EXPECT_FALSE(a.found);
    EXPECT_NE(Lines().back().find("runs into the image at 0x010400"), std::string::npos)
        << Lines().back();
    a = Start(medium, static_cast<std::int64_t>(photoAt));
    EXPECT_TRUE(a.result);
    EXPECT_EQ(a.start, static_cast<std::int64_t>(photoAt));
    EXPECT_EQ(a.end, static_cast<std::int64_t>(photoAt + photo.size()));
  }

  // FF D8, an APP1 whose thumbnail begins at offset 512, and the segments of
  // a photo behind it.
  const Bytes thumbnail = BuildJpeg({.dataBytes = 700, .seed = 7});
  Bytes body = Concat({{'E', 'x', 'i', 'f', 0, 0}, Filler(512 - 4 - 2 - 6, 8), thumbnail});
  Bytes outer{0xFF, 0xD8, 0xFF, 0xE1, static_cast<std::uint8_t>((body.size() + 2) >> 8),
              static_cast<std::uint8_t>((body.size() + 2) & 0xFF)};
  Append(outer, body);
  Append(outer, Bytes(photo.begin() + 2, photo.end()));
  ASSERT_EQ(outer[512 + 3], 0xE0);
  const StartAnswer a = Start(Concat({outer, Filler(300, 9)}));
  EXPECT_TRUE(a.result);
  EXPECT_EQ(a.end, static_cast<std::int64_t>(outer.size()));
}

TEST_F(JpegSearch, EndsAtTheNextImage) {
  const Bytes whole = BuildJpeg({});
  const Bytes first(whole.begin(), whole.end() - 500);  // cut inside its compressed data
  Bytes medium = Concat({first, {0xFF}, BuildJpeg({.seed = 4})});
  StartAnswer a = Start(medium);
  EXPECT_TRUE(a.result);
  // A fill byte before the next SOI belongs to neither; the next image
  // starts at the FF of its SOI.
  EXPECT_EQ(a.end, static_cast<std::int64_t>(first.size() + 1));
  char line[40];
  std::snprintf(line, sizeof line, "Found new SOI at 0x%08zX", first.size() + 1);
  EXPECT_EQ(Lines().back(), line);
}

TEST_F(JpegSearch, MarkersInTheDataDoNotEndIt) {
  Bytes file = BuildJpeg({});
  Bytes body(file.begin(), file.end() - 2);
  for (std::uint8_t code : {0x00, 0xD0, 0xD7, 0xC4, 0xDA, 0xFE}) Append(body, {0xFF, code, 0x11});
  Append(body, {0xFF, 0xD9});
  StartAnswer a = Start(Concat({body, Filler(100, 1)}));
  EXPECT_TRUE(a.result);
  EXPECT_EQ(a.end, static_cast<std::int64_t>(body.size()));
}

// A marker whose FF is the last byte of one read of the compressed data and
// whose code is the first of the next, or which sits in the last bytes of the
// data, still ends the file.
TEST_F(JpegSearch, SeesMarkersAtReadBoundariesAndAtTheEnd) {
  JpegLayout layout;
  layout.dataBytes = 200000;
  Bytes file = BuildJpeg(layout);
  const std::int64_t dataStart = SosOffset(file) + 2;
  for (int fill = 0; fill <= 3; ++fill) {
    for (std::int64_t split : {-2, -1, 0, 1}) {
      SCOPED_TRACE(testing::Message() << fill << " fill bytes, split " << split);
      // Put the end marker so that its D9 lies split bytes after the first
      // read's end.
      const std::int64_t d9 = dataStart + jpeg::kDataReadSize + split;
      Bytes cut(file.begin(), file.begin() + d9 - 1 - fill);
      for (std::uint8_t& b : cut)
        if (&b - cut.data() >= dataStart) b = b == 0xFF ? 0x12 : b;  // no other markers
      for (int i = 0; i < fill; ++i) cut.push_back(0xFF);
      Append(cut, {0xFF, 0xD9});
      ASSERT_EQ(static_cast<std::int64_t>(cut.size()), d9 + 1);
      StartAnswer inside = Start(Concat({cut, Filler(70000, 1)}));
      EXPECT_TRUE(inside.result);
      EXPECT_EQ(inside.end, d9 + 1);
      StartAnswer atEnd = Start(cut);  // the data ends right behind the D9
      EXPECT_TRUE(atEnd.result);
      EXPECT_EQ(atEnd.end, d9 + 1);
    }
  }
}

// Data that runs on to the medium's end without an end marker is a photo
// the medium's end cut: reported with an end past the medium's, so that the
// scan saves it to the medium's end and tells it cut.
TEST_F(JpegSearch, DataEndingWithoutEndMarkerAtTheMediumsEndIsACutPhoto) {
  const Bytes whole = BuildJpeg({});
  const Bytes file(whole.begin(), whole.end() - 2);  // without its end marker
  Bytes medium = Concat({Filler(1024, 1), file});
  StartAnswer a = Start(medium, 1024);
  EXPECT_TRUE(a.result);
  EXPECT_TRUE(a.found);
  EXPECT_EQ(a.start, 1024);
  EXPECT_EQ(a.end, static_cast<std::int64_t>(medium.size()) + 1);

  // Data that ran on to the end through blocks that could not be read (a
  // drive that stopped answering) is no evidence of the medium's end: the
  // start is left for the scan, which keeps it up to where reading stopped.
  {
    MemoryStream unreadable(medium);
    unreadable.unreadable = {{static_cast<std::int64_t>(medium.size()) - 1024,
                              static_cast<std::int64_t>(medium.size())}};
    StartAnswer b = Start(unreadable, 1024);
    EXPECT_FALSE(b.result);
    EXPECT_TRUE(b.found);
    EXPECT_EQ(b.start, 1024);
    EXPECT_EQ(b.end, -1);
  }
  char line[40];
  std::snprintf(line, sizeof line, "EOF at %08zX - stopping", medium.size());
  EXPECT_EQ(Lines().back(), line);

  // Cut inside the header.
  Bytes header(file.begin(), file.begin() + 30);
  EXPECT_FALSE(Start(header).result);
}

TEST_F(JpegSearch, SizeLimitEndsTheSearch) {
  ASSERT_TRUE(handler.SetIntProp("MaxSize", 2048));
  const std::int64_t max = 2048 * 1024;
  // Compressed data longer than the limit, without an end.
  JpegLayout layout;
  layout.dataBytes = 2200000;
  Bytes file = BuildJpeg(layout);
  Bytes open(file.begin(), file.end() - 2);
  StartAnswer a = Start(Concat({Filler(512, 1), open, Filler(1000, 2)}), 512);
  EXPECT_FALSE(a.result);
  EXPECT_TRUE(a.found);
  EXPECT_EQ(a.start, 512);
  EXPECT_EQ(a.end, 512 + max);
  // The limit is tested behind each whole read of the compressed data.
  const std::int64_t dataStart = SosOffset(file) + 2;
  std::int64_t reads = (max - dataStart) / jpeg::kDataReadSize + 1;
  char line[80];
  std::snprintf(line, sizeof line, "Reached max permitted size 00200000 at %08llX - stopping",
                static_cast<unsigned long long>(512 + dataStart + reads * jpeg::kDataReadSize));
  EXPECT_EQ(Lines().back(), line);

  // An end marker in the read that crossed the limit is still taken.
  std::int64_t eoi = dataStart + reads * jpeg::kDataReadSize - 10;
  ASSERT_GT(eoi, max);
  Bytes late(file.begin(), file.begin() + eoi);
  Append(late, {0xFF, 0xD9});
  StartAnswer b = Start(Concat({late, Filler(100000, 3)}));
  EXPECT_TRUE(b.result);
  EXPECT_EQ(b.end, eoi + 2);
}

// Segment lengths chained through erased or random data must not carry the
// header walk past the size limit, nor on for ever.
TEST_F(JpegSearch, HeaderWalkIsBounded) {
  ASSERT_TRUE(handler.SetIntProp("MaxSize", 2048));
  Bytes chain{0xFF, 0xD8};
  while (chain.size() < 3u * 1024 * 1024) {
    Append(chain, {0xFF, 0xE1, 0xFF, 0xF0});
    chain.resize(chain.size() + 0xFFF0 - 2, 0xFF);
  }
  StartAnswer a = Start(chain);
  EXPECT_FALSE(a.result);
  EXPECT_FALSE(a.found);
  EXPECT_NE(Lines().back().find("Reached max permitted size 00200000 at "), std::string::npos);

  Bytes tiny{0xFF, 0xD8};
  for (int i = 0; i < 5000; ++i) Append(tiny, {0xFF, 0xFE, 0x00, 0x02});
  Append(tiny, BuildJpeg({}));
  MemoryStream stream(tiny);
  a = Start(stream, 0);
  EXPECT_FALSE(a.result);
  EXPECT_EQ(Lines().back(), "Jpeg tag sequence longer than 4096 markers at 0x004002 (0x004002)");
  // One read per marker, and one per block start the walk passes.
  EXPECT_LE(stream.reads, 4096 + 2 + 4096 * 4 / 512 + 1);

  Bytes erased{0xFF, 0xD8, 0xFF, 0xE0};
  erased.resize(4 * 1024 * 1024, 0xFF);
  EXPECT_FALSE(Start(erased).result);
}

TEST_F(JpegSearch, UnreadableDataInsideAPhotoDoesNotHideItsEnd) {
  JpegLayout layout;
  layout.dataBytes = 20000;
  Bytes file = BuildJpeg(layout);
  // The end marker lies in the same read as the unreadable block, after it.
  MemoryStream stream(Concat({file, Filler(100, 1)}));
  stream.unreadable = {{2048, 2560}};
  StartAnswer a = Start(stream, 0);
  EXPECT_TRUE(a.result);
  EXPECT_EQ(a.end, static_cast<std::int64_t>(file.size()));
}

TEST_F(JpegSearch, FindEndWorksInWindowOffsets) {
  Bytes file = BuildJpeg({.exif = true, .exifThumbnail = true});
  for (std::int64_t p0 : {0, 700}) {
    MemoryStream window(Concat({Filler(p0, 1), file, Filler(3000, 2)}));
    window.SetPosition(p0);
    std::int64_t end = -1;
    events.Clear();
    EXPECT_TRUE(handler.FindEnd(&window, 512, &end));
    EXPECT_EQ(end, p0 + static_cast<std::int64_t>(file.size()));
    EXPECT_NE(Lines().front().find("Followed jpeg tag sequence to 0xDA"), std::string::npos);
  }
  // The first two bytes are taken to be the SOI and not checked.
  Bytes noSoi = file;
  noSoi[0] = noSoi[1] = 0;
  MemoryStream window(noSoi);
  std::int64_t end = -1;
  EXPECT_TRUE(handler.FindEnd(&window, 512, &end));
  EXPECT_EQ(end, static_cast<std::int64_t>(file.size()));

  ASSERT_TRUE(handler.SetIntProp("MaxSize", 2048));
  const Bytes whole = BuildJpeg({.dataBytes = 2200000});
  const Bytes open(whole.begin(), whole.end() - 2);  // without its end marker
  MemoryStream big(open);
  big.SetPosition(100);  // no SOI here: the walk breaks
  end = -1;
  EXPECT_FALSE(handler.FindEnd(&big, 512, &end));
  EXPECT_EQ(end, -1);
  big.SetPosition(0);
  EXPECT_FALSE(handler.FindEnd(&big, 512, &end));
  EXPECT_EQ(end, 2048 * 1024);
}

}  // namespace
