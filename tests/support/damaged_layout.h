#pragma once
// The layout of the damaged test device of the drive tests and of the
// failing-drive benchmark: 64 MiB of filler with a PNG picture in every MiB
// (at a block start, an odd number of blocks in), and, when damaged, 8 MiB
// in four areas of 2 MiB that the device cannot read, each starting
// areaOffset bytes past a MiB boundary (12 KiB unless told). Served by
// FailingDevice (failing_device.h).

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/imaging/test_images.h"
#include "tests/support/failing_device.h"

namespace zvtest {

struct DamagedLayout {
  static constexpr std::int64_t kSize = std::int64_t{64} << 20;
  struct Picture {
    std::int64_t offset;
    std::string bytes;
  };
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kSize);
  std::vector<Picture> pictures;
  std::vector<zvtest::FailingDevice::ByteRange> bad;

  static constexpr std::int64_t kAreaOffset = 4096 * 3;

  explicit DamagedLayout(bool damaged, std::int64_t areaOffset = kAreaOffset) {
    for (std::int64_t i = 0; i < kSize; ++i) {
      // Filler: no block starts with a signature.
      bytes[i] = i % 512 == 0 ? 0 : static_cast<std::uint8_t>((i * 13 + i / 4093) % 253);
    }
    for (int n = 0; n < 63; ++n) {
      const img::test::Bytes png = img::test::MakePng(40 + n, 30);
      const std::int64_t offset = (std::int64_t{n} << 20) + 512 * (1 + 2 * n);
      std::copy(png.begin(), png.end(), bytes.begin() + offset);
      pictures.push_back({offset, std::string(png.begin(), png.end())});
    }
    if (damaged) bad = BadAreas(areaOffset);
  }
  // The four areas that fail on the damaged device, in order.
  static std::vector<zvtest::FailingDevice::ByteRange> BadAreas(std::int64_t areaOffset) {
    std::vector<zvtest::FailingDevice::ByteRange> areas;
    for (std::int64_t start : {5, 20, 37, 50}) {
      areas.push_back({(start << 20) + areaOffset, ((start + 2) << 20) + areaOffset});
    }
    return areas;
  }
  // count single sectors scattered over the device that fail, as sorted
  // ranges of 512 bytes, the same for the same seed: a worn surface rather
  // than a scratch. A few of them lie where reads meet them at an edge (the
  // first and last sector of a MiB, two sectors side by side), the rest at
  // random, never in the first MiB (where the drive library probes the
  // medium).
  static std::vector<zvtest::FailingDevice::ByteRange> ScatteredSectors(int count,
                                                                        std::uint32_t seed = 1) {
    std::vector<std::int64_t> sectors = {(std::int64_t{3} << 11), (std::int64_t{9} << 11) - 1,
                                         (std::int64_t{12} << 11) + 700,
                                         (std::int64_t{12} << 11) + 701};
    std::uint64_t state = seed;
    constexpr std::int64_t kFirst = std::int64_t{1} << 11;
    constexpr std::int64_t kSectors = kSize / 512;
    while (static_cast<int>(sectors.size()) < count) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      const std::int64_t sector = kFirst + static_cast<std::int64_t>((state >> 33) % (kSectors - kFirst));
      if (std::find(sectors.begin(), sectors.end(), sector) == sectors.end()) sectors.push_back(sector);
    }
    sectors.resize(static_cast<std::size_t>(std::max(count, 0)));
    std::sort(sectors.begin(), sectors.end());
    std::vector<zvtest::FailingDevice::ByteRange> ranges;
    for (std::int64_t sector : sectors) ranges.push_back({sector * 512, (sector + 1) * 512});
    return ranges;
  }
  bool Readable(const Picture& p) const {
    const std::int64_t end = p.offset + static_cast<std::int64_t>(p.bytes.size());
    return std::none_of(bad.begin(), bad.end(), [&](const zvtest::FailingDevice::ByteRange& r) {
      return p.offset < r.end && r.begin < end;
    });
  }
  std::vector<std::uint8_t> ExpectedImage() const {
    std::vector<std::uint8_t> image = bytes;
    for (const auto& r : bad) std::fill(image.begin() + r.begin, image.begin() + r.end, 0);
    return image;
  }
};

}  // namespace zvtest
