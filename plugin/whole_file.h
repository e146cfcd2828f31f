#pragma once
// The one rule by which a handler reports a whole file (start and end) from
// FindStart. The scan delivers such a file at once and goes on behind it, so
// a wrong end either loses the files it covers or cuts this one; the rule
// refuses what cannot be a file on this stream:
// - the end must lie beyond the start (an empty file would stall the scan);
// - the end must lie within the stream (the data source's end): a size field
//   that points past the medium is damage, not a file;
// - where the format bounds its files by "MaxSize", end - start must not
//   exceed maxBytes, the max of GetSizeLimits at the start. Formats whose
//   real files outgrow the default "MaxSize" pass kNoSizeBound.
// The scan's guard against an end at or before the block stays as a net.

#include <cstdint>

class CDataStream;

namespace zv {

inline constexpr std::int64_t kNoSizeBound = -1;

// True when [start, end) may be reported on a stream of streamSize bytes.
inline bool IsWholeFile(std::int64_t start, std::int64_t end, std::int64_t streamSize,
                        std::int64_t maxBytes) {
  if (start < 0 || end <= start || end > streamSize) return false;
  return maxBytes == kNoSizeBound || end - start <= maxBytes;
}

// Writes found = true, start and end when the rule accepts the file, and
// leaves all three alone otherwise. Answers whether the file was reported.
bool ReportWholeFile(CDataStream* stream, std::int64_t start, std::int64_t end,
                     std::int64_t maxBytes, bool* found, std::int64_t* startOut,
                     std::int64_t* endOut);

}  // namespace zv
