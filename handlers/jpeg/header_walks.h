#pragma once
// The header walks of one scan that ended before a start of scan. A walk's
// course from a marker on depends only on the bytes from there, the markers
// counted so far and the size limit: a later walk that reaches a marker an
// earlier one passed goes on exactly as that one did, so it jumps to where
// that one stopped instead of reading the same chain again. Without it, a
// chain of long segments running through the medium (a JPEG header at every
// block, each first segment reaching the next one's SOI) is walked to its
// end from every block.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

class CDataStream;

namespace jpeg {

class HeaderWalks {
 public:
  // Where a recorded walk through a marker stopped, and the markers the
  // walk asking would have counted there.
  struct Jump {
    std::int64_t to;
    int markers;
  };

  // Starts a walk from origin in stream (whose data ends at dataEnd). What
  // was recorded is forgotten when the stream is another or the walk does
  // not start behind the last one (another scan), and so is what lies before
  // origin, which no later walk reaches.
  void Begin(const CDataStream* stream, std::int64_t origin, std::int64_t dataEnd);
  // The jump for the walk at marker m with markers counted, when a recorded
  // walk passed m and stopped further on.
  std::optional<Jump> Lookup(std::int64_t m, int markers) const;
  // The walk reached marker m with markers counted.
  void Visit(std::int64_t m, int markers);
  // The walk stopped at stop (the marker it did not take, with markers
  // counted) before a start of scan; record says whether its markers are
  // recorded (not when it found a segment whose first occurrence counts).
  void Stopped(bool record, std::int64_t stop, int markers);

 private:
  struct Entry {
    int markers;  // counted when the walk reached the marker
    std::int64_t stop;
    int stopMarkers;
  };
  // Beyond this many markers recorded, the record starts again.
  static constexpr std::size_t kMaxEntries = 1 << 20;

  const CDataStream* stream_ = nullptr;
  std::int64_t dataEnd_ = -1;
  std::int64_t lastOrigin_ = -1;
  std::map<std::int64_t, Entry> passed_;
  std::vector<std::pair<std::int64_t, int>> walk_;
};

}  // namespace jpeg
