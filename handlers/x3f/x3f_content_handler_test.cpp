// The Sigma raw handler: its signature test and the search for the
// property tag, with block sizes of magnetic and optical media.
#include "x3f_content_handler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/subset_stream.h"
#include "tests/support/handler_checks.h"
#include "tests/support/memory_stream.h"
#include "x3f_fixture.h"

namespace {

using x3ftest::BuildX3f;
using x3ftest::BuildX3fWithDirectory;
using x3ftest::Bytes;
using zvtest::SearchAnswer;
using zvtest::ShiftedFindEnd;
using zvtest::ShiftedFindStart;

class SigmaRaw : public zvtest::HandlerTest<CX3FContentHandler> {
 protected:
  // FindEnd on a window that starts 100 bytes into a medium, with the block
  // size given (the shift check asks with 512 only).
  SearchAnswer FindEndWithBlockSize(const Bytes& file, std::int64_t blockSize) {
    Bytes medium = file;
    medium.insert(medium.begin(), 100, 0xEE);
    zvtest::MemoryStream parent(medium);
    ZV::CSubsetStream window(&parent, 100, parent.GetSize());
    SearchAnswer a;
    a.result = handler.FindEnd(&window, blockSize, &a.end);
    return a;
  }
};

TEST_F(SigmaRaw, RecognisesTheSignature) {
  const Bytes good = BuildX3f(64, {});
  struct Case {
    const char* name;
    Bytes bytes;
    bool found;
  };
  Bytes upper = good;
  upper[3] = 'B';
  const std::vector<Case> cases = {
      {"FOVb", good, true},
      {"only the signature", zvtest::Truncated(good, 4), true},
      {"FOVB", upper, false},
      {"3 bytes", zvtest::Truncated(good, 3), false},
      {"zeros", Bytes(64, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::ExpectOpenStart(ShiftedFindStart(handler, c.bytes), c.found);
  }
}

TEST_F(SigmaRaw, EndIsEightBytesBehindTheFirstAlignedTag) {
  struct Case {
    const char* name;
    Bytes file;
    int maxSizeKiB;
    int minSizeKiB;
    bool result;
    std::int64_t end;  // written also when the result is false, -1: not written
  };
  const std::int64_t mib = 1024 * 1024;
  const auto sz = [](std::int64_t n) { return static_cast<std::size_t>(n); };
  const std::vector<Case> cases = {
      {"tag at 1048576", BuildX3f(sz(mib + 100), {sz(mib)}), 16384, 0, true, mib + 8},
      {"only an unaligned tag at 1048578", BuildX3f(sz(mib + 100), {sz(mib + 2)}), 16384, 0, false,
       -1},
      {"the aligned tag after an unaligned one", BuildX3f(8000, {1998, 2001, 2004, 6000}), 16384, 0,
       true, 2012},
      {"tag in the first field", BuildX3f(64, {0}), 16384, 0, true, 8},
      {"unaligned tag across two 512-byte pieces", BuildX3f(2000, {510}), 16384, 0, false, -1},
      {"tag in a piece's last field", BuildX3f(2000, {508}), 16384, 0, true, 516},
      {"tag beyond MaxSize", BuildX3f(sz(3 * mib), {sz(2 * mib + 4096)}), 2048, 0, false, -1},
      {"tag ending at the limit: the end 4 bytes beyond it", BuildX3f(sz(3 * mib), {sz(2 * mib - 4)}),
       2048, 0, false, 2 * mib + 4},
      {"end exactly at the limit", BuildX3f(sz(3 * mib), {sz(2 * mib - 8)}), 2048, 0, true, 2 * mib},
      {"end below MinSize", BuildX3f(8000, {1000}), 16384, 512, false, 1008},
      {"end at the window's end", BuildX3f(1472, {1464}), 16384, 0, true, 1472},
      {"end 4 bytes beyond the window's end", BuildX3f(1468, {1464}), 16384, 0, false, 1472},
      {"window smaller than a block", BuildX3f(300, {288}), 16384, 0, true, 296},
      {"window of 3 bytes", Bytes{'F', 'O', 'V'}, 16384, 0, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetSizes(c.minSizeKiB, c.maxSizeKiB);
    EXPECT_EQ(ShiftedFindEnd(handler, c.file), zvtest::EndAnswer(c.result, c.end));
    for (std::int64_t blockSize : {2048, 4096}) {
      EXPECT_EQ(FindEndWithBlockSize(c.file, blockSize), zvtest::EndAnswer(c.result, c.end))
          << "block size " << blockSize;
    }
  }
  EXPECT_TRUE(events.Of("Log").empty());
}

// The first "PROP" is mostly the type of an entry of the section directory,
// which closes the file with a pointer back to itself: the file ends behind
// that pointer, however many entries follow the tag.
TEST_F(SigmaRaw, ATagInTheSectionDirectoryEndsTheFileBehindTheDirectory) {
  struct Case {
    const char* name;
    Bytes file;
    std::int64_t end;
  };
  // The offset of the type tag of entry k of a directory at d.
  const auto tagAt = [](std::int64_t d, std::int64_t k) { return d + 12 + 12 * k + 8; };
  const auto cut = [](Bytes b, std::size_t n) { return zvtest::Truncated(b, b.size() - n); };
  const auto spoil = [](Bytes b, std::size_t at) {
    b[at] = 'X';
    return b;
  };
  const std::vector<Case> cases = {
      {"the last of five entries",
       BuildX3fWithDirectory(1388, {"IMAG", "IMA2", "IMAG", "CAMF", "PROP"}), 1464},
      {"the third of five entries",
       BuildX3fWithDirectory(4288, {"IMA2", "CAMF", "PROP", "IMA2", "IMA2"}), 4364},
      {"the first of two entries", BuildX3fWithDirectory(1000, {"PROP", "IMAG"}), 1040},
      {"a pointer to another offset", BuildX3fWithDirectory(1000, {"PROP", "IMAG"}, -1, 1004),
       tagAt(1000, 0) + 8},
      {"a count short of the tag's entry", BuildX3fWithDirectory(1000, {"IMAG", "CAMF", "PROP"}, 2),
       tagAt(1000, 2) + 8},
      {"a count of a million", BuildX3fWithDirectory(1000, {"IMAG", "PROP"}, 1000000),
       tagAt(1000, 1) + 8},
      {"the pointer cut off by the window's end",
       cut(BuildX3fWithDirectory(1000, {"IMAG", "PROP", "IMA2"}), 2), tagAt(1000, 1) + 8},
      {"no \"SECd\" before the entries", spoil(BuildX3fWithDirectory(1000, {"IMAG", "PROP"}), 1000),
       tagAt(1000, 1) + 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShiftedFindEnd(handler, c.file), zvtest::EndAnswer(true, c.end));
    for (std::int64_t blockSize : {2048, 4096}) {
      EXPECT_EQ(FindEndWithBlockSize(c.file, blockSize), zvtest::EndAnswer(true, c.end))
          << "block size " << blockSize;
    }
  }
}

// Pieces start at multiples of the block size; in each, the offsets from its
// start that are multiples of 4 are examined.
TEST_F(SigmaRaw, PiecesFollowTheBlockSize) {
  const Bytes file = BuildX3f(4000, {1026});
  EXPECT_FALSE(FindEndWithBlockSize(file, 512).result);
  EXPECT_EQ(FindEndWithBlockSize(file, 1026), zvtest::EndAnswer(true, 1034));
  // A piece shorter than a field examines nothing; none at all without a size.
  EXPECT_FALSE(FindEndWithBlockSize(BuildX3f(64, {0}), 3).result);
  for (std::int64_t none : {0, -512}) EXPECT_FALSE(FindEndWithBlockSize(file, none).result);
}

TEST_F(SigmaRaw, SearchReadsOncePer64KiBAndEnds) {
  const std::int64_t mib = 1024 * 1024;
  const Bytes header = BuildX3f(28, {});
  // 20 MiB of zeros: a limit of 16 MiB, 256 reads.
  ASSERT_TRUE(handler.SetIntProp("MaxSize", 16384));
  EXPECT_LE(zvtest::CountSearchReads(handler, header, 20 * mib).findEnd, 256);
  // An unaligned tag in every 8 bytes costs no extra reads.
  Bytes unaligned = BuildX3f(static_cast<std::size_t>(mib), {});
  for (std::size_t at = 33; at + 4 <= unaligned.size(); at += 8)
    std::copy_n("PROP", 4, unaligned.begin() + static_cast<std::ptrdiff_t>(at));
  EXPECT_LE(zvtest::CountSearchReads(handler, unaligned, mib).findEnd, 16);
  EXPECT_LE(zvtest::CountSearchReads(handler, header, 64).findStart, 1);
}

TEST_F(SigmaRaw, FindMissingStartReadsNothing) {
  zvtest::MemoryStream window(BuildX3f(64, {32}));
  std::int64_t start = -7;
  EXPECT_FALSE(handler.FindMissingStart(&window, 512, &start));
  EXPECT_EQ(start, -7);
  EXPECT_EQ(window.reads, 0);
}

}  // namespace
