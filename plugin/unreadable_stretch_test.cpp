// The unreadable stretch: a long stretch that reads nothing is probed ahead
// before the drive is given up, a bad area is read on, and a drive that
// answers no probe up to its end is given up after a few dozen probes.
#include "plugin/unreadable_stretch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using Probe = CUnreadableStretch::Probe;
constexpr std::int64_t kBlock = 512;
constexpr std::int64_t kLimitBlocks = CUnreadableStretch::kMaxBytes / kBlock;

// A device of count blocks that reads from readFrom on (and nothing before,
// from the stretch's start on), answering kStop from stopFrom on.
struct Device {
  std::int64_t count;
  std::int64_t readFrom;
  std::int64_t stopFrom;
  std::vector<std::int64_t> probed;

  CUnreadableStretch::Prober Prober() {
    return [this](std::int64_t first, std::int64_t n) {
      EXPECT_GE(first, 0);
      EXPECT_LE(first + n, count);
      probed.push_back(first);
      if (first >= stopFrom) return Probe::kStop;
      return first >= readFrom ? Probe::kRead : Probe::kUnreadable;
    };
  }
};

// Fails the blocks [from, to) one by one, checking ahead after each.
void FailBlocks(CUnreadableStretch& stretch, Device& device, std::int64_t from, std::int64_t to) {
  for (std::int64_t b = from; b < to && !stretch.GivenUp(); ++b) {
    stretch.Failed(kBlock, 0);
    stretch.CheckAhead(b + 1, device.count, device.Prober());
  }
}

TEST(UnreadableStretch, ALongStretchIsABadAreaWhenAProbeAheadReadsAndADyingDriveOtherwise) {
  struct Case {
    const char* what;
    std::int64_t count;     // blocks of the device
    std::int64_t readFrom;  // the first block that reads behind the stretch
    std::int64_t stopFrom;
    bool givenUp;
    std::int64_t maxProbes;
  };
  constexpr std::int64_t kMiB = 2048;  // blocks
  const Case cases[] = {
      {"a 32 MiB area on 80 MiB", 80 * kMiB, 1 * kMiB + 32 * kMiB, INT64_MAX, false, 16},
      {"a 200 MiB area on 256 MiB", 256 * kMiB, 1 * kMiB + 200 * kMiB, INT64_MAX, false, 20},
      {"readable only in the device's last blocks", 256 * kMiB, 256 * kMiB - 2, INT64_MAX, false,
       20},
      {"a dying drive of 256 MiB", 256 * kMiB, INT64_MAX, INT64_MAX, true, 20},
      {"a dying drive of 2 TiB", std::int64_t{1} << 32, INT64_MAX, INT64_MAX, true, 30},
      {"a drive gone while probed", 256 * kMiB, INT64_MAX, 20 * kMiB, true, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CUnreadableStretch stretch;
    stretch.Good(kMiB - 1);
    Device device{c.count, c.readFrom, c.stopFrom, {}};
    const std::int64_t end = std::min(c.readFrom, c.count);
    FailBlocks(stretch, device, kMiB, end);
    EXPECT_EQ(stretch.GivenUp(), c.givenUp);
    EXPECT_LE(stretch.Probes(), c.maxProbes);
    EXPECT_EQ(stretch.Probes(), static_cast<std::int64_t>(device.probed.size()));
    ASSERT_FALSE(device.probed.empty());
    // Forward only, and none before the stretch's own limit was reached.
    EXPECT_TRUE(std::is_sorted(device.probed.begin(), device.probed.end()));
    EXPECT_GE(device.probed.front(), kMiB + kLimitBlocks);
    if (c.givenUp) {
      EXPECT_EQ(stretch.LastGoodBlock(), kMiB - 1);
      EXPECT_GE(stretch.Bytes(), CUnreadableStretch::kMaxBytes);
      if (c.stopFrom == INT64_MAX) {
        EXPECT_EQ(device.probed.back(), c.count - 2);
      }
    } else {
      // Probed once: until the reader passes the block that read, the
      // stretch is a bad area however long it grows.
      EXPECT_GE(stretch.ReadAhead(), c.readFrom);
      const auto round = std::count_if(device.probed.begin(), device.probed.end(),
                                       [&](std::int64_t b) { return b >= c.readFrom; });
      EXPECT_EQ(round, 1);
    }
  }
}

TEST(UnreadableStretch, NoProbeBeforeALimitAndAgainOnlyPastTheBlockThatRead) {
  constexpr std::int64_t kCount = 1 << 20;
  CUnreadableStretch stretch;
  Device device{kCount, 100000, INT64_MAX, {}};
  // Short stretches, each ended by a good block: no probe.
  for (int k = 0; k < 8; ++k) {
    FailBlocks(stretch, device, k * 40000, k * 40000 + kLimitBlocks - 1);
    stretch.Good(k * 40000 + kLimitBlocks);
  }
  EXPECT_TRUE(device.probed.empty());
  // Seconds of failed reads count as well: 30 s in a row are probed.
  stretch.Failed(0, CUnreadableStretch::kMaxSeconds);
  stretch.CheckAhead(400000, kCount, device.Prober());
  EXPECT_FALSE(stretch.GivenUp());
  EXPECT_FALSE(device.probed.empty());
  // Behind the block that read, a new long stretch is probed again, and
  // given up when nothing reads any more.
  device.readFrom = INT64_MAX;
  device.probed.clear();
  FailBlocks(stretch, device, stretch.ReadAhead() + 1, kCount);
  EXPECT_TRUE(stretch.GivenUp());
  EXPECT_FALSE(device.probed.empty());
}

// A stretch is told in whole MiB from one on, below that in KiB rounded up:
// a drive given up for its 30 s of failed reads is not told as nothing.
TEST(UnreadableStretch, IsToldInMiBOrKiBNeverAsNothing) {
  const struct {
    std::int64_t bytes;
    double seconds;
    const char* told;
  } cases[] = {
      {std::int64_t{16} << 20, 0.4, "16 MiB (0 s)"},
      {(std::int64_t{16} << 20) + 100, 2.9, "16 MiB (2 s)"},
      {std::int64_t{1} << 20, 30.0, "1 MiB (30 s)"},
      {(std::int64_t{1} << 20) - 512, 30.2, "1024 KiB (30 s)"},
      {512, 31.0, "1 KiB (31 s)"},
      {0, 30.5, "0 KiB (30 s)"},
  };
  for (const auto& c : cases) EXPECT_EQ(CUnreadableStretch::Told(c.bytes, c.seconds), c.told);
}

}  // namespace
