#pragma once
// Sigma raw files built in code, for the handler's tests and the scan tests
// of the camera raw family: "FOVb", a version and an identifier, zeros, and
// the "PROP" tag where a test places it.

#include <cstdint>
#include <initializer_list>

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

}  // namespace x3ftest
