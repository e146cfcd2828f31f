// Going back over the stretches a scan read as unreadable for the readable
// islands inside them (core/islands.h), on a simulated device whose damaged
// areas hold islands of several lengths and places.
#include "core/islands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using Ranges = CIslands::Ranges;

struct Layout {
  const char* what;
  Ranges stretches;  // what the pass read as unreadable
  Ranges islands;    // the readable blocks inside them
  std::int64_t step;
};

// The device: a block reads when it lies in an island (or outside every
// stretch); every request is counted, and every block asked for.
struct Device {
  const Layout& layout;
  std::int64_t requests = 0;
  std::int64_t failed = 0;
  std::map<std::int64_t, int> asked;  // on its own

  static bool In(const Ranges& r, std::int64_t block) {
    auto it = r.upper_bound(block);
    return it != r.begin() && std::prev(it)->second > block;
  }
  bool Readable(std::int64_t block) const {
    return In(layout.islands, block) || !In(layout.stretches, block);
  }
  CIslands::Read operator()(std::int64_t first, std::int64_t count) {
    ++requests;
    bool all = true;
    if (count == 1) ++asked[first];
    for (std::int64_t b = first; b < first + count; ++b) all = all && Readable(b);
    if (!all) ++failed;
    return all ? CIslands::Read::kRead : CIslands::Read::kUnreadable;
  }
};

const Layout kLayouts[] = {
    {"no island in a long stretch", {{1000, 1000 + 120000}}, {}, 1024},
    {"an island of two steps deep inside", {{1000, 121000}}, {{81000, 83048}}, 1024},
    {"an island exactly a step long at an odd place", {{5, 50005}}, {{33333, 34357}}, 1024},
    {"islands at a stretch's last blocks and next to each other's edges",
     {{0, 20000}},
     {{1000, 3100}, {3101, 4200}, {18000, 20000}},
     1024},
    {"several stretches, short ones among them",
     {{10, 11}, {100, 140}, {5000, 40000}, {50000, 50003}},
     {{120, 130}, {9000, 12000}, {30000, 31024}},
     1024},
    {"a stretch shorter than a step, an island in its middle",
     {{700, 1300}},
     {{900, 1100}},
     1024},
    {"steps of one block", {{0, 300}}, {{10, 12}, {200, 201}}, 1},
};

std::int64_t Blocks(const Ranges& r) {
  std::int64_t n = 0;
  for (const auto& [first, end] : r) n += end - first;
  return n;
}

// Every island at least a step long (and any a probe falls in) is found
// whole, nothing else is, no block is asked for on its own twice, and the failed
// requests are one per step of every stretch plus a few at each island's
// edges.
TEST(Islands, EveryIslandAStepLongIsFoundWholeAtOneFailedRequestPerStep) {
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.what);
    Device device{l, 0, 0, {}};
    const Ranges found =
        CIslands::Find(l.stretches, l.step, [&](std::int64_t f, std::int64_t n) { return device(f, n); });
    for (const auto& [first, end] : found) {
      EXPECT_TRUE(l.islands.count(first) == 1 && l.islands.at(first) == end)
          << "found [" << first << ", " << end << ") is no island";
    }
    for (const auto& [first, end] : l.islands) {
      if (end - first < l.step) continue;
      EXPECT_TRUE(found.count(first) == 1 && found.at(first) == end)
          << "island [" << first << ", " << end << ") not found whole";
    }
    for (const auto& [block, times] : device.asked)
      EXPECT_EQ(times, 1) << "block " << block << " asked for " << times << " times";
    std::int64_t probes = 0;
    for (const auto& [first, end] : l.stretches) probes += (end - first + l.step - 1) / l.step;
    EXPECT_LE(device.failed, probes + 4 * static_cast<std::int64_t>(l.islands.size()));
    // The island's blocks are read a piece at a time, not block by block.
    EXPECT_LE(device.requests - device.failed,
              Blocks(found) / CIslands::kPieceBlocks + 2 * CIslands::kPieceBlocks *
                  static_cast<std::int64_t>(found.size()) + static_cast<std::int64_t>(found.size()));
  }
}

// A stop (a cancel, a drive gone or dying) ends going back at once, with
// the islands read before it.
TEST(Islands, AStopEndsGoingBackAtOnce) {
  const Layout& l = kLayouts[4];
  for (std::int64_t stopAt : {1, 2, 10, 40}) {
    SCOPED_TRACE("a stop at request " + std::to_string(stopAt));
    Device device{l, 0, 0, {}};
    std::int64_t calls = 0;
    const Ranges found = CIslands::Find(l.stretches, l.step, [&](std::int64_t f, std::int64_t n) {
      if (++calls == stopAt) return CIslands::Read::kStop;
      return device(f, n);
    });
    EXPECT_EQ(calls, stopAt);
    for (const auto& [first, end] : found) EXPECT_LE(end, l.islands.rbegin()->second);
  }
}

}  // namespace
