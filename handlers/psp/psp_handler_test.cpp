// The Paint Shop Pro search on files built in code, each at offset 0, behind
// an odd prefix and across a block boundary; and block chains over damaged
// lengths that must end within a bounded number of reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "psp_content_handler.h"
#include "psp_fixture.h"
#include "tests/support/handler_checks.h"

namespace {

using zvtest::Bytes;
using zvtest::EndAnswer;
using zvtest::SearchAnswer;
using zvtest::Truncated;

Bytes Unrelated() { return Bytes(300, 0x5A); }

using PspHandler = zvtest::HandlerTest<CPSPContentHandler>;

TEST_F(PspHandler, FindStartReportsWholeFiles) {
  const Bytes three = pspfix::File({100, 2000, 50});
  Bytes byte27 = three;
  byte27[27] = 0x20;
  Bytes firstHead = pspfix::Header();
  pspfix::AddBlock(firstHead, 0, 100);
  firstHead[36 + 3] = 0x01;  // "~BK" 01
  Bytes damagedSecond = pspfix::File({100, 2000});
  damagedSecond[36 + 110 + 1] = 'b';
  Bytes chained;
  pspfix::AddBlock(chained, 9, 20);
  Bytes pastTheStream = pspfix::File({100});
  pspfix::AddBlock(pastTheStream, 1, 5000, 200);
  const Bytes large = pspfix::File({3 << 20, 10});
  // A header alone: the first block runs past the stream, or a second block
  // that does past a first block other than the image attributes.
  Bytes lone = pspfix::Header();
  pspfix::AddBlock(lone, 0, 5000, 200);
  Bytes otherFirst = pspfix::Header();
  pspfix::AddBlock(otherFirst, 1, 100);
  pspfix::AddBlock(otherFirst, 2, 5000, 200);

  struct Case {
    const char* name;
    Bytes fixture;
    Bytes after;
    SearchAnswer expected;
    int minSizeKb = 0;
    int maxSizeKb = 65536;
  };
  const SearchAnswer kNothing{false, false, -1, -1};
  const Case cases[] = {
      {"blocks of 100, 2000 and 50 bytes", three, Unrelated(), {true, true, 0, 2216}},
      {"the same with MinSize 1024", three, Unrelated(), kNothing, 1024},
      {"byte 27 not zero", byte27, Unrelated(), kNothing},
      {"a first head of \"~BK\" 01", firstHead, Unrelated(), kNothing},
      {"a damaged second head", damagedSecond, Unrelated(), {true, true, 0, 146}},
      {"a valid head after the file extends it",
       pspfix::File({100}),
       chained,
       {true, true, 0, 176}},
      // The medium's end cut the file: the end of the block it cut.
      {"a length past the stream", pastTheStream, {}, {true, true, 0, 5156}},
      {"the first block's length past the stream", lone, {}, kNothing},
      {"a length past the stream behind a first block of id 1", otherFirst, {}, kNothing},
      {"a file that ends at the stream's end", three, {}, {true, true, 0, 2216}},
      {"longer than MaxSize within the stream",
       large,
       {},
       {true, true, 0, static_cast<std::int64_t>(large.size())},
       0,
       2048},
      {"empty blocks", pspfix::File({0, 0, 0}), Unrelated(), {true, true, 0, 66}},
      {"no head after the version", pspfix::Header(), Unrelated(), kNothing},
      {"fewer than ten bytes after the version", pspfix::Header(), Bytes(9, 0x7E), kNothing},
      {"the stream ends in the version", Truncated(pspfix::Header(), 34), {}, kNothing},
      {"the stream ends in the signature field", Truncated(pspfix::Header(), 31), {}, kNothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetSizes(c.minSizeKb, c.maxSizeKb);
    events.Clear();
    EXPECT_EQ(zvtest::ShiftedFindStart(handler, c.fixture, c.after), c.expected);
    EXPECT_TRUE(events.LogLines().empty()) << "the handler writes no log lines";
  }
}

TEST_F(PspHandler, WholeFilesOnly) {
  EXPECT_EQ(zvtest::ShiftedFindEnd(handler, pspfix::File({100})),
            (SearchAnswer{false, false, -1, -1}));
}

// Block chains over damaged lengths end within a bounded number of stream
// reads (the walk reads through a 64 KiB buffer).
TEST_F(PspHandler, DamagedWalksEnd) {
  constexpr std::int64_t kStream = 16 << 20;
  Bytes empties = pspfix::Header();
  while (empties.size() + 10 <= static_cast<std::size_t>(kStream)) pspfix::AddBlock(empties, 0, 0);
  Bytes huge = pspfix::Header();
  pspfix::AddBlock(huge, 0, 0xFFFFFFFF, 0);
  Bytes zeros = pspfix::File({0});
  struct Case {
    const char* name;
    const Bytes& fixture;
    int maxReads;
  };
  const Case cases[] = {
      {"empty blocks to the end of the stream", empties, kStream / (64 << 10) + 4},
      {"a length of 4 GiB", huge, 4},
      {"zeros after a block", zeros, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LE(zvtest::CountSearchReads(handler, c.fixture, kStream).findStart, c.maxReads);
  }
}

}  // namespace
