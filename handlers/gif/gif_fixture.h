#pragma once
// GIF files built in code for the handler's tests and the scan tests.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace giffix {

using Bytes = std::vector<std::uint8_t>;

inline void Add(Bytes& b, std::initializer_list<std::uint8_t> bytes) {
  b.insert(b.end(), bytes.begin(), bytes.end());
}
inline void AddFiller(Bytes& b, std::size_t n, std::uint8_t seed) {
  for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(seed + i * 13));
}
// Sub-blocks of the given lengths (each 1..255) and the terminator.
inline void AddSubBlocks(Bytes& b, std::initializer_list<std::size_t> lengths) {
  for (std::size_t n : lengths) {
    b.push_back(static_cast<std::uint8_t>(n));
    AddFiller(b, n, static_cast<std::uint8_t>(n));
  }
  b.push_back(0);
}
inline std::size_t TableSize(std::uint8_t flags) {
  return (flags & 0x80) ? 3 * (std::size_t{2} << (flags & 7)) : 0;
}

// Signature and logical screen descriptor (with its global colour table).
inline Bytes Header(std::uint8_t screenFlags = 0, const char* signature = "GIF89a") {
  Bytes b(signature, signature + 6);
  Add(b, {8, 0, 8, 0, screenFlags, 0, 0});
  AddFiller(b, TableSize(screenFlags), 0x40);
  return b;
}
// An image: descriptor, local colour table, code size 8 and its data.
inline void AddImage(Bytes& b, std::uint8_t flags = 0,
                     std::initializer_list<std::size_t> data = {5}) {
  Add(b, {0x2C, 0, 0, 0, 0, 8, 0, 8, 0, flags});
  AddFiller(b, TableSize(flags), 0x80);
  b.push_back(8);
  AddSubBlocks(b, data);
}
// A graphic control extension: 21 F9 04 and four bytes, then 00.
inline void AddGraphicControl(Bytes& b) { Add(b, {0x21, 0xF9, 4, 0, 10, 0, 0, 0}); }

// The smallest whole file: one image of one 5-byte sub-block (32 bytes).
inline Bytes Minimal(std::uint8_t screenFlags = 0) {
  Bytes b = Header(screenFlags);
  AddImage(b);
  b.push_back(0x3B);
  return b;
}

// A whole file of about `size` bytes: one image whose data runs in
// 255-byte sub-blocks.
inline Bytes Large(std::size_t size) {
  Bytes b = Header(0x87);
  Add(b, {0x2C, 0, 0, 0, 0, 0, 1, 0, 1, 0, 8});
  while (b.size() + 256 + 2 < size) {
    b.push_back(255);
    AddFiller(b, 255, static_cast<std::uint8_t>(b.size()));
  }
  b.push_back(0);
  b.push_back(0x3B);
  return b;
}

}  // namespace giffix
