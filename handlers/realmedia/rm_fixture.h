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
