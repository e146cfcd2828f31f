#pragma once
// Sigma raw files built in code, for the handler's tests and the scan tests
// of the camera raw family: "FOVb", a version and an identifier, zeros, and
// the "PROP" tag where a test places it.

#include <cstdint>
#include <initializer_list>
#include <string>

#include "tests/support/handler_checks.h"

namespace x3ftest {

using zvtest::Bytes;

// size bytes with "PROP" at each of tagsAt (grown where a tag lies beyond).
inline Bytes BuildX3f(std::size_t size, std::initializer_list<std::size_t> tagsAt) {
  Bytes b;
  zvtest::Append(b, "FOVb");
  zvtest::AppendU32LE(b, 0x00020003);
  zvtest::Append(b, "0100838210201K1df8");
  b.resize(size, 0);
  for (std::size_t at : tagsAt) {
    if (b.size() < at + 4) b.resize(at + 4, 0);
    const char tag[] = "PROP";
    std::copy(tag, tag + 4, b.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return b;
}

// A file that ends with its section directory at directoryAt: "SECd", a
// version, the entry count (count, or the number of types when -1), an entry
// of offset 0 and length 0 per type, then the pointer back to directoryAt
// (pointer, or directoryAt when -1).
inline Bytes BuildX3fWithDirectory(std::size_t directoryAt,
                                   std::initializer_list<const char*> types,
                                   std::int64_t count = -1, std::int64_t pointer = -1) {
  Bytes b = BuildX3f(directoryAt, {});
  zvtest::Append(b, "SECd");
  zvtest::AppendU32LE(b, 0x00020000);
  zvtest::AppendU32LE(b, static_cast<std::uint32_t>(count < 0 ? types.size() : count));
  for (const char* type : types) {
    zvtest::AppendU32LE(b, 0);
    zvtest::AppendU32LE(b, 0);
    zvtest::Append(b, type);
  }
  zvtest::AppendU32LE(b, static_cast<std::uint32_t>(pointer < 0 ? directoryAt : pointer));
  return b;
}

}  // namespace x3ftest
