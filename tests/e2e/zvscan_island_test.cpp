// zvscan on a drive with two unreadable ranges and a readable stretch
// between them (tests/support/failing_device.h). The drive's measurement of
// the first range steps over a stretch shorter than its step: the stretch
// is read all the same, and scanned, wherever it is 512 KiB or more; a file
// across the two ranges holds the stretch's bytes as read, and only the
// ranges' bytes are told missing. A stretch of 905,216 bytes was saved as
// zeros inside such a file, counted missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "handlers/bmp/bitmap_fixture.h"
#include "tests/e2e/made_files.h"
#include "tests/e2e/zvscan_run.h"
#include "tests/scan/image_files.h"
#include "tests/support/failing_device.h"

namespace {

using Range = zvtest::FailingDevice::ByteRange;
constexpr std::int64_t kSector = 512;
constexpr std::int64_t kKiB = 1024;
constexpr std::int64_t kMiB = 1024 * kKiB;

// A medium of bitmaps: one before the ranges, one inside the readable
// stretch, one across both ranges and the stretch, one behind them.
struct StretchMedium {
  std::string bytes;
  std::vector<Range> bad;
  Range inside{0, 0};  // the bitmap inside the stretch
  Range across{0, 0};  // the bitmap across the ranges
  std::vector<Range> whole;  // the bitmaps outside the ranges

  StretchMedium(std::int64_t first, std::int64_t stretch, std::int64_t second) {
    const std::int64_t a = zvtest::FailingDevice::kProbedHead + 2 * kMiB + 7 * kSector;
    const std::int64_t gap = a + first;
    const std::int64_t b = gap + stretch;
    const std::int64_t end = b + second;
    bad = {{a, gap}, {b, end}};
    bytes.assign(static_cast<std::size_t>(end + 3 * kMiB), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
      if (i % kSector != 0) bytes[i] = static_cast<char>(1 + (i * 13 + i / 4093) % 251);
    auto put = [&](std::int64_t at, std::int64_t size) {
      const bmpfix::Bytes head = bmpfix::Windows(static_cast<std::uint32_t>(size));
      std::copy(head.begin(), head.begin() + 54, bytes.begin() + at);
      return Range{at, at + size};
    };
    whole.push_back(put(kMiB, 300000));
    across = put(a - kMiB, (end - a) + 2 * kMiB);
    // In the stretch, a sector in, a third of it long.
    inside = put(gap + kSector, std::max<std::int64_t>(stretch / 3 / kSector * kSector, 4096));
    whole.push_back(inside);
    whole.push_back(put(end + kMiB + 5 * kSector, 400000));
  }
  std::string Of(const Range& r) const {
    return bytes.substr(static_cast<std::size_t>(r.begin), static_cast<std::size_t>(r.end - r.begin));
  }
};

// zvscan with the bitmap handler over the medium on a failing device:
// its run, the files saved, and the failed requests of the run; why holds
// the reason where no device could be set up.
struct StretchScan {
  std::string why;
  zvtest::ZvscanRun run;
  std::vector<std::string> saved;
  std::int64_t failed = 0;

  explicit StretchScan(const StretchMedium& m) {
    zvtest::ImageFolder folder;
    zvtest::FailingDevice device(folder.Path(""),
                                 std::vector<std::uint8_t>(m.bytes.begin(), m.bytes.end()), m.bad);
    if (!device.Ok()) {
      why = device.Error();
      return;
    }
    (void)!std::system("udevadm settle --timeout=30 >/dev/null 2>&1");
    device.DropCache();
    const std::int64_t failedBefore = device.FailedReads();
    run = zvtest::RunZvscan({"--handlers", "CH_DIB", device.Node(), folder.Path("out")});
    saved = zvtest::SavedByNumber(folder.Path("out"));
    failed = device.FailedReads() - failedBefore;
    EXPECT_EQ(run.status, 1);
    for (const Range& r : m.whole)
      EXPECT_NE(std::find(saved.begin(), saved.end(), m.Of(r)), saved.end())
          << "the bitmap at " << r.begin << " is not saved whole\n"
          << run.errors;
  }
  bool Saved(const std::string& bytes) const {
    return std::find(saved.begin(), saved.end(), bytes) != saved.end();
  }
};

TEST(ReadableStretch, AStretchOf512KiBOrMoreBetweenTwoUnreadableRangesIsReadAndScanned) {
  const struct Case {
    const char* what;
    std::int64_t first, stretch, second;
  } cases[] = {
      {"905,216 bytes between 4 MiB ranges", 4 * kMiB, 905216, 4 * kMiB},
      {"512 KiB between 3 MiB ranges", 3 * kMiB, 512 * kKiB, 3 * kMiB},
      {"700 KiB between a 2 MiB and an 8 MiB range", 2 * kMiB, 700 * kKiB, 8 * kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const StretchMedium m(c.first, c.stretch, c.second);
    const StretchScan scan(m);
    if (!scan.why.empty()) GTEST_SKIP() << scan.why;
    const zvtest::ZvscanRun& run = scan.run;
    // The file across the ranges: the stretch's bytes as read, zeros only
    // for the ranges' bytes.
    std::string expected = m.Of(m.across);
    for (const Range& r : m.bad)
      std::fill(expected.begin() + (r.begin - m.across.begin),
                expected.begin() + (r.end - m.across.begin), '\0');
    EXPECT_TRUE(scan.Saved(expected))
        << "the bitmap across the ranges does not hold the stretch as read\n"
        << run.errors;
    const std::int64_t missing = (m.bad[0].end - m.bad[0].begin) + (m.bad[1].end - m.bad[1].begin);
    EXPECT_NE(run.errors.find(std::to_string(missing / kSector) +
                              " blocks could not be read and were scanned as zeros"),
              std::string::npos)
        << run.errors;
    // Going back asks one block per 512 KiB of the ranges, and a few at
    // the stretch's edges.
    EXPECT_LE(scan.failed, 80 + missing / (512 * kKiB) + 8) << scan.failed << " failed requests";
  }
}

// An island of 512 KiB at any depth into a damaged area that ends: the
// pass reads it within the area's first 16 MiB, where a file across it
// holds its bytes; deeper, going back reads and scans it once the pass is
// done, and a file across it, saved in the pass, holds zeros there, each
// told missing. The bitmap inside is found and saved whole at every depth;
// the failed requests stay one per 512 KiB of the area and a few dozen.
TEST(ReadableStretch, AnIslandOf512KiBIsReadAndScannedAtAnyDepth) {
  const std::int64_t depths[] = {2 * kMiB, 9 * kMiB, 15 * kMiB + 300 * kKiB, 20 * kMiB,
                                 40 * kMiB};
  for (const std::int64_t depth : depths) {
    SCOPED_TRACE(std::to_string(depth / kKiB) + " KiB into the area");
    const StretchMedium m(depth, 512 * kKiB, 4 * kMiB);
    const StretchScan scan(m);
    if (!scan.why.empty()) GTEST_SKIP() << scan.why;
    // The file across: the medium's bytes, zeros over the ranges, and over
    // the island too where going back read it.
    const bool inThePass = depth < 16 * kMiB;
    std::string expected = m.Of(m.across);
    const Range zeroed[] = {m.bad[0], {m.bad[0].end, m.bad[1].begin}, m.bad[1]};
    for (const Range& r : zeroed) {
      if (inThePass && r.begin == m.bad[0].end) continue;
      std::fill(expected.begin() + (r.begin - m.across.begin),
                expected.begin() + (r.end - m.across.begin), '\0');
    }
    EXPECT_TRUE(scan.Saved(expected)) << "the bitmap across the ranges is not saved as read\n"
                                      << scan.run.errors;
    const std::int64_t area = m.bad[1].end - m.bad[0].begin;
    EXPECT_LE(scan.failed, 80 + area / (512 * kKiB) + 8) << scan.failed << " failed requests";
  }
}

}  // namespace
