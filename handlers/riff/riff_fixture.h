#pragma once
// RIFF files built in code for the handler's tests and the scan tests.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/handler_checks.h"

namespace rifffix {

using zvtest::Bytes;

// signature, n in the signature's byte order, form type, then body bytes.
inline Bytes Riff(const std::string& signature, std::uint32_t n, const std::string& form,
                  std::size_t body) {
  Bytes b;
  zvtest::Append(b, signature);
  if (signature == "RIFX") {
    zvtest::AppendU32BE(b, n);
  } else {
    zvtest::AppendU32LE(b, n);
  }
  zvtest::Append(b, form);
  b.insert(b.end(), body, 0x42);
  return b;
}

}  // namespace rifffix
