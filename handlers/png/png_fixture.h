#pragma once
// PNG files built in code for the handler's tests and the scan tests. CRCs
// are filler: the handler does not check them.

#include <cstdint>
#include <string>
#include <vector>

namespace pngfix {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Signature() { return {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}; }

// A chunk of the given type whose length field says `length`; `data` bytes
// of data follow (length by default), then 4 CRC bytes.
inline void AddChunk(Bytes& b, const std::string& type, std::uint32_t length,
                     std::int64_t data = -1) {
  for (int shift = 24; shift >= 0; shift -= 8)
    b.push_back(static_cast<std::uint8_t>(length >> shift));
  b.insert(b.end(), type.begin(), type.end());
  const std::size_t n = data < 0 ? length : static_cast<std::size_t>(data);
  for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(i * 31 + length));
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(0xC0 + i));
}

// Signature, IHDR (13 bytes), IDAT of idat bytes, IEND: 67 bytes with the
// default.
inline Bytes Minimal(std::uint32_t idat = 10) {
  Bytes b = Signature();
  AddChunk(b, "IHDR", 13);
  AddChunk(b, "IDAT", idat);
  AddChunk(b, "IEND", 0);
  return b;
}

}  // namespace pngfix
