// The QuickTime handler: the start types, the atom walk of FindEnd on
// fixtures built here (each at offset 0, behind an odd prefix and across a
// block boundary), the type from the file-type atom, walks on damaged sizes,
// and a scan through the engine (the file stays open until the scan asks for
// its end).
#include "qt_content_handler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/zorvanta.h"
#include "qt_fixture.h"
#include "tests/support/handler_checks.h"
#include "tests/support/memory_stream.h"

namespace {

using zvtest::Bytes;

using namespace qtfix;

class QtHandler : public testing::Test {
 protected:
  ZV::CZorvanta engine;
};

TEST_F(QtHandler, IdentityAndNoMissingStarts) {
  CQTContentHandler handler(&engine);
  EXPECT_STREQ(handler.GetName(), "CH_QUENNL_VIDEO_QT");
  EXPECT_STREQ(handler.GetMimeTypes(), "video/quicktime;video/mp4;video/3gpp;video/3gpp2");
  zvtest::MemoryStream stream(Movie());
  std::int64_t out = 7;
  EXPECT_FALSE(handler.FindMissingStart(&stream, 512, &out));
  EXPECT_EQ(out, 7);
  EXPECT_EQ(stream.reads, 0);
}

TEST_F(QtHandler, OnlySixFirstAtomTypesBeginAFile) {
  CQTContentHandler handler(&engine);
  for (const char* type : {"moov", "mdat", "pnot", "wide", "ftyp", "skip"}) {
    SCOPED_TRACE(type);
    Bytes b;
    AppendAtom(b, type, 16);
    const zvtest::SearchAnswer a = zvtest::ShiftedFindStart(handler, b);
    EXPECT_TRUE(a.result);
    EXPECT_TRUE(a.found);
    EXPECT_EQ(a.start, 0);
    EXPECT_EQ(a.end, -1) << "the end is left to FindEnd";
  }
  for (const char* type : {"free", "uuid", "MOOV", "mda", "udta"}) {
    SCOPED_TRACE(type);
    Bytes b;
    AppendAtom(b, type, 16, 8);
    EXPECT_FALSE(zvtest::ShiftedFindStart(handler, b).result);
  }
}

struct EndCase {
  const char* what;
  Bytes fixture;
  Bytes after;
  bool ended;
  std::int64_t end;
};

// Each case's fixture, with its bytes after, ends as the case says.
void ExpectEnds(CQTContentHandler& handler, const std::vector<EndCase>& cases) {
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.what);
    const zvtest::SearchAnswer a = zvtest::ShiftedFindEnd(handler, c.fixture, c.after);
    EXPECT_EQ(a.result, c.ended);
    if (c.ended) {
      EXPECT_EQ(a.end, c.end);
    }
  }
}

TEST_F(QtHandler, FindEndWalksTheTopLevelAtoms) {
  CQTContentHandler handler(&engine);
  std::vector<EndCase> cases;
  const std::int64_t movie = static_cast<std::int64_t>(Movie().size());
  cases.push_back({"ftyp, moov, mdat, then a JPEG start", Movie(), kJpegStart, true, movie});
  cases.push_back({"a window that ends where the JPEG starts", Movie(), {}, false, -1});
  {
    Bytes b = Ftyp("isom");
    AppendAtom(b, "free", 8);  // no body: the next header follows at once
    AppendAtom(b, "uuid", 20);
    AppendAtom(b, "mdat", 8);
    cases.push_back({"atoms of size 8, free and uuid inside the walk", b, kJpegStart, true,
                     static_cast<std::int64_t>(b.size())});
  }
  for (std::uint32_t size : {0u, 1u, 7u}) {
    Bytes b = Ftyp("isom");
    AppendAtom(b, "mdat", size, 64);
    cases.push_back({"an atom size below 8 skips past the window", b, kJpegStart, false, -1});
  }
  {
    Bytes b = Ftyp("isom");
    AppendAtom(b, "mdat", 5000, 100);
    cases.push_back({"an atom that runs past the window", b, kJpegStart, false, -1});
  }
  {
    Bytes b = Ftyp("isom");
    b.push_back(0);
    cases.push_back({"a header cut by the window's end", b, {0, 0, 0, 'm'}, false, -1});
  }
  {
    Bytes b;
    AppendAtom(b, "mdat", 64);
    Bytes after = {0, 0, 0, 16, 'f', 'r', 0xE9, 'e'};  // a byte of 128 or more is no letter
    cases.push_back({"a type with a byte above 127", b, after, true, 64});
    cases.push_back({"a type with a digit", b, {0, 0, 0, 16, 'm', 'p', '4', 'a'}, true, 64});
  }
  ExpectEnds(handler, cases);
}

// A fragmented movie whose closing index has size 0: its "mfro" child names
// the index's length, and the walk goes on behind it.
TEST_F(QtHandler, AnIndexOfSizeZeroEndsWhereItsSizeAtomSays) {
  CQTContentHandler handler(&engine);
  // ftyp, moov, moof, mdat, then mfra of size 0 holding two tfra and mfro.
  // The tfra's size field is childSize (0: to the index's end); its body 32
  // bytes either way.
  const auto movie = [](std::uint32_t named, bool withMfro, const char* childType = "tfra",
                        std::uint32_t childSize = 40) {
    Bytes b = Ftyp("isom");
    AppendAtom(b, "moov", 100);
    AppendAtom(b, "moof", 40);
    AppendAtom(b, "mdat", 300);
    AppendAtom(b, "mfra", 0, 0);
    AppendAtom(b, "tfra", 40);
    AppendAtom(b, childType, childSize, 32);
    if (withMfro) {
      zvtest::AppendU32BE(b, 16);
      zvtest::Append(b, "mfro");
      zvtest::AppendU32BE(b, 0);
      zvtest::AppendU32BE(b, named);
    }
    return b;
  };
  const std::int64_t whole = static_cast<std::int64_t>(movie(104, true).size());
  Bytes stray = {0, 0, 0, 104};
  stray.insert(stray.end(), kJpegStart.begin(), kJpegStart.end());
  const std::vector<EndCase> cases = {
      {"mfro names the index's 104 bytes", movie(104, true), kJpegStart, true, whole},
      {"4 more bytes behind the index", movie(104, true), stray, true, whole},
      {"mfro names 108 bytes", movie(108, true), kJpegStart, false, -1},
      {"mfro names 0 bytes", movie(0, true), kJpegStart, false, -1},
      {"no mfro: the next header is no atom", movie(104, false), kJpegStart, false, -1},
      {"no mfro before the window's end", movie(104, false), {}, false, -1},
      {"a child that is no atom", movie(104, true, "tf1a"), kJpegStart, false, -1},
      {"the last tfra of size 0: the mfro searched", movie(104, true, "tfra", 0), kJpegStart,
       true, whole},
      {"the last tfra of size 0, mfro names 108 bytes", movie(108, true, "tfra", 0), kJpegStart,
       false, -1},
      {"the last tfra of size 0, no mfro", movie(104, false, "tfra", 0), kJpegStart, false, -1},
  };
  ExpectEnds(handler, cases);
}

TEST_F(QtHandler, FindEndKeepsTheSizeLimits) {
  CQTContentHandler handler(&engine);
  Bytes big = Ftyp("isom");
  AppendAtom(big, "mdat", 2048 * 1024 - 24);  // exactly 2048 KiB
  zvtest::MemoryStream stream(big);
  stream.Bytes().insert(stream.Bytes().end(), kJpegStart.begin(), kJpegStart.end());
  std::int64_t end = -1;
  ASSERT_TRUE(handler.SetIntProp("MaxSize", 2048));
  EXPECT_TRUE(handler.FindEnd(&stream, 512, &end));
  EXPECT_EQ(end, 2048 * 1024);
  Bytes over = Ftyp("isom");
  AppendAtom(over, "mdat", 2048 * 1024 - 23);
  over.insert(over.end(), kJpegStart.begin(), kJpegStart.end());
  zvtest::MemoryStream overStream(over);
  EXPECT_FALSE(handler.FindEnd(&overStream, 512, &end));

  ASSERT_TRUE(handler.SetIntProp("MinSize", 1024));
  Bytes small = Movie();
  small.insert(small.end(), kJpegStart.begin(), kJpegStart.end());
  zvtest::MemoryStream smallStream(small);
  EXPECT_FALSE(handler.FindEnd(&smallStream, 512, &end));
}

TEST_F(QtHandler, TypeComesFromTheFileTypeAtom) {
  CQTContentHandler handler(&engine);
  struct TypeCase {
    const char* what;
    Bytes file;
    const char* mime;
    const char* extension;
  };
  Bytes mdatFirst;
  AppendAtom(mdatFirst, "mdat", 64);
  Bytes shortFtyp = Ftyp("isom");
  shortFtyp.resize(23);
  const TypeCase cases[] = {
      {"isom", Ftyp("isom"), "video/mp4", "MP4"},
      {"mmp4", Ftyp("mmp4"), "video/mp4", "MP4"},
      {"3gp4", Ftyp("3gp4"), "video/3gpp", "3GP"},
      {"3g2a with 3g2a at bytes 20-23", Ftyp("3g2a", "3g2a"), "video/3gpp2", "3G2"},
      {"3g2a with isom at bytes 20-23", Ftyp("3g2a", "isom"), "video/mp4", "MP4"},
      {"the QuickTime brand", Ftyp("qt  "), "video/mp4", "MP4"},
      {"a movie that begins with mdat", mdatFirst, "video/quicktime", "MOV"},
      {"ftyp cut before byte 24", shortFtyp, "video/quicktime", "MOV"},
      {"an empty file", {}, "video/quicktime", "MOV"},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.what);
    zvtest::MemoryStream stream(c.file);
    char buffer[1024] = "untouched";
    EXPECT_TRUE(handler.GetMimeType(&stream, buffer));
    EXPECT_STREQ(buffer, c.mime);
    char extension[1024] = {};
    EXPECT_TRUE(handler.GetExtension(buffer, extension));
    EXPECT_STREQ(extension, c.extension);
  }
}

// Every atom moves the walk forward by at least its header, and the walk
// stops at the window's end.
TEST_F(QtHandler, WalksEndWithinBoundedReads) {
  CQTContentHandler handler(&engine);
  for (std::uint32_t size : {0u, 1u, 0xFFFFFFFFu, 0x80000000u}) {
    SCOPED_TRACE(size);
    Bytes b;
    AppendAtom(b, "mdat", size, 0);
    const zvtest::ReadCounts reads = zvtest::CountSearchReads(handler, b, 1 << 20);
    EXPECT_LE(reads.findStart, 1);
    EXPECT_LE(reads.findEnd, 2);
  }
  Bytes chain;
  for (int i = 0; i < 10000; ++i) AppendAtom(chain, "free", 8);
  EXPECT_LE(zvtest::CountSearchReads(handler, chain, chain.size() + 64).findEnd, 4);
}

TEST_F(QtHandler, ScanEndsEachOpenMovieAtItsLastAtom) {
  CQTContentHandler handler(&engine);
  Bytes mov;
  AppendAtom(mov, "mdat", 300);
  AppendAtom(mov, "moov", 100);
  const auto files = zvtest::ScanFixtures(engine,
                                          {{512, Movie()},
                                           {4096, Ftyp("3gp4")},
                                           {4096 + 24, {0, 0, 0, 16, 'm', 'o', 'o', 'v'}},
                                           {6144, mov}},
                                          16);
  const std::int64_t movie = static_cast<std::int64_t>(Movie().size());
  const std::vector<zvtest::Delivered> expected = {
      {512, 512 + movie, "video/mp4", "MP4"},
      {4096, 4096 + 24 + 16, "video/3gpp", "3GP"},
      {6144, 6144 + 400, "video/quicktime", "MOV"},
  };
  EXPECT_EQ(files, expected);
}

}  // namespace
