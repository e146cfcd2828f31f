// Going back over the blocks a backup's pass could not read: every block
// that reads is found, whatever the stretches and islands, and no block is
// asked for twice, so a stretch that reads nothing costs one failed request
// per block; a stop ends it at once.
#include "gui/drivetools/stepped_over.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct Layout {
  const char* what;
  std::vector<std::pair<std::int64_t, std::int64_t>> stepped;   // [first, end) given up
  std::vector<std::pair<std::int64_t, std::int64_t>> readable;  // [first, end) that read
};

const Layout kLayouts[] = {
    {"an area that reads nothing", {{100, 40960 + 100}}, {}},
    {"a 128-block island deep inside an area", {{4096, 4096 + 40960}}, {{4096 + 14339, 4096 + 14467}}},
    {"islands of one block at odd places", {{0, 1000}}, {{1, 2}, {333, 334}, {998, 999}}},
    {"islands at both edges", {{50, 5050}}, {{50, 60}, {5040, 5050}}},
    {"an area that reads whole", {{7, 300}}, {{7, 300}}},
    {"four areas and single blocks",
     {{10, 11}, {2000, 6096}, {9000, 9001}, {20000, 24096}, {30000, 34096}, {50000, 54096}},
     {{2001, 2003}, {6000, 6090}, {9000, 9001}, {33333, 33334}}},
};

TEST(SteppedOver, EveryReadableBlockIsFoundAndNoneAskedTwice) {
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.what);
    CSteppedOver over;
    std::set<std::int64_t> stepped;
    for (const auto& [first, end] : l.stepped)
      for (std::int64_t b = end - 1; b >= first; --b) {
        over.Add(b);
        stepped.insert(b);
      }
    std::set<std::int64_t> readable;
    for (const auto& [first, end] : l.readable)
      for (std::int64_t b = first; b < end; ++b) readable.insert(b);
    EXPECT_EQ(over.Blocks(), static_cast<std::int64_t>(stepped.size()));
    std::map<std::int64_t, int> asked;
    std::int64_t failed = 0;
    const std::int64_t got = over.GoBack([&](std::int64_t block) {
      ++asked[block];
      if (readable.count(block) > 0) return CSteppedOver::Read::kRead;
      ++failed;
      return CSteppedOver::Read::kUnreadable;
    });
    EXPECT_EQ(got, static_cast<std::int64_t>(readable.size()));
    std::string twice, outside, missed;
    for (const auto& [block, n] : asked) {
      if (n > 1) twice += " " + std::to_string(block);
      if (stepped.count(block) == 0) outside += " " + std::to_string(block);
    }
    for (std::int64_t b : readable)
      if (asked.count(b) == 0) missed += " " + std::to_string(b);
    EXPECT_TRUE(twice.empty()) << "asked twice:" << twice.substr(0, 200);
    EXPECT_TRUE(outside.empty()) << "asked outside:" << outside.substr(0, 200);
    EXPECT_TRUE(missed.empty()) << "not asked:" << missed.substr(0, 200);
    EXPECT_EQ(failed, static_cast<std::int64_t>(stepped.size() - readable.size()));
  }
}

// The island is found after about (area / island) failed requests, long
// before the area has been asked whole: a user who stops going back keeps it.
TEST(SteppedOver, AnIslandIsFoundEarly) {
  CSteppedOver over;
  for (std::int64_t b = 0; b < 40960; ++b) over.Add(b);
  std::int64_t failed = 0, failedWhenFound = -1;
  over.GoBack([&](std::int64_t block) {
    if (block >= 14339 && block < 14467) {
      if (failedWhenFound < 0) failedWhenFound = failed;
      return CSteppedOver::Read::kRead;
    }
    ++failed;
    return CSteppedOver::Read::kUnreadable;
  });
  EXPECT_GE(failedWhenFound, 0);
  EXPECT_LE(failedWhenFound, 2 * 40960 / 128);
}

// A stop (a cancel, a dying drive) ends going back at once.
TEST(SteppedOver, AStopEndsItAtOnce) {
  for (int stopAt : {1, 2, 3, 100, 5000}) {
    CSteppedOver over;
    for (std::int64_t b = 0; b < 8192; ++b) over.Add(b);
    int calls = 0;
    over.GoBack([&](std::int64_t block) {
      ++calls;
      if (calls == stopAt) return CSteppedOver::Read::kStop;
      return block % 3 == 0 ? CSteppedOver::Read::kRead : CSteppedOver::Read::kUnreadable;
    });
    EXPECT_EQ(calls, stopAt);
  }
}

}  // namespace
