#pragma once
// Paint Shop Pro files built in code for the handler's tests and the scan
// tests.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace pspfix {

using Bytes = std::vector<std::uint8_t>;

// The 32-byte signature field and the version (5.0).
inline Bytes Header() {
  const std::string text = "Paint Shop Pro Image File\n\x1A";
  Bytes b(text.begin(), text.end());
  b.resize(32, 0);
  for (std::uint8_t v : {5, 0, 0, 0}) b.push_back(v);
  return b;
}

// A block head (marker, identifier, data length) and `length` data bytes.
inline void AddBlock(Bytes& b, std::uint16_t id, std::uint32_t length, std::int64_t data = -1) {
  const std::uint8_t marker[] = {'~', 'B', 'K', 0};
  b.insert(b.end(), marker, marker + sizeof marker);
  b.push_back(static_cast<std::uint8_t>(id));
  b.push_back(static_cast<std::uint8_t>(id >> 8));
  for (int shift = 0; shift < 32; shift += 8)
    b.push_back(static_cast<std::uint8_t>(length >> shift));
  const std::size_t n = data < 0 ? length : static_cast<std::size_t>(data);
  for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(i * 17 + id));
}

// A file of blocks with these data lengths.
inline Bytes File(std::initializer_list<std::uint32_t> lengths) {
  Bytes b = Header();
  std::uint16_t id = 0;
  for (std::uint32_t n : lengths) AddBlock(b, id++, n);
  return b;
}

}  // namespace pspfix
