// Which file a block gives when several handlers find a file in it: the one
// that starts first, whatever the handlers' order; among files starting
// at the same byte the first handler's. A container at the block start is
// not lost to the frame or strip a few bytes into it that a handler asked
// earlier finds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/scan/scan_fixture.h"

namespace zvtest {
namespace {

struct FirstCase {
  const char* name;
  StartAnswer early;  // of E, asked first at block 2 (offsets from the block start)
  StartAnswer late;   // of L, asked after it
  std::vector<std::string> delivered;
};

class FirstInBlock : public ScanTest, public testing::WithParamInterface<FirstCase> {};

TEST_P(FirstInBlock, IsTheFileFoundThere) {
  const FirstCase& c = GetParam();
  const auto at = [](StartAnswer a) {
    if (a.start >= 0) a.start += 2 * kBs;
    if (a.end >= 0) a.end += 2 * kBs;
    return a;
  };
  for (bool dispatch : {true, false}) {
    SCOPED_TRACE(dispatch);
    handlers.clear();
    Source(16);
    engine.SetStartDispatch(dispatch);
    ScriptedContentHandler& e = Handler("E");
    ScriptedContentHandler& l = Handler("L");
    e.starts[2] = at(c.early);
    l.starts[2] = at(c.late);
    e.ends = {{true, 100}};
    l.ends = {{true, 100}};
    EXPECT_TRUE(Scan());
    std::vector<std::string> delivered;
    const std::string medium = source->Slice(0, 16 * kBs);
    for (const EventRecord& r : Recovered()) {
      const std::int64_t start = static_cast<std::int64_t>(medium.find(r.extra));
      delivered.push_back(r.text + " [" + std::to_string(start - 2 * kBs) + ", " +
                          std::to_string(start - 2 * kBs + static_cast<std::int64_t>(r.extra.size())) +
                          ")");
    }
    EXPECT_EQ(delivered, c.delivered);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scan, FirstInBlock,
    testing::Values(
        // A movie at the block start, its first JPEG frame 36 bytes in.
        FirstCase{"container_at_block_start_asked_later",
                  {true, true, 36, 700},
                  {true, true, 0, 3000},
                  {"L [0, 3000)"}},
        FirstCase{"only_the_inner_file", {true, true, 36, 700}, {true, false}, {"E [36, 700)"}},
        FirstCase{"inner_file_starts_first", {true, true, 36, 700}, {true, true, 90, 3000},
                  {"E [36, 700)"}},
        FirstCase{"same_start_first_handler", {true, true, 0, 700}, {true, true, 0, 3000},
                  {"E [0, 700)"}},
        // A movie's handler leaves its end open; the scan's end finds it.
        FirstCase{"open_file_at_block_start_asked_later", {true, true, 36, 700},
                  {true, true, 0, -1}, {"L [0, 100)"}},
        FirstCase{"open_file_starts_first", {true, true, 36, -1}, {true, true, 90, 3000},
                  {"E [36, 136)"}},
        // An answer without a start after a file found is not taken up, as
        // before.
        FirstCase{"missing_start_asked_later", {true, true, 36, 700}, {true, true, -1, 3000},
                  {"E [36, 700)"}}),
    [](const testing::TestParamInfo<FirstCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zvtest
