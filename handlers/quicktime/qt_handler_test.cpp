// The QuickTime handler: the start types, the atom walk of FindEnd on
// fixtures built here (each at offset 0, behind an odd prefix and across a
// block boundary), the type from the file-type atom, walks on damaged sizes,
// and a scan through the engine (the file stays open until the scan asks for
// its end).
#include "qt_content_handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/zorvanta.h"
#include "plugin/span_reader.h"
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
    AppendAtom(b, type, std::string(type) == "wide" ? 8 : 16);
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

// Text at a block start: four characters, then the type.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Only an atom that can be a movie's first opens one: its size, and the atom
// behind it or the stream's end (each case behind the shifts' prefixes).
TEST_F(QtHandler, OnlyAFirstAtomThatCanOpenAMovieBeginsOne) {
  CQTContentHandler handler(&engine);
  const auto atom = [](const char* type, std::uint32_t size, std::size_t body) {
    Bytes b;
    AppendAtom(b, type, size, body);
    return b;
  };
  const auto then = [](Bytes b, const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
    return b;
  };
  const Bytes moov = atom("moov", 16, 8), mdat = atom("mdat", 16, 8), moof = atom("moof", 16, 8);
  Bytes large = {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 0, 0, 0, 0, 24};
  large.insert(large.end(), 8, 0x61);
  Bytes largeTooSmall = {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 0, 0, 0, 0, 8};
  const struct {
    const char* what;
    Bytes fixture;
    Bytes after;
    bool found;
  } cases[] = {
      {"ftyp, then moov", Ftyp("isom"), moov, true},
      {"ftyp, then a JPEG", Ftyp("isom"), kJpegStart, false},
      {"ftyp, then the stream's end", Ftyp("isom"), {}, true},
      {"ftyp, then a fragment", Ftyp("isom"), moof, true},
      {"ftyp, then another ftyp", Ftyp("isom"), Ftyp("isom"), false},
      {"ftyp cut by the stream's end", zvtest::Truncated(Ftyp("isom"), 20), {}, false},
      {"moov, then mdat", moov, mdat, true},
      {"mdat, then moov", mdat, moov, true},
      {"mdat, then free", mdat, atom("free", 8, 0), true},
      {"mdat, then a fragment's moof", mdat, moof, false},
      {"mdat, then the index of fragments", mdat, atom("mfra", 16, 8), false},
      {"mdat, then no atom", mdat, Text("\x01\x02\x03\x04" "abcd"), false},
      {"mdat, then a type of four letters no movie has", mdat, atom("abcd", 16, 8), false},
      {"mdat of size 0", atom("mdat", 0, 16), moov, false},
      {"mdat of size 7", atom("mdat", 7, 16), moov, false},
      {"mdat with a 64-bit size, then moov", large, moov, true},
      {"mdat with a 64-bit size below its header", largeTooSmall, moov, false},
      {"mdat running past the stream", atom("mdat", 64, 8), {}, false},
      {"wide of size 8, then mdat", atom("wide", 8, 0), mdat, true},
      {"wide of size 16, then mdat", atom("wide", 16, 8), mdat, false},
      {"skip, then moov", atom("skip", 16, 8), moov, true},
      {"a text: you skip", Text("you skip the parts that you know, and read on"), {}, false},
      {"a text: the wide", Text("the wide gap between them\n"), {}, false},
      {"a text: this mdat", Text("this mdat atom holds the samples\n"), {}, false},
      {"a size of text before a movie atom", then(Text("abcdmoov"), atom("free", 8, 0)), {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zvtest::ExpectOpenStart(zvtest::ShiftedFindStart(handler, c.fixture, c.after), c.found);
  }
}

// A stream of size bytes, zero but for the pieces placed in it.
class SparseStream : public CDataStream {
 public:
  explicit SparseStream(std::int64_t size) : size_(size) {}
  void Put(std::int64_t at, const Bytes& bytes) { pieces_.emplace_back(at, bytes); }
  std::int64_t GetPosition() override { return pos_; }
  void SetPosition(std::int64_t position) override {
    pos_ = std::clamp<std::int64_t>(position, 0, size_);
  }
  std::int64_t Seek(std::int64_t offset, int origin) override {
    if (origin == kFromBegin) SetPosition(offset);
    if (origin == kFromCurrent) SetPosition(pos_ + offset);
    if (origin == kFromEnd) SetPosition(size_ + offset);
    return pos_;
  }
  std::int64_t GetSize() override { return size_; }
  std::int64_t Read(std::int64_t count, void* buffer) override {
    const std::int64_t n = std::clamp<std::int64_t>(count, 0, size_ - pos_);
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::fill(out, out + n, 0);
    for (const auto& [at, bytes] : pieces_)
      for (std::int64_t k = 0; k < static_cast<std::int64_t>(bytes.size()); ++k)
        if (at + k >= pos_ && at + k < pos_ + n)
          out[at + k - pos_] = bytes[static_cast<std::size_t>(k)];
    pos_ += n;
    return n;
  }

 private:
  std::int64_t size_;
  std::int64_t pos_ = 0;
  std::vector<std::pair<std::int64_t, Bytes>> pieces_;
};

// On a medium larger than a text's size field, where a movie atom lies
// where that size points: the size that reads as text still opens nothing.
TEST_F(QtHandler, ASizeOfFourCharactersOfTextOpensNoMovie) {
  CQTContentHandler handler(&engine);
  Bytes moov;
  AppendAtom(moov, "moov", 16);
  for (const auto& [text, found] :
       {std::pair<std::string, bool>{"you skip it", false}, {"\x79\x6F\x75\x1Fskip", true}}) {
    SCOPED_TRACE(text);
    const std::int64_t size = LoadU32BE(Text(text).data());
    SparseStream stream(std::int64_t{3} << 30);
    stream.Put(0, Text(text));
    stream.Put(size, moov);
    bool isMovie = false;
    std::int64_t start = -1, end = -1;
    EXPECT_EQ(handler.FindStart(&stream, 512, &isMovie, &start, &end), found);
  }
}

// A fragmented movie whose own "mdat" atoms lie at block starts: the scan
// delivers it once, whole; a movie right behind it on a block boundary is a
// file of its own.
TEST_F(QtHandler, AMoviesOwnAtomsAtBlockStartsBeginNoMovie) {
  CQTContentHandler handler(&engine);
  // ftyp, moov, then pairs of moof and mdat, each mdat at a multiple of 512
  // from the movie's start.
  Bytes fragmented = Ftyp("isom");
  AppendAtom(fragmented, "moov", 100);
  for (std::uint32_t mdatAt : {512u, 2048u, 4096u}) {
    AppendAtom(fragmented, "moof", mdatAt - static_cast<std::uint32_t>(fragmented.size()));
    AppendAtom(fragmented, "mdat", 900);
  }
  AppendAtom(fragmented, "mfra", 16);
  // A movie of whole blocks (its own mdat at a block start, then moov), and
  // a second one right behind it.
  Bytes blocks = Ftyp("isom");
  AppendAtom(blocks, "free", 512 - 24);
  AppendAtom(blocks, "mdat", 1024);
  AppendAtom(blocks, "moov", 512);
  const std::int64_t fragmentedSize = static_cast<std::int64_t>(fragmented.size());
  const std::int64_t blocksSize = static_cast<std::int64_t>(blocks.size());
  const std::vector<zvtest::Placement> placed = {
      {512, fragmented}, {16384, blocks}, {16384 + blocksSize, Movie()}};
  const std::vector<zvtest::Delivered> expected = {
      {512, 512 + fragmentedSize, "video/mp4", "MP4"},
      {16384, 16384 + blocksSize, "video/mp4", "MP4"},
      {16384 + blocksSize, 16384 + blocksSize + static_cast<std::int64_t>(Movie().size()),
       "video/mp4", "MP4"},
  };
  EXPECT_EQ(zvtest::ScanFixtures(engine, placed, 64), expected);
  // What the walk learnt in one scan does not carry into the next.
  EXPECT_EQ(zvtest::ScanFixtures(engine, placed, 64), expected);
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
  for (const std::uint64_t large : {std::uint64_t{16 + 500}, std::uint64_t{15}, std::uint64_t{1} << 40}) {
    // size 1, then the 64-bit size: a long "mdat" as a phone writes it.
    Bytes b = Ftyp("isom");
    zvtest::AppendU32BE(b, 1);
    zvtest::Append(b, "mdat");
    zvtest::AppendU32BE(b, static_cast<std::uint32_t>(large >> 32));
    zvtest::AppendU32BE(b, static_cast<std::uint32_t>(large));
    b.resize(24 + 516, 0x61);
    AppendAtom(b, "moov", 100);
    const bool whole = large == 16 + 500;
    cases.push_back({"a 64-bit size, moov behind", b, kJpegStart, whole,
                     whole ? static_cast<std::int64_t>(b.size()) : -1});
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
  cases.push_back({"another movie right behind", Movie(), Movie(), true, movie});
  {
    Bytes b;
    AppendAtom(b, "mdat", 64);
    Bytes after = {0, 0, 0, 16, 'f', 'r', 0xE9, 'e'};  // a byte of 128 or more is no letter
    cases.push_back({"a type with a byte above 127", b, after, true, 64});
    cases.push_back({"a type with a digit", b, {0, 0, 0, 16, 'm', 'p', '4', 'a'}, true, 64});
  }
  ExpectEnds(handler, cases);
}

// A movie whose next atom header the medium cannot give (an unreadable
// rest, a drive that stopped answering) ends where its atoms before it
// declare: the scan saves it to that length and tells the bytes missing. It
// had no end. A first header that cannot be read is no movie.
TEST_F(QtHandler, FindEndEndsAtAHeaderThatCannotBeRead) {
  CQTContentHandler handler(&engine);
  Bytes b = Ftyp("isom");
  AppendAtom(b, "moov", 100);
  AppendAtom(b, "mdat", 100000, 64);  // the rest of its data lies in the unreadable part
  const std::int64_t declared = 24 + 100 + 100000;
  b.resize(200000, 0x61);
  for (const std::int64_t from : {std::int64_t{24 + 100 + 4096}, declared, std::int64_t{0}}) {
    SCOPED_TRACE("unreadable from " + std::to_string(from));
    zvtest::MemoryStream window(b);
    window.shortFrom = from;
    std::int64_t end = -1;
    const bool answered = handler.FindEnd(&window, 512, &end);
    EXPECT_EQ(answered, from > 0);
    if (from > 0) EXPECT_EQ(end, declared);
  }
}

// Where the window from the start FindStart reported reaches the end of the
// stream it was found on, the window ends with the medium: a movie that
// ends with it is whole, and one whose atom or header it cuts is a movie
// the medium's end cut, with an end past the window. A window that ends
// inside the medium's last block (the scan ends it at that block's start
// when the block is short) still tells an atom running past the medium's
// end. A window a block or more short of the medium's end gives no end.
TEST_F(QtHandler, AWindowEndingWithTheMediumEndsOrCutsTheMovie) {
  CQTContentHandler handler(&engine);
  Bytes mdat = Ftyp("isom");
  AppendAtom(mdat, "mdat", 5000, 1000);
  Bytes header = Movie();
  header.insert(header.end(), {0, 0, 0x10});
  Bytes large = Ftyp("isom");
  zvtest::AppendU32BE(large, 1);
  zvtest::Append(large, "mdat");
  zvtest::AppendU32BE(large, 0);
  zvtest::AppendU32BE(large, 16 + 9000);
  large.resize(2000, 0x61);
  const auto size = [](const Bytes& b) { return static_cast<std::int64_t>(b.size()); };
  const struct {
    const char* what;
    Bytes medium;
    std::int64_t end;       // the window to the medium's end; -1: none
    std::int64_t shortEnd;  // the window 100 bytes short of it
  } cases[] = {
      {"the media data cut", mdat, 24 + 5000, 24 + 5000},
      {"a 64-bit media data size cut", large, 24 + 16 + 9000, 24 + 16 + 9000},
      {"a header cut", header, size(header) + 1, -1},
      {"the last atom ending with the medium", Movie(), size(Movie()), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::int64_t at : {std::int64_t{0}, std::int64_t{1536}}) {
      Bytes bytes(static_cast<std::size_t>(at), 0);
      bytes.insert(bytes.end(), c.medium.begin(), c.medium.end());
      zvtest::MemoryStream stream(bytes);
      stream.SetPosition(at);
      bool found = false;
      std::int64_t start = -1, end = -1;
      ASSERT_TRUE(handler.FindStart(&stream, 512, &found, &start, &end));
      ASSERT_EQ(start, at);
      for (const std::size_t less : {0, 100, 512}) {
        SCOPED_TRACE(std::to_string(less) + " bytes short of the medium's end");
        const std::int64_t expected = less == 0 ? c.end : less < 512 ? c.shortEnd : -1;
        zvtest::MemoryStream window(Bytes(c.medium.begin(), c.medium.end() - less));
        end = -1;
        EXPECT_EQ(handler.FindEnd(&window, 512, &end), expected >= 0);
        if (expected >= 0) {
          EXPECT_EQ(end, expected);
        }
      }
    }
  }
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

// "MaxSize" bounds the ends nobody read: a walk that read the header behind
// the movie's last atom keeps the movie whole past it; one that stopped at a
// header the medium could not give is refused there.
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
  const std::int64_t overEnd = static_cast<std::int64_t>(over.size());
  over.insert(over.end(), kJpegStart.begin(), kJpegStart.end());
  for (const bool unreadable : {false, true}) {
    SCOPED_TRACE(unreadable ? "the header behind cannot be read" : "the header behind is read");
    zvtest::MemoryStream overStream(over);
    if (unreadable) overStream.shortFrom = overEnd;
    end = -1;
    EXPECT_EQ(handler.FindEnd(&overStream, 512, &end), !unreadable);
    if (!unreadable) EXPECT_EQ(end, overEnd);
  }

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
// stops at the window's end. FindStart reads the first header, a 64-bit size
// and the header behind the first atom, no more.
TEST_F(QtHandler, WalksEndWithinBoundedReads) {
  CQTContentHandler handler(&engine);
  for (std::uint32_t size : {0u, 1u, 0xFFFFFFFFu, 0x80000000u}) {
    SCOPED_TRACE(size);
    Bytes b;
    AppendAtom(b, "mdat", size, 0);
    const zvtest::ReadCounts reads = zvtest::CountSearchReads(handler, b, 1 << 20);
    EXPECT_LE(reads.findStart, 3);
    EXPECT_LE(reads.findEnd, 2);
  }
  Bytes chain;
  for (int i = 0; i < 10000; ++i) AppendAtom(chain, "free", 8);
  EXPECT_LE(zvtest::CountSearchReads(handler, chain, chain.size() + 64).findEnd, 4);
}

// A movie whose walk reaches its last atom past "MaxSize" comes back whole
// and is not told cut; one whose end the walk cannot find is saved up to
// "MaxSize" and told cut.
TEST_F(QtHandler, ScanKeepsAMoviePastMaxSizeWholeAndTellsACutOne) {
  CQTContentHandler handler(&engine);
  ASSERT_TRUE(handler.SetIntProp("MaxSize", 2048));
  const auto movie = [](std::uint64_t mdat) {
    Bytes b = Ftyp("isom");
    zvtest::AppendU32BE(b, 1);
    zvtest::Append(b, "mdat");
    zvtest::AppendU32BE(b, static_cast<std::uint32_t>(mdat >> 32));
    zvtest::AppendU32BE(b, static_cast<std::uint32_t>(mdat));
    return b;
  };
  constexpr std::int64_t kMiB = 1 << 20;
  // 3 MiB of media data, then the moov: 3 MiB + 124 bytes in all.
  Bytes whole = movie(3 * kMiB);
  whole.resize(24 + 3 * kMiB, 0x61);
  AppendAtom(whole, "moov", 100);
  // Media data of size 0 (to the end of the file, as a recording stopped
  // short leaves it): the walk finds no end.
  Bytes cut = Ftyp("isom");
  AppendAtom(cut, "mdat", 0, 1000);
  std::vector<bool> told;
  const auto files =
      zvtest::ScanFixtures(engine, {{0, whole}, {5 * kMiB, cut}}, 9 * kMiB / 512, 512, &told);
  const std::vector<zvtest::Delivered> expected = {
      {0, static_cast<std::int64_t>(whole.size()), "video/mp4", "MP4"},
      {5 * kMiB, 7 * kMiB, "video/mp4", "MP4"},
  };
  EXPECT_EQ(files, expected);
  EXPECT_EQ(told, (std::vector<bool>{false, true}));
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
