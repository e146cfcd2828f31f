// The metafile search on headers built in code, each case at offset 0,
// behind an odd prefix and across a block boundary.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/handler_checks.h"
#include "wmf_content_handler.h"
#include "wmf_fixture.h"

namespace {

using zvtest::Bytes;
using zvtest::EndAnswer;
using zvtest::SearchAnswer;
using zvtest::Truncated;

using MetafileHandler = zvtest::HandlerTest<CWMFContentHandler>;

// The end is 22 + 2 × words. 1000 gives 2022, and 8182 gives 16386, just reaching 16 KB. 39 gives
// 100, below it. Fewer than 32 bytes cannot hold the size field, and 80022 bytes is reported
// despite a 64 KB MaxSize.
TEST_F(MetafileHandler, FindStartReportsWholeFiles) {
  struct Case {
    const char* name;
    Bytes fixture;
    SearchAnswer expected;
    int minSizeKb = 0;
    int maxSizeKb = 512;
  };
  const SearchAnswer kNothing{false, false, -1, -1};
  const Case cases[] = {
      {"1000 words", wmffix::Metafile(1000), {true, true, 0, 2022}},
      {"0 words", wmffix::Metafile(0, 40), {true, true, 0, 22}},
      {"39 words below a MinSize of 16", wmffix::Metafile(39), kNothing, 16},
      {"8182 words reach a MinSize of 16", wmffix::Metafile(8182), {true, true, 0, 16386}, 16},
      {"27 bytes left", Truncated(wmffix::Metafile(1000), 27), kNothing},
      {"31 bytes left", Truncated(wmffix::Metafile(1000), 31), kNothing},
      // Cut by the stream's end: its size, within MaxSize; past it, damage.
      {"a size beyond the stream", wmffix::Metafile(1000, 1000), {true, true, 0, 2022}},
      // A header alone is no cut file: its records follow it.
      {"a size beyond the stream, a record larger than the largest",
       [] {
         auto b = wmffix::Metafile(1000, 1000);
         // The eighth record's size becomes 6 words, larger than the header's largest of 5.
         b[40 + 10 * 7] = 6;
         return b;
       }(),
       kNothing},
      {"a size beyond the stream, a record of no words",
       [] {
         auto b = wmffix::Metafile(1000, 1000);
         // A first record of 0 words is below the minimum of 3.
         b[40] = 0;
         return b;
       }(),
       kNothing},
      {"a size beyond the stream, a disk metafile's header size of 10 words",
       [] {
         auto b = wmffix::Metafile(1000, 1000);
         // A header size of 10 words instead of 9 fails the header test.
         b[24] = 10;
         return b;
       }(),
       kNothing},
      {"a size of 8 GiB", wmffix::Metafile(0xFFFFFFFF, 600), kNothing},
      {"beyond MaxSize, within the stream", wmffix::Metafile(40000), {true, true, 0, 80022}, 0, 64},
      {"another key",
       [] {
         auto b = wmffix::Metafile(100);
         // Changing the key's top byte from 0x9A to 0x9B means no match.
         b[3] = 0x9B;
         return b;
       }(),
       kNothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetSizes(c.minSizeKb, c.maxSizeKb);
    // Clearing the events means the log check sees only this case.
    events.Clear();
    EXPECT_EQ(zvtest::ShiftedFindStart(handler, c.fixture), c.expected);
    EXPECT_TRUE(events.LogLines().empty()) << "the handler writes no log lines";
  }
}

// The handler reports whole files from FindStart only, so FindEnd never answers.
TEST_F(MetafileHandler, WholeFilesOnly) {
  EXPECT_EQ(zvtest::ShiftedFindEnd(handler, wmffix::Metafile(100)),
            (SearchAnswer{false, false, -1, -1}));
}

}  // namespace
