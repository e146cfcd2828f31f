// The MPEG program stream handler: the pack walk and the end-code search on
// fixtures built here (each at offset 0, behind an odd prefix and across a
// block boundary), end codes across read pieces, walks on damaged lengths,
// the record that keeps long refused streams linear, and a scan through the
// engine.
#include "mpeg_content_handler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/zorvanta.h"
#include "mpeg_fixture.h"
#include "mpeg_walk.h"
#include "tests/support/handler_checks.h"
#include "tests/support/memory_stream.h"

namespace {

using zvtest::Bytes;

using namespace mpegfix;

class MpegHandler : public testing::Test {
 protected:
  ZV::CZorvanta engine;
};

TEST_F(MpegHandler, IdentityAndNoOpenFiles) {
  CMPEGContentHandler handler(&engine);
  EXPECT_STREQ(handler.GetName(), "CH_QUENNL_VIDEO_MPEG");
  EXPECT_STREQ(handler.GetMimeTypes(), "video/mpeg");
  char buffer[1024] = {};
  EXPECT_TRUE(handler.GetMimeType(nullptr, buffer));
  EXPECT_STREQ(buffer, "video/mpeg");
  EXPECT_TRUE(handler.GetExtension(buffer, buffer));
  EXPECT_STREQ(buffer, "MPG");
  zvtest::ExpectNoOpenFiles(handler, WholePack());
}

struct EndCase {
  const char* what;
  Bytes fixture;
  Bytes after;
  std::int64_t end;  // -1: not reported
};

std::int64_t Size(const Bytes& b) { return static_cast<std::int64_t>(b.size()); }

TEST_F(MpegHandler, PackWalkEndsAfterTheLastWholeItem) {
  CMPEGContentHandler handler(&engine);
  std::vector<EndCase> cases;
  {
    Bytes b;
    for (int i = 0; i < 3; ++i) Append(b, WholePack());
    cases.push_back(
        {"three whole packs, no end code, then random bytes", b, Random(300, 1), Size(b)});
    Bytes one = WholePack(true);
    Append(one, WholePack(true));
    cases.push_back({"MPEG-1 packs", one, Random(300, 2), Size(one)});
    Bytes stuffed = Pack2(5);
    Append(stuffed, Pes(0xE0, 40));
    Append(stuffed, Pack2(7));
    Append(stuffed, Pes(0xBD, 40));
    cases.push_back({"pack headers with stuffing bytes", stuffed, Random(300, 3), Size(stuffed)});
    cases.push_back({"packs that end at the data's end", b, {}, Size(b)});
  }
  cases.push_back({"nothing but the first pack header", Pack2(), Random(300, 4), -1});
  {
    Bytes b = WholePack();
    const std::int64_t whole = Size(b);
    Append(b, Pack2());
    Bytes cut = Pes(0xE0, 2000);
    cut.resize(500);
    Append(b, cut);
    cases.push_back({"a last packet cut by the data's end", b, {}, whole});
  }
  {
    Bytes b = WholePack();
    Append(b, WholePack());
    Append(b, kEndCode);
    cases.push_back({"an end code after the packs, then other bytes", b, Random(64, 5), Size(b)});
    cases.push_back({"an end code that ends the data", b, {}, Size(b)});
    Bytes on = b;
    Append(on, WholePack());
    Append(on, kEndCode);
    cases.push_back(
        {"an end code followed by a pack goes on to a later one", on, Random(64, 6), Size(on)});
    Bytes endCodeInside = WholePack();
    Bytes pes = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x08, 0x00,
                 0x00, 0x01, 0xB9, 0x11, 0x22, 0x33, 0x44};
    Append(endCodeInside, pes);
    Append(endCodeInside, WholePack());
    cases.push_back({"an end code inside a packet's payload is payload", endCodeInside,
                     Random(64, 8), Size(endCodeInside)});
  }
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.what);
    zvtest::ExpectWholeFileAt(handler, c.fixture, c.after, c.end);
  }
}

// Packs that break (a damaged pack, a lost piece) and go on behind the damage
// with the stream's clock: the stream ends at the end code the packs lead
// to. Without one, when no pack follows near the break, or when the packs
// behind it have a clock of their own (another stream), it ends after the
// last whole item before the break.
TEST_F(MpegHandler, PacksThatGoOnAfterABreakEndAtTheirEndCode) {
  CMPEGContentHandler handler(&engine);
  constexpr std::int64_t kSecond = 90000;
  // A pack with a system header and two packets, its clock at second s.
  const auto pack = [&](std::int64_t s) {
    Bytes b = Pack2At(s * kSecond);
    Append(b, SystemHeader());
    Append(b, Pes(0xE0, 300));
    Append(b, Pes(0xC0, 100));
    return b;
  };
  // Packs at seconds 1 and 2, then damage.
  const auto broken = [&](std::size_t damage) {
    Bytes b = pack(1);
    Append(b, pack(2));
    Append(b, Random(damage, 30));
    return b;
  };
  const std::int64_t beforeBreak = 2 * Size(pack(1));
  const auto then = [&](Bytes b, std::initializer_list<std::int64_t> seconds, bool endCode) {
    for (std::int64_t s : seconds) Append(b, pack(s));
    if (endCode) Append(b, kEndCode);
    return b;
  };
  std::vector<EndCase> cases;
  const Bytes goesOn = then(broken(700), {3, 4, 5}, true);
  cases.push_back({"a break, packs, an end code", goesOn, Random(300, 31), Size(goesOn)});
  cases.push_back({"an end code at the data's end after a break", goesOn, {}, Size(goesOn)});
  Bytes twice = then(broken(700), {3}, false);
  Append(twice, Random(50, 32));
  twice = then(twice, {4, 5}, true);
  cases.push_back({"two breaks, each followed by packs, then an end code", twice, Random(300, 33),
                   Size(twice)});
  cases.push_back({"a break, packs, no end code", then(broken(700), {3, 4, 5}, false),
                   Random(300, 34), beforeBreak});
  cases.push_back({"packs and an end code far behind the break",
                   then(broken(static_cast<std::size_t>(mpeg::kResumeGap) + 100), {3}, true),
                   Random(300, 35), beforeBreak});
  cases.push_back({"an end code behind the break without packs", then(broken(700), {}, true),
                   Random(300, 36), beforeBreak});
  cases.push_back({"the same recording again, with an end code", then(broken(700), {1, 2}, true),
                   Random(300, 37), beforeBreak});
  cases.push_back({"packs whose clock lies a minute ahead", then(broken(700), {62, 63}, true),
                   Random(300, 38), beforeBreak});
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.what);
    zvtest::ExpectWholeFileAt(handler, c.fixture, c.after, c.end);
  }
}

// Program streams written one behind the other (files of a card, VOBs of a
// disc) end where the next begins: at a pack of the other kind, or at a pack
// with a system header whose clock starts over or leaps ahead. A stream
// whose later packs carry system headers with a rising clock (DVD
// navigation packs), or whose clock falls at a pack without one, goes on.
TEST_F(MpegHandler, AStreamEndsWhereTheNextBegins) {
  CMPEGContentHandler handler(&engine);
  constexpr std::int64_t kTick = 9000;  // 0.1 s
  // A pack at clock ticks t, with a system header or without.
  const auto pack = [&](std::int64_t t, bool systemHeader) {
    Bytes b = Pack2At(t * kTick);
    if (systemHeader) Append(b, SystemHeader());
    Append(b, Pes(0xE0, 300));
    Append(b, Pes(0xC0, 100));
    return b;
  };
  // A stream of packs at ticks from..from + n - 1, the first with a system
  // header.
  const auto stream = [&](std::int64_t from, int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) Append(b, pack(from + i, i == 0));
    return b;
  };
  const Bytes first = stream(30, 5);
  std::vector<EndCase> cases;
  cases.push_back({"a stream whose clock starts again at 0", first, stream(0, 3), Size(first)});
  cases.push_back({"a stream whose clock lies below", first, stream(20, 3), Size(first)});
  cases.push_back({"a stream whose clock lies a minute ahead", first, stream(30 + 600, 3),
                   Size(first)});
  Bytes mpeg1;
  for (int i = 0; i < 3; ++i) Append(mpeg1, WholePack(true));
  cases.push_back({"an MPEG-1 stream behind an MPEG-2 one", first, mpeg1, Size(first)});
  {
    Bytes nav = first;
    for (int i = 0; i < 3; ++i) Append(nav, pack(35 + i, true));
    cases.push_back({"system headers in later packs with a rising clock", nav, Random(300, 40),
                     Size(nav)});
    Bytes falls = first;
    Append(falls, pack(0, false));
    cases.push_back({"a clock that falls at a pack without a system header", falls,
                     Random(300, 41), Size(falls)});
  }
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.what);
    zvtest::ExpectWholeFileAt(handler, c.fixture, c.after, c.end);
  }
}

// A DVD's VOB file holds its titles one behind the other: each begins with a
// navigation pack (the disc's system header, then a PCI packet giving the
// pack's sector in the file) whose clock starts over. The file goes on
// there; it ends at evidence of another file: a navigation pack listing
// other streams, or not numbered on from the last (ffmpeg numbers them 0),
// zero bytes before the pack (a file's slack), a first pack that is no
// navigation pack (ffmpeg's VOB).
TEST_F(MpegHandler, ATitleOfTheSameDiscGoesOnAndAnotherFileEndsTheStream) {
  CMPEGContentHandler handler(&engine);
  constexpr std::int64_t kTick = 9000;  // 0.1 s
  // A title of packs of 2048 bytes: a navigation pack at clock ticks t with
  // the system header given, its PCI giving the sector number given, then
  // packs of video at the ticks after.
  const auto title = [&](std::int64_t t, const Bytes& systemHeader, int packs,
                         std::uint32_t sector) {
    Bytes b = Pack2At(t * kTick);
    Append(b, systemHeader);
    Bytes pci = Pes(0xBF, 980);
    pci[6] = 0x00;  // the PCI substream
    for (int i = 0; i < 4; ++i) pci[7 + i] = static_cast<std::uint8_t>(sector >> (24 - 8 * i));
    Append(b, pci);
    Append(b, Pes(0xBF, static_cast<std::uint16_t>(2048 - 6 - b.size())));
    for (int i = 1; i <= packs; ++i) {
      Append(b, Pack2At((t + i) * kTick));
      Append(b, Pes(0xE0, 2048 - 14 - 6));
    }
    return b;
  };
  Bytes other = SystemHeader();
  other.back() = 0xC0;
  const Bytes first = title(30, SystemHeader(), 3, 0);
  ASSERT_EQ(first.size(), 4u * 2048);
  std::vector<EndCase> cases;
  {
    Bytes three = first;
    Append(three, title(0, SystemHeader(), 3, 4));
    Append(three, title(0, SystemHeader(), 2, 8));
    cases.push_back({"three titles, each clock from 0", three, Random(300, 50), Size(three)});
  }
  cases.push_back(
      {"a navigation pack with other streams", first, title(0, other, 2, 4), Size(first)});
  cases.push_back({"a navigation pack numbered 0 again", first, title(0, SystemHeader(), 2, 0),
                   Size(first)});
  {
    Bytes slack(24, 0x00);
    Append(slack, title(0, SystemHeader(), 2, 4));
    cases.push_back({"zero bytes, then a title with its clock from 0", first, slack, Size(first)});
  }
  {
    Bytes ffmpeg = Pack2At(0);
    Append(ffmpeg, SystemHeader());
    Append(ffmpeg, Pes(0xE0, 300));
    cases.push_back({"a first pack that is no navigation pack", first, ffmpeg, Size(first)});
  }
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.what);
    zvtest::ExpectWholeFileAt(handler, c.fixture, c.after, c.end);
  }
}

// A VCD's packs end in zero bytes where their packets leave room: the walk
// crosses them to the next pack, and the last pack ends with as many zeros
// as the one before it. Zeros that no pack follows, or more of them, end
// the stream after its last item.
TEST_F(MpegHandler, ZerosThatEndAPackAreTheStreamsOwn) {
  CMPEGContentHandler handler(&engine);
  constexpr int kPadding = 20;
  const auto pack = [&] {
    Bytes b = Pack1();
    Append(b, Pes(0xE0, 300));
    Append(b, Bytes(kPadding, 0x00));
    return b;
  };
  Bytes vcd;
  for (int i = 0; i < 4; ++i) Append(vcd, pack());
  std::vector<EndCase> cases;
  cases.push_back({"packs ending in zeros, then other bytes", vcd, Random(300, 60), Size(vcd)});
  cases.push_back({"packs ending in zeros, then a sector's slack", vcd, Bytes(700, 0x00), Size(vcd)});
  cases.push_back({"packs ending in zeros that end the data", vcd, {}, Size(vcd)});
  {
    Bytes b = vcd;
    b.resize(b.size() - kPadding);
    Append(b, Bytes(kPadding - 5, 0x00));
    cases.push_back({"a last pack with fewer zeros", b, Random(300, 61),
                     Size(vcd) - kPadding});
  }
  {
    Bytes b = WholePack(true);
    Append(b, Bytes(600, 0x00));
    Append(b, WholePack(true));
    cases.push_back({"more zeros than a pack ends in", b, Random(300, 62), Size(WholePack(true))});
  }
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.what);
    zvtest::ExpectWholeFileAt(handler, c.fixture, c.after, c.end);
  }
}

// Two streams back to back on a medium, the first without an end code, the
// second with one far on: both come back, neither over the other, and the
// second's end code is not taken for the first's.
TEST_F(MpegHandler, ScanDeliversStreamsBackToBackApart) {
  CMPEGContentHandler handler(&engine);
  const auto stream = [](std::int64_t from, int n, bool endCode) {
    Bytes b;
    for (int i = 0; i < n; ++i) {
      Append(b, Pack2At((from + i) * 9000));
      if (i == 0) Append(b, SystemHeader());
      Append(b, Pes(0xE0, i == 0 ? 2010 : 2028));  // packs of 2048 bytes
    }
    if (endCode) Append(b, kEndCode);
    return b;
  };
  const Bytes a = stream(0, 4, false), b = stream(0, 6, false), c = stream(2, 3, true);
  ASSERT_EQ(a.size() % 512, 0u);
  ASSERT_EQ(b.size() % 512, 0u);
  Bytes both = a;
  Append(both, b);
  Append(both, c);
  const std::int64_t at = 1024;
  const auto files = zvtest::ScanFixtures(engine, {{at, both}}, 64);
  const std::vector<zvtest::Delivered> expected = {
      {at, at + Size(a), "video/mpeg", "MPG"},
      {at + Size(a), at + Size(a) + Size(b), "video/mpeg", "MPG"},
      {at + Size(a) + Size(b), at + Size(both), "video/mpeg", "MPG"},
  };
  EXPECT_EQ(files, expected);
}

TEST_F(MpegHandler, EndCodeSearchForStreamsTheWalkCannotFollow) {
  CMPEGContentHandler handler(&engine);
  std::vector<EndCase> cases;
  {
    Bytes b = Unfollowable();
    Append(b, kEndCode);
    cases.push_back({"an end code, then bytes that are no pack start", b, Random(64, 9), Size(b)});
    cases.push_back({"an end code whose last byte ends the data", b, {}, Size(b)});
    Bytes cut = b;
    Append(cut, {0x00, 0x00, 0x01});
    cases.push_back({"an end code followed by a cut pack start code", cut, {}, Size(b)});
    Bytes on = b;
    Append(on, Unfollowable());
    Append(on, kEndCode);
    cases.push_back({"an end code followed by a pack start goes on to a later one", on,
                     Random(64, 10), Size(on)});
    Bytes last = b;
    Append(last, Unfollowable());
    cases.push_back(
        {"without a later one, the last end code ends it", last, Random(64, 11), Size(b)});
  }
  {
    Bytes b = Unfollowable();
    Append(b, {0x00, 0x00, 0x00, 0x01, 0xB9});
    cases.push_back({"00 00 00 01 B9 holds an end code", b, Random(64, 12), Size(b)});
  }
  {
    // The search reads pieces of 64 KiB from just past the pack start code:
    // this end code begins two bytes before the first piece's end.
    Bytes b = Unfollowable(65536 - 2);
    Append(b, kEndCode);
    cases.push_back({"an end code across two read pieces", b, Random(64, 13), Size(b)});
  }
  cases.push_back({"no end code at all", Unfollowable(), Random(5000, 14), -1});
  {
    Bytes b = {0x00, 0x00, 0x01, 0xB9};
    Append(b, Random(64, 15));
    cases.push_back({"an end code at the block: no pack start", b, {}, -1});
  }
  {
    Bytes b = {0x00, 0x00, 0x01, 0xB3};
    Append(b, Random(64, 16));
    Append(b, kEndCode);
    cases.push_back({"a sequence header at the block: no pack start", b, Random(16, 17), -1});
  }
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.what);
    zvtest::ExpectWholeFileAt(handler, c.fixture, c.after, c.end);
  }
}

TEST_F(MpegHandler, SizeLimits) {
  CMPEGContentHandler handler(&engine);
  ASSERT_TRUE(handler.SetIntProp("MinSize", 1024));
  Bytes small = WholePack();
  Append(small, kEndCode);
  zvtest::MemoryStream stream(small);
  bool found = false;
  std::int64_t start = -1, end = -1;
  EXPECT_FALSE(handler.FindStart(&stream, 512, &found, &start, &end));
  EXPECT_FALSE(found);

  // "MaxSize" at its minimum: an end code that would end 1 byte past the
  // limit is not met, one that ends at it is.
  CMPEGContentHandler bounded(&engine);
  ASSERT_TRUE(bounded.SetIntProp("MaxSize", 2048));
  const std::size_t limit = 2048 * 1024;
  for (std::size_t codeEnd : {limit, limit + 1}) {
    SCOPED_TRACE(codeEnd);
    Bytes b = Unfollowable(codeEnd - 8);
    Append(b, kEndCode);
    Append(b, Random(16, 18));
    zvtest::MemoryStream s(b);
    found = false;
    const bool reported = bounded.FindStart(&s, 512, &found, &start, &end);
    EXPECT_EQ(reported, codeEnd == limit);
    if (reported) {
      EXPECT_EQ(end, static_cast<std::int64_t>(limit));
    }
  }
}

// The walk moves forward by at least 4 bytes per item and never past the
// limit; the search reads in pieces, not per byte.
TEST_F(MpegHandler, WalksAndSearchesEndWithinBoundedReads) {
  CMPEGContentHandler handler(&engine);
  Bytes zeroLength = Pack2();
  for (int i = 0; i < 20000; ++i) Append(zeroLength, Pes(0xE0, 0));
  EXPECT_LE(zvtest::CountSearchReads(handler, zeroLength, zeroLength.size()).findStart, 4);
  Bytes huge = Pack2();
  Append(huge, {0x00, 0x00, 0x01, 0xE0, 0xFF, 0xFF});
  EXPECT_LE(zvtest::CountSearchReads(handler, huge, 1 << 20).findStart, 24);
  EXPECT_LE(zvtest::CountSearchReads(handler, Unfollowable(), 1 << 20).findStart, 24)
      << "a 1 MiB search in pieces of 64 KiB";
}

// FindStart at every block of stream, in order, as the scan asks: the
// answers, and the bytes read.
std::vector<zvtest::SearchAnswer> AskEveryBlock(CMPEGContentHandler& handler,
                                                zvtest::MemoryStream& stream) {
  std::vector<zvtest::SearchAnswer> answers;
  for (std::int64_t p = 0; p < stream.GetSize(); p += 512) {
    stream.SetPosition(p);
    zvtest::SearchAnswer a;
    a.result = handler.FindStart(&stream, 512, &a.found, &a.start, &a.end);
    answers.push_back(a);
  }
  return answers;
}

// A long stream whose items cannot be followed and that holds no end code
// is refused at every block inside it; each block starts the search again
// up to max, but the reads stay proportional to the medium.
TEST_F(MpegHandler, ARefusedStreamLongerThanMaxIsReadAboutOnce) {
  CMPEGContentHandler handler(&engine);
  ASSERT_TRUE(handler.SetIntProp("MaxSize", 2048));
  const std::size_t medium = 8 * 1024 * 1024;
  Bytes b = Random(medium, 19);
  for (std::size_t p = 0; p < medium; p += 512) {
    b[p] = 0x00;
    b[p + 1] = 0x00;
    b[p + 2] = 0x01;
    b[p + 3] = 0xBA;
  }
  zvtest::MemoryStream stream(b);
  for (const zvtest::SearchAnswer& a : AskEveryBlock(handler, stream)) ASSERT_FALSE(a.result);
  EXPECT_LT(stream.bytesRead, 3 * static_cast<std::int64_t>(medium));
}

// The record of the last search gives every block the answer a search of its
// own would give: streams with end codes that go on, end codes that end
// them, and pack starts at many blocks, asked block by block.
TEST_F(MpegHandler, AnswersFromTheRecordEqualFreshSearches) {
  std::mt19937 gen(20);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::size_t medium = 3 * 1024 * 1024;
    Bytes b = Random(medium, 21 + round);
    for (std::size_t p = 0; p < medium; p += 512 * (16 + round * 8)) {
      const Bytes start = Unfollowable(8);
      std::copy(start.begin(), start.end(), b.begin() + static_cast<std::ptrdiff_t>(p));
    }
    for (int i = 0; i < 40; ++i) {
      const std::size_t at = gen() % (medium - 8);
      std::copy(kEndCode.begin(), kEndCode.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
      if (gen() % 4 != 0) {
        const Bytes pack = {0x00, 0x00, 0x01, 0xBA};
        std::copy(pack.begin(), pack.end(), b.begin() + static_cast<std::ptrdiff_t>(at + 4));
      }
    }
    CMPEGContentHandler remembering(&engine);
    ASSERT_TRUE(remembering.SetIntProp("MaxSize", 2048));
    zvtest::MemoryStream stream(b);
    const auto answers = AskEveryBlock(remembering, stream);
    for (std::size_t i = 0; i < answers.size(); ++i) {
      const std::int64_t p = static_cast<std::int64_t>(i) * 512;
      if (b[static_cast<std::size_t>(p) + 3] != 0xBA || b[static_cast<std::size_t>(p)] != 0)
        continue;
      CMPEGContentHandler fresh(nullptr);
      ASSERT_TRUE(fresh.SetIntProp("MaxSize", 2048));
      zvtest::MemoryStream own(b);
      own.SetPosition(p);
      zvtest::SearchAnswer a;
      a.result = fresh.FindStart(&own, 512, &a.found, &a.start, &a.end);
      ASSERT_EQ(answers[i], a) << "block at " << p;
    }
  }
}

// A new scan of another medium of the same size, asked about a later block
// on the same stream object, does not take the old record's answers.
TEST_F(MpegHandler, ARecordIsNotTakenForAnotherMediumOfTheSameStream) {
  CMPEGContentHandler handler(&engine);
  Bytes first = Unfollowable(100000);
  Bytes second = {0x00, 0x00, 0x01, 0xB3};
  Append(second, Random(508, 23));
  Bytes stream2 = Unfollowable(50000);
  Append(stream2, kEndCode);
  Append(second, stream2);
  Append(second, Random(first.size() - second.size(), 24));
  zvtest::MemoryStream stream(first);
  bool found = false;
  std::int64_t start = -1, end = -1;
  EXPECT_FALSE(handler.FindStart(&stream, 512, &found, &start, &end));
  ASSERT_EQ(stream.Bytes().size(), second.size());
  stream.Bytes() = second;
  stream.SetPosition(512);
  ASSERT_TRUE(handler.FindStart(&stream, 512, &found, &start, &end));
  EXPECT_EQ(end, 512 + Size(stream2));
}

TEST_F(MpegHandler, ScanDeliversEachStream) {
  CMPEGContentHandler handler(&engine);
  Bytes walked;
  for (int i = 0; i < 3; ++i) Append(walked, WholePack());
  Bytes searched = Unfollowable();
  Append(searched, kEndCode);
  Bytes lone = Pack2();
  const auto files = zvtest::ScanFixtures(
      engine, {{512, walked}, {4096, searched}, {6144, lone}, {6144 + 512, Random(512, 22)}}, 16);
  const std::vector<zvtest::Delivered> expected = {
      {512, 512 + Size(walked), "video/mpeg", "MPG"},
      {4096, 4096 + Size(searched), "video/mpeg", "MPG"},
  };
  EXPECT_EQ(files, expected);
}

}  // namespace
