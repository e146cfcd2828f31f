#pragma once
// What every fuzz target of a format handler checks of FindStart
// (header-only, so fuzz targets use it without the test library): asked at
// the stream's first byte, its second and its middle, an answer of true must
// say found with the start at that position, and an end either never (an
// open start) or beyond the start, within the stream and within maxBytes
// (a whole file). A broken contract traps.

#include <cstdint>

#include "plugin/content_handler.h"
#include "tests/support/memory_stream.h"

namespace zvtest {

enum class StartKind { kOpen, kWhole };

inline void FuzzFindStarts(CContentHandler& handler, MemoryStream& stream,
                           std::int64_t blockSize, StartKind kind,
                           std::int64_t maxBytes = INT64_MAX) {
  const std::int64_t length = stream.GetSize();
  for (std::int64_t position : {std::int64_t{0}, std::int64_t{1}, length / 2}) {
    stream.SetPosition(position);
    bool found = false;
    std::int64_t start = -1, end = -1;
    if (!handler.FindStart(&stream, blockSize, &found, &start, &end)) continue;
    if (!found || start != position) __builtin_trap();
    const bool endOk = kind == StartKind::kOpen
                           ? end == -1
                           : end > start && end <= length && end - start <= maxBytes;
    if (!endOk) __builtin_trap();
  }
}

}  // namespace zvtest
