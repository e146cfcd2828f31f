#pragma once
// The search contract that every content handler's fuzz target checks
// (header-only, so fuzz targets use it without the test library): FindStart
// at a few block positions and FindEnd on the whole input, trapping when an
// answer breaks what the scan relies on.
//
// - A recognised start lies at or after the block position and within the
//   stream; a file reported with its end has start < end, and an end past
//   the stream's is a file the stream's end cut, which starts inside it.
// - FindEnd's end lies within the window when endWithinWindow is set (the
//   walks that read the file to its end); handlers whose structure may point
//   past the window (TIFF-based, PSD) pass false.
// - blockSize is handed to every search (the X3F search reads in pieces of
//   it).

#include <cstddef>
#include <cstdint>

#include "plugin/content_handler.h"
#include "tests/support/fuzz_checks.h"
#include "tests/support/memory_stream.h"

namespace zvtest {

inline void FuzzSearches(CContentHandler& handler, const std::uint8_t* data, std::size_t size,
                         bool endWithinWindow, std::int64_t blockSize = 512) {
  MemoryStream stream(data, size);
  const std::int64_t length = stream.GetSize();
  for (std::int64_t position : {std::int64_t{0}, std::int64_t{1}, length / 2, length - 3}) {
    if (position < 0) continue;
    stream.SetPosition(position);
    bool found = false;
    std::int64_t start = -1, end = -1;
    if (handler.FindStart(&stream, blockSize, &found, &start, &end) && found) {
      if (start < position || start > length) __builtin_trap();
      if (end != -1 && !IsReportableFile(start, end, length)) __builtin_trap();
    }
  }
  stream.SetPosition(0);
  std::int64_t end = -1;
  if (handler.FindEnd(&stream, blockSize, &end) && (end < 0 || (endWithinWindow && end > length)))
    __builtin_trap();
  std::int64_t start = -1;
  handler.FindMissingStart(&stream, blockSize, &start);
}

}  // namespace zvtest
