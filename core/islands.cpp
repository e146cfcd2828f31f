#include "core/islands.h"

#include <algorithm>
#include <iterator>

namespace {

using Read = CIslands::Read;

// Follows the island from at on in the direction dir (+1, -1) up to limit
// (exclusive); moves at to the first block not read. False at a stop.
bool Follow(std::int64_t* at, std::int64_t limit, int dir, const CIslands::Reader& read) {
  while (dir > 0 ? *at < limit : *at > limit) {
    const std::int64_t n = std::min(CIslands::kPieceBlocks, dir > 0 ? limit - *at : *at - limit);
    const std::int64_t first = dir > 0 ? *at : *at - n + 1;
    const Read piece = read(first, n);
    if (piece == Read::kStop) return false;
    if (piece == Read::kRead) {
      *at += dir * n;
      continue;
    }
    // One of its blocks fails: block by block up to it.
    for (std::int64_t i = 0; i < n; ++i) {
      const Read block = n == 1 ? piece : read(*at, 1);
      if (block == Read::kStop) return false;
      if (block == Read::kUnreadable) return true;
      *at += dir;
    }
  }
  return true;
}

}  // namespace

CIslands::Ranges CIslands::Find(const Ranges& stretches, std::int64_t stepBlocks,
                                const Reader& read) {
  const std::int64_t step = std::max<std::int64_t>(stepBlocks, 1);
  Ranges islands;
  for (const auto& [first, end] : stretches) {
    const std::int64_t length = end - first;
    if (length <= 0) continue;
    // The island around a probe reaches back no further than the last
    // block asked for on its own before it (a failed probe, the block that
    // ended the island before).
    std::int64_t reached = first;
    for (std::int64_t p = first + std::min(step, length) / 2; p < end; p += step) {
      if (p < reached) continue;
      const Read probe = read(p, 1);
      if (probe == Read::kStop) return islands;
      if (probe == Read::kUnreadable) {
        reached = p + 1;
        continue;
      }
      std::int64_t hi = p + 1;
      std::int64_t lo = p - 1;
      const bool on = Follow(&hi, end, +1, read) && Follow(&lo, reached - 1, -1, read);
      islands[lo + 1] = hi;
      if (!on) return islands;
      // The block that stopped the island failed: it is not asked again.
      reached = hi < end ? hi + 1 : hi;
    }
  }
  return islands;
}
