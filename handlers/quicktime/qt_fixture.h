#pragma once
// QuickTime atoms and movies built in code for the handler's tests and the scan tests.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/handler_checks.h"

namespace qtfix {

using zvtest::Bytes;

inline void AppendAtom(Bytes& out, const std::string& type, std::uint32_t size, std::size_t body) {
  zvtest::AppendU32BE(out, size);
  zvtest::Append(out, type);
  out.insert(out.end(), body, 0x61);
}
inline void AppendAtom(Bytes& out, const std::string& type, std::uint32_t size) {
  AppendAtom(out, type, size, size - 8);
}

// ftyp with a major brand, a minor version and two compatible brands.
inline Bytes Ftyp(const std::string& major, const std::string& second = "isom") {
  Bytes b;
  zvtest::AppendU32BE(b, 24);
  zvtest::Append(b, "ftyp");
  zvtest::Append(b, major);
  zvtest::AppendU32BE(b, 0x200);
  zvtest::Append(b, major);
  zvtest::Append(b, second);
  return b;
}

// The start of a JFIF photo: its bytes 4-7 are not all letters.
inline const Bytes kJpegStart = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00};

inline Bytes Movie() {
  Bytes b = Ftyp("isom");
  AppendAtom(b, "moov", 100);
  AppendAtom(b, "mdat", 1000);
  return b;
}

}  // namespace qtfix
