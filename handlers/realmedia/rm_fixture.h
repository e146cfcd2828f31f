#pragma once
// RealMedia chunks and files built in code for the handler's tests and the scan tests.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/handler_checks.h"

namespace rmfix {

using zvtest::Bytes;

inline void AppendChunk(Bytes& out, const std::string& id, std::uint32_t size, std::size_t body) {
  zvtest::Append(out, id);
  zvtest::AppendU32BE(out, size);
  out.insert(out.end(), body, 0x07);
}
inline void AppendChunk(Bytes& out, const std::string& id, std::uint32_t size) {
  AppendChunk(out, id, size, size - 8);
}

// A DATA chunk of packets of the given lengths (version 0, each at least
// 12 bytes), whose size claims `over` bytes more than it holds.
inline void AppendData(Bytes& out, const std::vector<std::uint16_t>& packets,
                       std::uint32_t over = 0) {
  std::uint32_t size = 18;
  for (std::uint16_t length : packets) size += length;
  zvtest::Append(out, "DATA");
  zvtest::AppendU32BE(out, size + over);
  zvtest::AppendU16BE(out, 0);
  zvtest::AppendU32BE(out, static_cast<std::uint32_t>(packets.size()));
  zvtest::AppendU32BE(out, 0);
  for (std::uint16_t length : packets) {
    zvtest::AppendU16BE(out, 0);
    zvtest::AppendU16BE(out, length);
    out.insert(out.end(), length - 4u, 0x5A);
  }
}

inline Bytes RealMedia() {
  Bytes b;
  AppendChunk(b, ".RMF", 18);
  AppendChunk(b, "PROP", 50);
  AppendChunk(b, "MDPR", 100);
  AppendChunk(b, "CONT", 30);
  AppendChunk(b, "DATA", 500);
  AppendChunk(b, "INDX", 40);
  return b;
}

}  // namespace rmfix
