// DamagedArea against simulated devices: a reader that splits a failed run
// in halves down to single sectors (as a backup does) and asks the device
// only about ranges outside the known area, as DirectReads does. What it
// loses and how many failed requests it costs, per layout of bad sectors.
#include "platform/damaged_area.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using plat::DamagedArea;

struct Range {
  std::int64_t begin;
  std::int64_t end;  // exclusive
};

class SimulatedDevice {
 public:
  SimulatedDevice(std::int64_t sectors, const std::vector<Range>& bad) : bad_(sectors, false) {
    for (const Range& r : bad) std::fill(bad_.begin() + r.begin, bad_.begin() + r.end, true);
  }

  // Reads the whole device in chunks of chunk sectors; the sectors that
  // read as unreadable.
  std::vector<bool> ReadAll(std::int64_t chunk) {
    std::vector<bool> lost(bad_.size(), false);
    const auto n = static_cast<std::int64_t>(bad_.size());
    for (std::int64_t first = 0; first < n; first += chunk) {
      ReadSplitting(first, std::min(chunk, n - first), &lost);
    }
    return lost;
  }

  std::int64_t failedRequests = 0;
  std::int64_t failedSingleSectors = 0;

 private:
  void ReadSplitting(std::int64_t first, std::int64_t count, std::vector<bool>* lost) {
    if (Read(first, count)) return;
    if (count == 1) {
      (*lost)[static_cast<std::size_t>(first)] = true;
      return;
    }
    const std::int64_t half = count / 2;
    ReadSplitting(first, half, lost);
    ReadSplitting(first + half, count - half, lost);
  }

  bool Read(std::int64_t first, std::int64_t count) {
    if (area_.Overlaps(first, count)) return false;
    if (Request(first, count)) return true;
    if (count == 1) {
      ++failedSingleSectors;
      area_.SectorFailed(first, static_cast<std::int64_t>(bad_.size()), [this](std::int64_t s) {
        return Request(s, 1) ? DamagedArea::Probe::kRead : DamagedArea::Probe::kUnreadable;
      });
    }
    return false;
  }

  bool Request(std::int64_t first, std::int64_t count) {
    EXPECT_GE(first, 0);
    EXPECT_LE(first + count, static_cast<std::int64_t>(bad_.size()));
    const bool ok =
        std::none_of(bad_.begin() + first, bad_.begin() + first + count, [](bool b) { return b; });
    if (!ok) ++failedRequests;
    return ok;
  }

  std::vector<bool> bad_;
  DamagedArea area_;
};

constexpr std::int64_t K = DamagedArea::kIsolatedSectors;

struct Case {
  std::string name;
  std::int64_t sectors;
  std::vector<Range> bad;
  // Readable sectors that may be lost (islands inside an area).
  std::vector<Range> mayLose;
  // Bounds of the failed device requests: all of them, and those of one
  // sector (the one-by-one isolation plus the probes).
  std::int64_t maxFailedRequests;
  std::int64_t maxFailedSingleSectors;
};

TEST(DamagedArea, LosesOnlyItsBadSectorsAtABoundedNumberOfFailedRequests) {
  const std::vector<Case> cases = {
      {"isolated sectors and short runs are read one by one",
       8192,
       {{5, 6}, {31, 33}, {1001, 1004}, {4096, 4104}, {8191, 8192}},
       {},
       15 + 5 * 12,
       15},
      {"a run one shorter than the isolation is read one by one",
       4096,
       {{100, 100 + K - 1}},
       {},
       3 * (K - 1),
       K - 1},
      {"one area of 8 MiB", 131072, {{10264, 10264 + 16384}}, {}, K + 70, K + 50},
      {"four areas of 2 MiB",
       131072,
       {{10264, 14360}, {40984, 45080}, {75800, 79896}, {102424, 106520}},
       {},
       4 * (K + 60),
       4 * (K + 40)},
      {"an area up to the device's end", 65536, {{60000, 65536}}, {}, K + 50, K + 40},
      {"an area from the first sector", 65536, {{0, 5000}}, {}, K + 50, K + 40},
      {"a readable island inside an area",
       65536,
       {{1000, 5000}, {5100, 20000}},
       {{5000, 5100}},
       2 * (K + 60),
       2 * (K + 50)},
      // A readable stretch of 512 KiB or more between two unreadable ranges
      // within an area's first 16 MiB is read: it ends the area.
      {"512 KiB readable between two areas of 4 MiB",
       65536,
       {{10264, 10264 + 8192}, {10264 + 8192 + 1024, 10264 + 2 * 8192 + 1024}},
       {},
       2 * (K + 70),
       2 * (K + 60)},
      {"905,216 bytes readable between two areas of 4 MiB",
       65536,
       {{10264, 10264 + 8192}, {10264 + 8192 + 1768, 10264 + 2 * 8192 + 1768}},
       {},
       2 * (K + 70),
       2 * (K + 60)},
      {"512 KiB readable 12 MiB into an area",
       131072,
       {{10264, 10264 + 24576}, {10264 + 24576 + 1024, 10264 + 24576 + 1024 + 8192}},
       {},
       2 * (K + 70),
       2 * (K + 60)},
      // Measured up to the device's end at once, with skips that grow past
      // the first 16 MiB: a few dozen failed requests, not about 40 for
      // every 16 MiB.
      {"a dying device: every sector past the first MiB", 262144, {{2048, 262144}}, {}, K + 60,
       K + 60},
      // An area that ends is probed again every 512 KiB of its first 16 MiB
      // (the probes that a reader going back over it asks no more).
      {"an area of 32 MiB on 80 MiB", 163840, {{8199, 8199 + 65536}}, {}, K + 60 + 32, K + 60 + 32},
      {"an area of 200 MiB on 256 MiB", 524288, {{8199, 8199 + 409600}}, {}, K + 70 + 32,
       K + 70 + 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::int64_t chunk : {32, 512, 2048}) {
      SCOPED_TRACE("chunk of " + std::to_string(chunk) + " sectors");
      SimulatedDevice device(c.sectors, c.bad);
      const std::vector<bool> lost = device.ReadAll(chunk);
      std::vector<bool> expected(static_cast<std::size_t>(c.sectors), false);
      for (const Range& r : c.bad)
        std::fill(expected.begin() + r.begin, expected.begin() + r.end, true);
      std::int64_t wrong = 0;
      std::int64_t first = -1;
      for (std::int64_t s = 0; s < c.sectors; ++s) {
        if (lost[s] == expected[s]) continue;
        const bool allowed =
            lost[s] && std::any_of(c.mayLose.begin(), c.mayLose.end(),
                                   [&](const Range& r) { return s >= r.begin && s < r.end; });
        if (allowed) continue;
        ++wrong;
        if (first < 0) first = s;
      }
      EXPECT_EQ(wrong, 0) << "the first wrong sector: " << first;
      EXPECT_LE(device.failedRequests, c.maxFailedRequests);
      EXPECT_LE(device.failedSingleSectors, c.maxFailedSingleSectors);
    }
  }
}

// The measurement never probes past the device's sectors or moves backwards,
// and stops at the first answer that is neither read nor unreadable.
TEST(DamagedArea, ProbesStayOnTheDeviceAndStopWhenTheDeviceStopsAnswering) {
  struct Probing {
    std::string name;
    std::int64_t sectors;
    std::int64_t stopFrom;  // probes from here answer kStop
    std::int64_t expectedEnd;
  };
  const std::vector<Probing> table = {
      {"unreadable to the end", 100, 1000, 100},
      {"the device stops answering", 100000, 500, 256},
      {"a device of unknown size ends after the longest skip", 0, 1 << 30,
       K + DamagedArea::kMaxSkipSectors},
  };
  for (const Probing& p : table) {
    SCOPED_TRACE(p.name);
    DamagedArea area;
    std::vector<std::int64_t> probed;
    const DamagedArea::Prober probe = [&](std::int64_t s) {
      probed.push_back(s);
      return s >= p.stopFrom ? DamagedArea::Probe::kStop : DamagedArea::Probe::kUnreadable;
    };
    for (std::int64_t s = 0; s < K; ++s) area.SectorFailed(s, p.sectors, probe);
    EXPECT_EQ(area.Begin(), 0);
    EXPECT_EQ(area.End(), p.expectedEnd);
    ASSERT_FALSE(probed.empty());
    EXPECT_TRUE(std::is_sorted(probed.begin(), probed.end()));
    EXPECT_GE(probed.front(), K);
    if (p.sectors > 0) {
      EXPECT_LT(probed.back(), p.sectors);
    }
  }
}

// A reader that comes back over the device (a save reading a found file
// again, a handler looking back) loses no more than on its first pass and
// pays no failed request for an area measured before, wherever it has
// failed since. The area used to be forgotten once a few bad sectors past a
// readable island behind it had failed: reading it again failed sector by
// sector and measured it anew, stepping over the island.
TEST(DamagedArea, AReaderComingBackLosesNothingMoreAndPaysNothingForAnAreaMeasuredBefore) {
  const struct Layout {
    std::string name;
    std::int64_t sectors;
    std::vector<Range> bad;
  } layouts[] = {
      {"an island of 128 sectors, 8 bad ones behind it", 81920, {{8199, 73599}, {73727, 73735}}},
      {"an island of 128 sectors, 64 bad ones behind it", 81920, {{8199, 73543}, {73671, 73735}}},
      {"three areas, a short one between two long ones",
       131072,
       {{10264, 30000}, {40000, 40020}, {50000, 90000}}},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    for (std::int64_t chunk : {32, 512, 2048}) {
      SCOPED_TRACE("chunk of " + std::to_string(chunk) + " sectors");
      SimulatedDevice device(l.sectors, l.bad);
      const std::vector<bool> first = device.ReadAll(chunk);
      const std::int64_t failed = device.failedRequests;
      for (std::int64_t again : {chunk, std::int64_t{1}}) {
        EXPECT_TRUE(device.ReadAll(again) == first) << "read again in chunks of " << again;
      }
      std::int64_t lost = 0;
      for (const Range& r : l.bad) lost += r.end - r.begin;
      EXPECT_EQ(std::count(first.begin(), first.end(), true), lost);
      EXPECT_EQ(device.failedRequests - failed, 0) << "failed requests coming back";
    }
  }
}

}  // namespace
