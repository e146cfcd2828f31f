#pragma once
// Bitmap files built in code for the handler's tests and the scan tests.

#include <cstdint>
#include <vector>

namespace bmpfix {

using Bytes = std::vector<std::uint8_t>;

inline void PutU16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
  PutU16(b, at, v & 0xFFFF);
  PutU16(b, at + 2, v >> 16);
}

// length bytes (at least 54): "BM", fileSize, a Windows information header
// of infoSize bytes with the given compression, then pixel-like filler.
inline Bytes Windows(std::uint32_t fileSize, std::uint32_t infoSize, std::uint32_t compression,
                     std::size_t length) {
  Bytes b(length);
  for (std::size_t i = 0; i < length; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  b[0] = 'B';
  b[1] = 'M';
  PutU32(b, 2, fileSize);
  PutU32(b, 6, 0);
  PutU32(b, 10, 14 + infoSize);
  PutU32(b, 14, infoSize);
  PutU32(b, 18, 16);  // width
  PutU32(b, 22, 16);  // height
  PutU16(b, 26, 1);   // planes
  PutU16(b, 28, 24);  // bits per pixel
  PutU32(b, 30, compression);
  return b;
}

// length bytes (at least 26): "BM", fileSize and the 12-byte OS/2 header.
inline Bytes Os2(std::uint32_t fileSize, std::uint16_t planes, std::size_t length) {
  Bytes b(length);
  for (std::size_t i = 0; i < length; ++i) b[i] = static_cast<std::uint8_t>(i * 5 + 1);
  b[0] = 'B';
  b[1] = 'M';
  PutU32(b, 2, fileSize);
  PutU32(b, 6, 0);
  PutU32(b, 10, 26);
  PutU32(b, 14, 12);
  PutU16(b, 18, 8);  // width
  PutU16(b, 20, 8);  // height
  PutU16(b, 22, planes);
  PutU16(b, 24, 24);
  return b;
}

// A whole file: its size field tells its length.
inline Bytes Windows(std::uint32_t size) { return Windows(size, 40, 0, size); }

}  // namespace bmpfix
