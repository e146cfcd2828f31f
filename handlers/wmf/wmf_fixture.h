#pragma once
// Placeable metafiles built in code for the handler's tests and the scan
// tests.

#include <cstdint>
#include <vector>

namespace wmffix {

using Bytes = std::vector<std::uint8_t>;

// The 22-byte placeable header, the 18-byte standard header that says
// `words` 16-bit words from its first byte on, and records of 5 words up to
// `length` bytes (22 + 2 * words for a whole file; at least 40).
inline Bytes Metafile(std::uint32_t words, std::size_t length) {
  Bytes b(length);
  for (std::size_t i = 0; i < length; ++i) b[i] = static_cast<std::uint8_t>(i * 3 + 11);
  auto put16 = [&](std::size_t at, std::uint32_t v) {
    if (at + 2 > b.size()) return;
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  put32(0, 0x9AC6CDD7);  // key
  put16(4, 0);           // handle
  put16(6, 0);           // bounding box
  put16(8, 0);
  put16(10, 1000);
  put16(12, 800);
  put16(14, 1440);  // units per inch
  put32(16, 0);
  put16(20, 0x1234);  // checksum (not looked at)
  put16(22, 1);       // type: memory metafile
  put16(24, 9);       // header words
  put16(26, 0x300);   // version
  put32(28, words);
  put16(32, 0);  // objects
  put32(34, 5);  // the largest record, in words
  put16(38, 0);
  // Records of 5 words (a window origin: size, function, two values).
  for (std::size_t at = 40; at + 6 <= length; at += 10) {
    put32(at, 5);
    put16(at + 4, 0x020B);
  }
  return b;
}

inline Bytes Metafile(std::uint32_t words) { return Metafile(words, 22 + 2 * std::size_t{words}); }

}  // namespace wmffix
