#pragma once
// CIslands: the readable islands inside the stretches a scan read as
// unreadable, found once its pass is done.
//
// A drive source measures a long damaged area with a few dozen failed
// requests and fails the rest of it without asking the device
// (platform/damaged_area.h); its probes grow with the distance from the
// area's start, so a readable island deep inside a long area (a MiB
// of pictures 40 MiB into 60 MiB of bad sectors) lies between two of them
// and the pass reads none of it. Going back asks the device coarsely, as a
// carver that skips bad areas does once its pass is done:
//   1. probes: one block every kStepBytes inside each stretch, from half a
//      step in, or the middle of a stretch shorter than that; a probe inside
//      an island found before is left out;
//   2. wherever a probe reads, the island around it: read on in pieces of
//      kPieceBlocks forward and backward, a piece that fails block by block
//      up to the block that fails, and no further than the stretch.
// A stretch that reads nothing costs one failed request per kStepBytes (a
// block whose own request failed before fails in the source without one);
// an island is found when it is at least a step long, and costs about two
// failed requests at each edge. An island shorter than a step may be
// missed: a probe would have to fall inside it. No block is asked for on
// its own twice.

#include <cstdint>
#include <functional>
#include <map>

class CIslands {
 public:
  // Bytes between two probes inside a stretch.
  static constexpr std::int64_t kStepBytes = std::int64_t{512} << 10;
  // Blocks read at once while an island is followed.
  static constexpr std::int64_t kPieceBlocks = 8;

  enum class Read {
    kRead,        // every block of it was read
    kUnreadable,  // the device could not read it
    kStop,        // going back ends here (a cancel, a drive gone or dying)
  };
  // Asks the device for count blocks from first.
  using Reader = std::function<Read(std::int64_t first, std::int64_t count)>;
  // Disjoint block ranges [first, end), by first.
  using Ranges = std::map<std::int64_t, std::int64_t>;

  // The islands read inside stretches, at one probe every stepBlocks
  // blocks (at least 1), until every probe has been made or read answers
  // kStop.
  static Ranges Find(const Ranges& stretches, std::int64_t stepBlocks, const Reader& read);
};
