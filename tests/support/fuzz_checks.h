#pragma once
// What the fuzz targets of handlers that report whole files from FindStart
// check (header-only: fuzz targets link no test library).

#include <cstdint>
#include <span>

#include "plugin/content_handler.h"
#include "tests/support/memory_stream.h"

namespace zvtest {

// FindStart at each position of stream, in the order given. Traps unless
// every answer is a whole file that starts at its block, is at least
// minLength bytes long and ends within the data.
inline void CheckWholeFileStarts(CContentHandler& handler, MemoryStream& stream,
                                 std::span<const std::int64_t> positions,
                                 std::int64_t minLength = 1) {
  const std::int64_t length = stream.GetSize();
  for (std::int64_t position : positions) {
    if (position < 0 || position > length) continue;
    stream.SetPosition(position);
    bool found = false;
    std::int64_t start = -1, end = -1;
    if (handler.FindStart(&stream, 512, &found, &start, &end) &&
        (!found || start != position || end - start < minLength || end > length))
      __builtin_trap();
  }
}

}  // namespace zvtest
