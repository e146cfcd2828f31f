#pragma once
// RealAudio records built in code for the handler's tests and the scan tests.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/handler_checks.h"

namespace rafix {

using zvtest::Bytes;

// A 16-byte record header with id (4 bytes) and n, then n body bytes.
inline void AppendRecord(Bytes& out, const std::string& id, std::uint32_t n, std::size_t body) {
  zvtest::Append(out, id);
  out.insert(out.end(), 8, 0x00);
  zvtest::AppendU32BE(out, n);
  out.insert(out.end(), body, '7');
}
inline void AppendRecord(Bytes& out, const std::string& id, std::uint32_t n) {
  AppendRecord(out, id, n, n);
}

// The first 16 bytes of a version 4 or 5 file: ".ra" FD, the version, 2
// unused bytes, ".ra4" or ".ra5", then n (the bytes that follow these 16 up
// to the file's end); then body bytes of a header that are not letters.
inline Bytes VersionedHeader(char version, std::uint32_t n, std::size_t body) {
  Bytes out = {'.', 'r', 'a', 0xFD, 0,   static_cast<std::uint8_t>(version - '0'),
               0,   0,   '.', 'r',  'a', static_cast<std::uint8_t>(version)};
  zvtest::AppendU32BE(out, n);
  out.insert(out.end(), body, 0x01);
  return out;
}

inline Bytes NotLetters() { return {'1', 'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }

}  // namespace rafix
