#pragma once
// A memory stream that reads short without clearing what it does not read.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "tests/support/memory_stream.h"

namespace zvtest {

// A stream whose bytes from readableEnd on cannot be read and, unlike
// MemoryStream's unreadable ranges, are left untouched in the caller's
// buffer, with a short count: what a window past the end of its data may
// answer. A caller that writes its whole buffer then shows stale bytes.
class ShortReadStream : public MemoryStream {
 public:
  ShortReadStream(std::vector<std::uint8_t> bytes, std::int64_t readableEnd)
      : MemoryStream(std::move(bytes)), readableEnd_(readableEnd) {}
  std::int64_t Read(std::int64_t count, void* buffer) override {
    const std::int64_t at = GetPosition();
    const std::int64_t n = std::clamp<std::int64_t>(count, 0, GetSize() - at);
    const std::int64_t good = std::clamp<std::int64_t>(readableEnd_ - at, 0, n);
    if (good > 0) std::memcpy(buffer, Bytes().data() + at, static_cast<std::size_t>(good));
    SetPosition(at + n);
    return good;
  }

 private:
  std::int64_t readableEnd_;
};

}  // namespace zvtest
