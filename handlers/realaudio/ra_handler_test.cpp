// The RealAudio handler: the record walk on fixtures built here (each at
// offset 0, behind an odd prefix and across a block boundary), the size
// limits, walks on zero and huge lengths, and a scan through the engine.
#include "ra_content_handler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/zorvanta.h"
#include "ra_fixture.h"
#include "tests/support/handler_checks.h"
#include "tests/support/memory_stream.h"

namespace {

using zvtest::Bytes;

using namespace rafix;

class RaHandler : public testing::Test {
 protected:
  ZV::CZorvanta engine;
};

TEST_F(RaHandler, IdentityAndNoOpenFiles) {
  CRMContentHandler handler(&engine);
  EXPECT_STREQ(handler.GetName(), "CH_QUENNL_AUDIO_RA");
  EXPECT_STREQ(handler.GetMimeTypes(), "audio/x-pn-realaudio");
  char buffer[1024] = {};
  EXPECT_TRUE(handler.GetMimeType(nullptr, buffer));
  EXPECT_STREQ(buffer, "audio/x-pn-realaudio");
  EXPECT_TRUE(handler.GetExtension(buffer, buffer));
  EXPECT_STREQ(buffer, "RA");
  Bytes b;
  AppendRecord(b, ".ra\xfd", 20);
  zvtest::ExpectNoOpenFiles(handler, b);
}

struct WalkCase {
  const char* what;
  Bytes fixture;
  Bytes after;
  std::int64_t end;  // -1: not reported
};

TEST_F(RaHandler, WalksTheRecordsToTheFirstThatIsNotLetters) {
  CRMContentHandler handler(&engine);
  std::vector<WalkCase> cases;
  {
    Bytes b;
    AppendRecord(b, ".ra\xfd", 50);
    AppendRecord(b, "DATA", 20);
    cases.push_back({"a header, one record of letters, then no letters", b, NotLetters(), 102});
  }
  {
    Bytes b;
    AppendRecord(b, ".ra\xfd", 40);
    cases.push_back({"data with a digit right after the header", b, NotLetters(), 56});
  }
  for (const char* other : {".RA\xfd", ".rA\xfd", "ra.\xfd", "\0.ra", ".ra\x00", ".ra4",
                            ".raa", ".ra\xff", ".ra\xfc"}) {
    Bytes b;
    AppendRecord(b, std::string(other, 4), 10);
    cases.push_back({"no .ra FD signature", b, NotLetters(), -1});
  }
  {
    Bytes b;
    AppendRecord(b, ".ra\xfd", 30);
    cases.push_back({"data ending where the header's length ends", b, {}, 46});
    cases.push_back({"a record cut by the data's end", b, Bytes(15, 'A'), 46});
  }
  {
    Bytes b;
    AppendRecord(b, ".ra\xfd", 1000, 30);
    cases.push_back({"a length past the data's end ends the file there", b, Bytes(10, 'A'), 56});
  }
  {
    Bytes b;
    AppendRecord(b, ".ra\xfd", 0);
    AppendRecord(b, "abcd", 0);
    AppendRecord(b, "WXYZ", 0);
    cases.push_back({"records of length 0 move on by their header", b, NotLetters(), 48});
  }
  {
    Bytes b = {'.', 'r', 'a', 0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    cases.push_back({"a header cut by the data's end", b, {}, -1});
  }
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.what);
    zvtest::ExpectWholeFileAt(handler, c.fixture, c.after, c.end);
  }
}

// A version 4 or 5 header declares the file's size in its length field: the
// file ends there, also where what lies behind it reads as a record of
// letters whose length runs on to the data's end (another file's atom or
// chunk). A header without that version mark keeps the record walk.
TEST_F(RaHandler, AVersionedHeaderEndsTheFileAtItsDeclaredSize) {
  CRMContentHandler handler(&engine);
  const auto join = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // What lies 1016 bytes on: a movie's "mdat" atom, which reads as a record
  // of letters whose length runs past the data.
  Bytes foreign = {'m', 'd', 'a', 't'};
  foreign.insert(foreign.end(), 8, 0x20);
  zvtest::AppendU32BE(foreign, 0x7FFFFFF0);
  foreign.insert(foreign.end(), 600, 0x55);
  Bytes letters;
  AppendRecord(letters, "DATA", 20);
  letters = join(letters, NotLetters());
  std::vector<WalkCase> cases;
  for (char version : {'4', '5'}) {
    const Bytes stub = VersionedHeader(version, 1000, 114);
    const Bytes whole = VersionedHeader(version, 1000, 1000);
    cases.push_back({"a stub, foreign data at its declared end", stub,
                     join(Bytes(1000 - 114, 0x33), foreign), 1016});
    cases.push_back({"a whole file, foreign data behind it", whole, foreign, 1016});
    cases.push_back({"a whole file, a record of letters behind it", whole, letters, 1016});
    cases.push_back({"a whole file ending with the data", whole, {}, 1016});
    cases.push_back({"a stub whose declared size runs past the data", stub, {}, 130});
  }
  {
    Bytes b = VersionedHeader('3', 1000, 1000);
    cases.push_back({"no version 4 or 5 mark: the walk goes on", b, letters, 1016 + 36});
  }
  {
    // Laid out as the version 4 header of a real file: n = the audio bytes
    // + the header's bytes behind offset 16 + 2; a 130-byte header (its size
    // less 16 at offset 18), then 10 frames of 348 audio bytes (their sum at
    // offset 28). The file keeps all its audio.
    constexpr std::uint32_t kHeader = 130, kAudio = 10 * 348;
    Bytes b = VersionedHeader('4', kAudio + (kHeader - 16) + 2, 0);
    zvtest::AppendU16BE(b, 4);
    zvtest::AppendU32BE(b, kHeader - 16);
    zvtest::AppendU16BE(b, 4);
    zvtest::AppendU32BE(b, 348);
    zvtest::AppendU32BE(b, kAudio);
    b.resize(kHeader + kAudio, 0x01);
    cases.push_back({"a real file's header: header and audio bytes lie within 16 + n", b, foreign,
                     kHeader + kAudio + 2});
  }
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.what);
    zvtest::ExpectWholeFileAt(handler, c.fixture, c.after, c.end);
  }
}

TEST_F(RaHandler, FilesOutsideTheSizeLimitsAreNotReported) {
  CRMContentHandler handler(&engine);
  const Bytes notLetters = NotLetters();
  ASSERT_TRUE(handler.SetIntProp("MaxSize", 2048));
  Bytes big;
  AppendRecord(big, ".ra\xfd", 3 * 1024 * 1024);
  big.insert(big.end(), notLetters.begin(), notLetters.end());
  zvtest::MemoryStream stream(big);
  bool found = false;
  std::int64_t start = -1, end = -1;
  EXPECT_FALSE(handler.FindStart(&stream, 512, &found, &start, &end));
  EXPECT_FALSE(found);

  ASSERT_TRUE(handler.SetIntProp("MaxSize", 524288));
  ASSERT_TRUE(handler.SetIntProp("MinSize", 64));
  Bytes small;
  AppendRecord(small, ".ra\xfd", 65536 - 17);
  small.insert(small.end(), notLetters.begin(), notLetters.end());
  zvtest::MemoryStream smallStream(small);
  EXPECT_FALSE(handler.FindStart(&smallStream, 512, &found, &start, &end)) << "65535 bytes";
  Bytes enough;
  AppendRecord(enough, ".ra\xfd", 65536 - 16);
  enough.insert(enough.end(), notLetters.begin(), notLetters.end());
  zvtest::MemoryStream enoughStream(enough);
  EXPECT_TRUE(handler.FindStart(&enoughStream, 512, &found, &start, &end));
  EXPECT_EQ(end, 65536);
}

// Every record moves the walk forward by at least its header, and the walk
// ends at max or at the data's end.
TEST_F(RaHandler, WalksEndWithinBoundedReads) {
  CRMContentHandler handler(&engine);
  for (std::uint32_t n : {0u, 0xFFFFFFFFu, 0x80000000u}) {
    SCOPED_TRACE(n);
    Bytes b;
    AppendRecord(b, ".ra\xfd", n, 0);
    for (int i = 0; i < 5000; ++i) AppendRecord(b, "abcd", 0);
    const zvtest::ReadCounts reads = zvtest::CountSearchReads(handler, b, b.size() + 512);
    EXPECT_LE(reads.findStart, 5);
    EXPECT_EQ(reads.findEnd, 0);
  }
}

TEST_F(RaHandler, ScanDeliversEachFile) {
  CRMContentHandler handler(&engine);
  Bytes a;
  AppendRecord(a, ".ra\xfd", 50);
  AppendRecord(a, "DATA", 20);
  Bytes b;
  AppendRecord(b, ".ra\xfd", 700);
  const auto files = zvtest::ScanFixtures(engine, {{512, a}, {2048, b}}, 16);
  const std::vector<zvtest::Delivered> expected = {
      {512, 614, "audio/x-pn-realaudio", "RA"},
      {2048, 2048 + 716, "audio/x-pn-realaudio", "RA"},
  };
  EXPECT_EQ(files, expected);
}

}  // namespace
