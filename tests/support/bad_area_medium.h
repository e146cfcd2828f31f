#pragma once
// The media of the bad-area tests of the scan and the backup: bitmaps on
// either side of one large area that the device cannot read, on a working
// drive (everything behind the area reads). The area starts a few sectors
// past the bytes that the machine's own probes of a device read
// (FailingDevice::kProbedHead), not on a page boundary; a bitmap
// ends in the sector right before it and one starts in the sector right
// behind it, so that an edge found a sector off loses bytes of a file; the
// last bitmap ends a few sectors before the device's end. Served by
// FailingDevice (failing_device.h).

#include <algorithm>
#include <cstdint>
#include <vector>

#include "handlers/bmp/bitmap_fixture.h"
#include "tests/support/failing_device.h"

namespace zvtest {

struct BadAreaMedium {
  static constexpr std::int64_t kSector = 512;
  static constexpr std::int64_t kClear = FailingDevice::kProbedHead;
  // Readable bytes behind the area (more than FailingDevice::kProbedTail).
  static constexpr std::int64_t kTail = std::int64_t{4} << 20;

  std::vector<std::uint8_t> bytes;
  std::vector<FailingDevice::ByteRange> files;  // in order
  FailingDevice::ByteRange area{0, 0};

  std::int64_t AreaSectors() const { return (area.end - area.begin) / kSector; }
  // What a backup should make of the device: its bytes, the area as zeros.
  std::vector<std::uint8_t> Image() const {
    std::vector<std::uint8_t> image = bytes;
    std::fill(image.begin() + area.begin, image.begin() + area.end, 0);
    return image;
  }
};

// A device of areaBytes + 8 MiB: four bitmaps ahead of the area, four
// behind it.
inline BadAreaMedium MakeBadAreaMedium(std::int64_t areaBytes) {
  constexpr std::int64_t kSector = BadAreaMedium::kSector;
  BadAreaMedium m;
  m.area.begin = BadAreaMedium::kClear + 7 * kSector;
  m.area.end = m.area.begin + areaBytes;
  const std::int64_t size = m.area.end - 7 * kSector + BadAreaMedium::kTail;
  m.bytes.assign(static_cast<std::size_t>(size), 0);
  auto put = [&](std::int64_t offset, std::uint32_t length) {
    const bmpfix::Bytes b = bmpfix::Windows(length);
    std::copy(b.begin(), b.end(), m.bytes.begin() + offset);
    m.files.push_back({offset, offset + length});
  };
  // Ahead: three spread over the first MiBs, one ending right at the area.
  put(64 << 10, 300000);
  put(std::int64_t{1} << 20, 410000);
  put((std::int64_t{2} << 20) + 3 * kSector, 520000);
  constexpr std::uint32_t kLastAhead = 700000;
  put(m.area.begin - (kLastAhead + kSector - 1) / kSector * kSector, kLastAhead);
  // Behind: one from the sector right behind the area, two further on, and
  // one ending a few sectors before the device's end.
  put(m.area.end, 600000);
  put(m.area.end + (std::int64_t{1} << 20) + 5 * kSector, 350000);
  put(m.area.end + (std::int64_t{2} << 20), 450000);
  constexpr std::uint32_t kLast = 500000;
  put((size - 3 * kSector - kLast) / kSector * kSector, kLast);
  return m;
}

}  // namespace zvtest
