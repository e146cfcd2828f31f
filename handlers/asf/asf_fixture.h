#pragma once
// ASF objects built in code for the handler's tests and the scan tests.

#include <cstdint>
#include <string>
#include <vector>

#include "asf_guids.h"
#include "tests/support/handler_checks.h"

namespace asffix {

using zvtest::Bytes;

inline constexpr int kHeader = 0, kData = 1, kSimpleIndex = 2, kAudioMedia = 34;

inline void AppendGuid(Bytes& out, int index) {
  const asf::Guid& g = asf::KnownGuid(static_cast<std::size_t>(index));
  out.insert(out.end(), g.begin(), g.end());
}

inline void AppendU64LE(Bytes& out, std::uint64_t v) {
  zvtest::AppendU32LE(out, static_cast<std::uint32_t>(v));
  zvtest::AppendU32LE(out, static_cast<std::uint32_t>(v >> 32));
}

// An object of the given table entry with a size field of size and
// bodyBytes of body (size - 24 unless a test says otherwise).
inline void AppendObject(Bytes& out, int index, std::uint64_t size, std::size_t bodyBytes) {
  AppendGuid(out, index);
  AppendU64LE(out, size);
  out.insert(out.end(), bodyBytes, 0x11);
}
inline void AppendObject(Bytes& out, int index, std::uint64_t size) {
  AppendObject(out, index, size, static_cast<std::size_t>(size - 24));
}

// 16 bytes that are no known GUID.
inline Bytes Unknown() { return Bytes(16, 0x5A); }

inline Bytes HeaderDataIndex() {
  Bytes b;
  AppendObject(b, kHeader, 30 + 24);
  AppendObject(b, kData, 100 + 24);
  AppendObject(b, kSimpleIndex, 8 + 24);
  return b;
}

}  // namespace asffix
