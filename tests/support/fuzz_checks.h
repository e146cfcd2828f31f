#pragma once
// What the fuzz targets of handlers that report files from FindStart check
// (header-only: fuzz targets link no test library).
//
// A reported file has bytes (start < end) and starts inside the data; its
// end lies within the data, or past it for a file the data's end cut,
// whose start lies inside it (plugin/whole_file.h).

#include <cstdint>
#include <span>

#include "plugin/content_handler.h"
#include "tests/support/memory_stream.h"

namespace zvtest {

// Whether [start, end) is a file a handler may report on data of length
// bytes: whole within it, or cut by its end.
inline bool IsReportableFile(std::int64_t start, std::int64_t end, std::int64_t length) {
  return start >= 0 && end > start && start < length;
}

// FindStart at each position of stream, in the order given. Traps unless
// every answer is a file (whole or cut by the data's end) that starts at
// its block and is at least minLength bytes long.
inline void CheckFileStarts(CContentHandler& handler, MemoryStream& stream,
                            std::span<const std::int64_t> positions, std::int64_t minLength = 1) {
  const std::int64_t length = stream.GetSize();
  for (std::int64_t position : positions) {
    if (position < 0 || position > length) continue;
    stream.SetPosition(position);
    bool found = false;
    std::int64_t start = -1, end = -1;
    if (!handler.FindStart(&stream, 512, &found, &start, &end)) continue;
    if (!found || start != position || end - start < minLength ||
        !IsReportableFile(start, end, length))
      __builtin_trap();
  }
}

}  // namespace zvtest
