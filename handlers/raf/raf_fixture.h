#pragma once
// Fuji raw headers built in code, for the handler's tests and the scan tests
// of the camera raw family.

#include <cstdint>

#include "tests/support/handler_checks.h"

namespace raftest {

using zvtest::Bytes;

// "FUJIFILMCCD-RAW " and the camera's texts, then the offset at 100 and the
// length at 104 (big-endian), zeros up to size bytes (at least the header's
// 108). Bytes beyond the header stand in for the embedded preview and data.
inline Bytes BuildRaf(std::uint32_t offset, std::uint32_t length, std::size_t size = 108) {
  Bytes b;
  zvtest::Append(b, "FUJIFILMCCD-RAW 0201FF393201FinePix S5Pro");
  b.resize(100, 0);
  zvtest::AppendU32BE(b, offset);
  zvtest::AppendU32BE(b, length);
  if (b.size() < size) b.resize(size, 0);
  return b;
}

// A camera with two sensors: BuildRaf's header, the second sensor's data
// (offset at 128, length at 132) and zeros up to size bytes.
inline Bytes BuildTwoSensorRaf(std::uint32_t offset, std::uint32_t length,
                               std::uint32_t secondOffset, std::uint32_t secondLength,
                               std::size_t size = 136) {
  Bytes b = BuildRaf(offset, length);
  b.resize(128, 0);
  zvtest::AppendU32BE(b, secondOffset);
  zvtest::AppendU32BE(b, secondLength);
  if (b.size() < size) b.resize(size, 0);
  return b;
}

// The header with its embedded preview's offset at 84 pointing right behind
// it (0x94, as cameras write it) and the preview's first bytes there.
inline Bytes WithPreview(Bytes b) {
  if (b.size() < 0x98) b.resize(0x98, 0);
  const Bytes offset = {0x00, 0x00, 0x00, 0x94}, start = {0xFF, 0xD8, 0xFF, 0xE1};
  std::copy(offset.begin(), offset.end(), b.begin() + 84);
  std::copy(start.begin(), start.end(), b.begin() + 0x94);
  return b;
}

}  // namespace raftest
