#pragma once
// The target of CDataStream::Seek, shared by the core's streams.

#include <cstdint>
#include <limits>

#include "plugin/data_stream.h"

namespace ZV {

// offset from origin (1 begin, 2 current position, 3 size), saturated instead
// of overflowing; false for any other origin, which leaves the position.
inline bool SeekTarget(int origin, std::int64_t offset, std::int64_t position, std::int64_t size,
                       std::int64_t* target) {
  std::int64_t base;
  switch (origin) {
    case CDataStream::kFromBegin: base = 0; break;
    case CDataStream::kFromCurrent: base = position; break;
    case CDataStream::kFromEnd: base = size; break;
    default: return false;
  }
  if (__builtin_add_overflow(base, offset, target))
    *target = offset < 0 ? std::numeric_limits<std::int64_t>::min()
                         : std::numeric_limits<std::int64_t>::max();
  return true;
}

}  // namespace ZV
