// The ASF handler: the GUID table, the object walk on fixtures built here
// (each at offset 0, behind an odd prefix and across a block boundary), its
// log lines, walks that end on damaged sizes, and a scan through the engine.
#include "asf_content_handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "asf_fixture.h"
#include "asf_guids.h"
#include "core/zorvanta.h"
#include "tests/support/handler_checks.h"
#include "tests/support/memory_stream.h"
#include "tests/support/recording_event_handler.h"

namespace {

using zvtest::Bytes;

using namespace asffix;

class AsfHandler : public testing::Test {
 protected:
  void SetUp() override { engine.SetEventHandler(&events); }
  ZV::CZorvanta engine;
  zvtest::RecordingEventHandler events;
};

TEST(AsfGuids, TheTableHoldsTheFiftyNineGuidsInTheMediumsByteOrder) {
  const asf::Guid header = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                            0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  EXPECT_EQ(asf::KnownGuid(0), header);
  // Entry 33, Media Object Index Parameters: 6B203BAD-3F11-4E84-ACA8-D7613DE2CFA7.
  const asf::Guid entry33 = {0xAD, 0x3B, 0x20, 0x6B, 0x11, 0x3F, 0x84, 0x4E,
                             0xAC, 0xA8, 0xD7, 0x61, 0x3D, 0xE2, 0xCF, 0xA7};
  EXPECT_EQ(asf::KnownGuid(32), entry33);
  // The last entry, Payload Extension System Sample Duration.
  const asf::Guid last = {0x50, 0x94, 0xBD, 0xC6, 0x7F, 0x86, 0x07, 0x49,
                          0x83, 0xA3, 0xC7, 0x79, 0x21, 0xB7, 0x33, 0xAD};
  EXPECT_EQ(asf::KnownGuid(asf::kGuidCount - 1), last);

  std::set<asf::Guid> distinct;
  for (std::size_t i = 0; i < asf::kGuidCount; ++i) {
    distinct.insert(asf::KnownGuid(i));
    EXPECT_EQ(asf::FindKnownGuid(asf::KnownGuid(i)), static_cast<int>(i));
  }
  EXPECT_EQ(distinct.size(), asf::kGuidCount);

  // One byte off anywhere, or the text-order bytes of a GUID: not known.
  for (std::size_t at : {0, 3, 4, 7, 8, 15}) {
    asf::Guid g = header;
    g[at] ^= 0x01;
    EXPECT_EQ(asf::FindKnownGuid(g), -1) << "byte " << at;
  }
  const asf::Guid textOrder = {0x75, 0xB2, 0x26, 0x30, 0x66, 0x8E, 0x11, 0xCF,
                               0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  EXPECT_EQ(asf::FindKnownGuid(textOrder), -1);
}

TEST(AsfGuids, LogFormOfAGuidDropsLeadingZeros) {
  EXPECT_EQ(asf::FormatGuid(asf::KnownGuid(0)), "75b22630-668e-11cf-a6d90aa062ce6c");
  // Simple Index 33000890-E5B1-11CF-89F4-00A0C90349CB.
  EXPECT_EQ(asf::FormatGuid(asf::KnownGuid(2)), "33000890-e5b1-11cf-89f40a0c9349cb");
  const asf::Guid zeros{};
  EXPECT_EQ(asf::FormatGuid(zeros), "0-0-0-00000000");
}

TEST_F(AsfHandler, IdentityAndTypes) {
  CASFContentHandler handler(&engine);
  EXPECT_STREQ(handler.GetName(), "CH_QUENNL_VIDEO_ASF");
  EXPECT_STREQ(handler.GetMimeTypes(), "audio/x-ms-wma;video/x-ms-wmv;video/x-ms-asf");
  char buffer[1024] = "untouched";
  EXPECT_TRUE(handler.GetMimeType(nullptr, buffer)) << "the file is not read";
  EXPECT_STREQ(buffer, "video/x-ms-asf");
  EXPECT_TRUE(handler.GetExtension(buffer, buffer));
  EXPECT_STREQ(buffer, "ASF");
  zvtest::ExpectNoOpenFiles(handler, HeaderDataIndex());
}

struct WalkCase {
  const char* what;
  Bytes fixture;     // starts at the block
  Bytes after;       // follows it; the stream ends after it
  std::int64_t end;  // relative to the block; -1: not reported
};

std::vector<WalkCase> WalkCases() {
  std::vector<WalkCase> cases;
  {
    Bytes b = HeaderDataIndex();
    const std::int64_t end = static_cast<std::int64_t>(b.size());
    cases.push_back({"Header, Data, Simple Index, then no GUID", b, Unknown(), end});
  }
  for (int first : {kData, kAudioMedia}) {
    Bytes b;
    AppendObject(b, first, 40);
    AppendObject(b, kHeader, 24);
    const std::int64_t end = static_cast<std::int64_t>(b.size());
    cases.push_back(
        {first == kData ? "a start with the Data GUID" : "a start with the Audio Media GUID", b,
         Unknown(), end});
  }
  {
    Bytes b;
    AppendObject(b, kHeader, 24);  // no body: the next GUID follows the header
    AppendObject(b, kData, 24);
    cases.push_back({"objects of size 24", b, Unknown(), 48});
  }
  // A chain the source's end ends or cuts: whole where the end falls
  // between objects; otherwise cut, its end past the source's (the object's
  // own end, or one byte past the source's where the end cut a header).
  const std::int64_t chain = static_cast<std::int64_t>(HeaderDataIndex().size());
  cases.push_back({"a chain that ends at the source end", HeaderDataIndex(), {}, chain});
  {
    Bytes b = HeaderDataIndex();
    b.resize(b.size() - 1);
    cases.push_back({"a chain whose last object runs past the source end", b, {}, chain});
  }
  {
    Bytes b = HeaderDataIndex();
    cases.push_back(
        {"a chain followed by a GUID cut by the source end", b, Bytes(15, 0x5A), chain + 15 + 1});
  }
  {
    Bytes b;
    AppendObject(b, kHeader, 100);
    cases.push_back({"an unknown GUID right after the first object", b, Unknown(), 100});
  }
  for (std::uint64_t bad :
       {std::uint64_t{0}, std::uint64_t{23}, std::uint64_t{1} << 63, ~std::uint64_t{0} - 23}) {
    Bytes b;
    AppendObject(b, kHeader, 64);
    AppendObject(b, kData, bad, 40);
    Bytes tail = Unknown();
    cases.push_back({"a size below a header or with its top bit set ends the walk at that object",
                     b, tail, 64});
    Bytes first;
    AppendObject(first, kHeader, bad, 40);
    cases.push_back({"such a size in the first object: nothing", first, tail, -1});
  }
  {
    Bytes b;
    AppendObject(b, kHeader, 1000, 40);  // claims more than the data holds
    cases.push_back({"a size past the source end, no Header Object's body: nothing", b, Unknown(), -1});
  }
  {
    // A Header Object the source's end cuts: its count, reserved bytes 1
    // and 2, and a known GUID as its first object tell it from other data.
    Bytes b;
    AppendGuid(b, kHeader);
    AppendU64LE(b, 1000);
    zvtest::AppendU32LE(b, 3);
    b.push_back(1);
    b.push_back(2);
    AppendObject(b, kAudioMedia, 40);
    cases.push_back({"a Header Object past the source end", b, Unknown(), 1000});
    b[29] = 3;
    cases.push_back({"the same with reserved bytes 1 and 3", b, Unknown(), -1});
  }
  cases.push_back({"no known GUID", Unknown(), Bytes(64, 0), -1});
  {
    Bytes b;
    AppendGuid(b, kHeader);
    zvtest::AppendU32LE(b, 100);  // the size field cut by the source end
    cases.push_back({"a size cut by the source end", b, {}, -1});
  }
  return cases;
}

TEST_F(AsfHandler, WalksTheObjectChainToTheFirstUnknownGuid) {
  CASFContentHandler handler(&engine);
  for (const WalkCase& c : WalkCases()) {
    SCOPED_TRACE(c.what);
    zvtest::ExpectWholeFileAt(handler, c.fixture, c.after, c.end);
  }
}

TEST_F(AsfHandler, LogsTheStartAndEveryKnownGuid) {
  CASFContentHandler handler(&engine);
  Bytes medium = HeaderDataIndex();
  const Bytes tail = Unknown();
  medium.insert(medium.end(), tail.begin(), tail.end());
  zvtest::MemoryStream stream(medium);
  bool found = false;
  std::int64_t start = -1, end = -1;
  ASSERT_TRUE(handler.FindStart(&stream, 512, &found, &start, &end));
  std::vector<std::string> lines;
  for (const auto& e : events.Of("Log"))
    lines.push_back("[" + e.category + "] " + std::to_string(e.level) + " " + e.text);
  const std::vector<std::string> expected = {
      "[CH_ASFMEDIA] 1 Found GUID 75b22630-668e-11cf-a6d90aa062ce6c",
      "[CH_ASFMEDIA] 2 Starting ASF Object scan",
      "[CH_ASFMEDIA] 1 Found GUID 75b22636-668e-11cf-a6d90aa062ce6c",
      "[CH_ASFMEDIA] 1 Found GUID 33000890-e5b1-11cf-89f40a0c9349cb",
  };
  EXPECT_EQ(lines, expected);

  events.Clear();
  zvtest::MemoryStream random(Bytes(512, 0x5A));
  EXPECT_FALSE(handler.FindStart(&random, 512, &found, &start, &end));
  EXPECT_TRUE(events.Of("Log").empty()) << "a rejected block logs nothing";
}

// Every walk moves forward by at least one header and stops at the data's
// end, whatever the size fields say.
TEST_F(AsfHandler, WalksEndWithinBoundedReads) {
  CASFContentHandler handler(&engine);
  for (std::uint64_t size :
       {std::uint64_t{0}, std::uint64_t{1} << 63, ~std::uint64_t{0}, std::uint64_t{1} << 40}) {
    SCOPED_TRACE(size);
    Bytes b;
    AppendObject(b, kHeader, size, 0);
    const zvtest::ReadCounts reads = zvtest::CountSearchReads(handler, b, 1 << 20);
    EXPECT_LE(reads.findStart, 4);
    EXPECT_EQ(reads.findEnd, 0);
  }
  // A long chain of 24-byte objects is read in a few pieces, not per object.
  Bytes chain;
  for (int i = 0; i < 4000; ++i) AppendObject(chain, i % 2 == 0 ? kHeader : kData, 24);
  const zvtest::ReadCounts reads = zvtest::CountSearchReads(handler, chain, chain.size() + 512);
  EXPECT_LE(reads.findStart, 4);
}

TEST_F(AsfHandler, ScanDeliversEveryFileTypedAsf) {
  CASFContentHandler handler(&engine);
  Bytes first = HeaderDataIndex();
  const Bytes tail = Unknown();
  first.insert(first.end(), tail.begin(), tail.end());
  Bytes audio;
  AppendObject(audio, kAudioMedia, 700);
  audio.insert(audio.end(), tail.begin(), tail.end());
  const auto files = zvtest::ScanFixtures(engine, {{512, first}, {4096, audio}}, 16);
  const std::vector<zvtest::Delivered> expected = {
      {512, 512 + 210, "video/x-ms-asf", "ASF"},
      {4096, 4096 + 700, "video/x-ms-asf", "ASF"},
  };
  EXPECT_EQ(files, expected);
}

}  // namespace
