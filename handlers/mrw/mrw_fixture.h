#pragma once
// Minolta raw headers built in code, for the handler's tests and the scan
// tests of the camera raw family.

#include <cstdint>

#include "tests/support/handler_checks.h"

namespace mrwtest {

using zvtest::Bytes;

struct MrwLayout {
  std::uint32_t headerBlock = 40;  // L
  std::uint16_t height = 2;        // H
  std::uint16_t width = 3;         // W
  std::uint8_t bits = 12;          // B
};

// The size that the layout's header claims: 8 + L + ceil(H * W * B / 8).
inline std::int64_t ClaimedSize(const MrwLayout& m) {
  return 8 + std::int64_t{m.headerBlock} +
         (std::int64_t{m.height} * m.width * m.bits + 7) / 8;
}

// 00 "MRM", L, the start of a "PRD" block with H, W and B where the handler
// reads them, zeros up to size bytes (at least the 33 bytes it reads).
inline Bytes BuildMrw(const MrwLayout& m, std::size_t size = 33) {
  Bytes b = {0x00, 'M', 'R', 'M'};
  zvtest::AppendU32BE(b, m.headerBlock);
  zvtest::Append(b, std::string("\0PRD", 4));
  zvtest::AppendU32BE(b, 24);
  zvtest::Append(b, "27200001");
  zvtest::AppendU16BE(b, m.height);
  zvtest::AppendU16BE(b, m.width);
  zvtest::AppendU16BE(b, m.height);
  zvtest::AppendU16BE(b, m.width);
  b.push_back(m.bits);
  if (b.size() < size) b.resize(size, 0);
  return b;
}

// The header with the block that follows "PRD" in a camera's file: "TTW"
// (the TIFF tags), running to the header block's end (L at least 40).
inline Bytes WithSecondBlock(Bytes b, const MrwLayout& m) {
  if (b.size() < 48) b.resize(48, 0);
  const Bytes ttw = {0x00, 'T', 'T', 'W'};
  std::copy(ttw.begin(), ttw.end(), b.begin() + 40);
  const std::uint32_t length = m.headerBlock - 40;
  for (int k = 0; k < 4; ++k) b[44 + k] = static_cast<std::uint8_t>(length >> (24 - 8 * k));
  return b;
}

}  // namespace mrwtest
