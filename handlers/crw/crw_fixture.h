#pragma once
// Canon heap-kind raw files built in code, for the handler's tests and the
// scan tests of the camera raw family: the 14-byte header, zeros, the maker
// text and 32-bit little-endian values where a test places them.

#include <cstdint>
#include <utility>
#include <vector>

#include "tests/support/handler_checks.h"

namespace crwtest {

using zvtest::Bytes;

struct CrwLayout {
  std::int64_t size = 4096;      // grown where a placement lies beyond it
  std::int64_t makerAt = -1;     // "Cano"; -1 for none
  // (offset, value) pairs, written as LE32 after the maker text.
  std::vector<std::pair<std::int64_t, std::uint32_t>> values = {};
  std::uint16_t lengthHigh = 0;  // bytes 4 and 5
  std::uint8_t byte13 = 'R';
};

inline Bytes BuildCrw(const CrwLayout& layout) {
  Bytes b;
  b.reserve(static_cast<std::size_t>(layout.size));
  zvtest::Append(b, "II");
  b.push_back(0x1A);
  b.push_back(0x00);
  zvtest::AppendU16LE(b, layout.lengthHigh);
  zvtest::Append(b, "HEAPCCD");
  b.push_back(layout.byte13);
  b.resize(static_cast<std::size_t>(layout.size), 0);
  const auto put = [&](std::int64_t at, const Bytes& bytes) {
    const std::size_t from = static_cast<std::size_t>(at);
    if (b.size() < from + bytes.size()) b.resize(from + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(from));
  };
  if (layout.makerAt >= 0) put(layout.makerAt, {'C', 'a', 'n', 'o'});
  for (const auto& [at, value] : layout.values) {
    Bytes v;
    zvtest::AppendU32LE(v, value);
    put(at, v);
  }
  return b;
}

}  // namespace crwtest
