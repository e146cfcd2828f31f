#include "platform/damaged_area.h"

#include <algorithm>

namespace plat {

void DamagedArea::SectorFailed(std::int64_t sector, std::int64_t sectorCount, const Prober& probe) {
  if (sector < 0) return;
  if (sector >= begin_ && sector < end_) return;  // known already
  if (sector == end_ && end_ > begin_) {
    ++end_;
  } else {
    begin_ = sector;
    end_ = sector + 1;
  }
  if (end_ - begin_ >= kIsolatedSectors) Measure(sectorCount, probe);
}

void DamagedArea::Measure(std::int64_t sectorCount, const Prober& probe) {
  // bad: a sector known unreadable; every probe lies past it, so the loop
  // moves forward and ends at limit.
  std::int64_t bad = end_ - 1;
  const std::int64_t limit = sectorCount > 0 ? sectorCount : end_ + kMaxSkipSectors;
  std::int64_t good = -1;
  std::int64_t step = kIsolatedSectors;
  while (bad + 1 < limit) {
    const std::int64_t at = std::min(bad + step, limit - 1);
    const Probe answer = probe(at);
    if (answer == Probe::kRead) {
      good = at;
      break;
    }
    if (answer == Probe::kStop) break;
    bad = at;
    // Short steps near the area's start; further on, the skips grow with
    // the distance, so that a long area or a dying drive's rest up to the
    // device's end costs about log2 of it.
    step = bad - begin_ < kMaxSkipSectors ? std::min(step * 2, kMaxStepSectors)
                                          : std::min(step, limit) * 2;
  }
  // Between an unreadable and a readable sector lies a first readable one
  // right behind an unreadable one: halve down to it.
  while (good > bad + 1) {
    const std::int64_t mid = bad + (good - bad) / 2;
    const Probe answer = probe(mid);
    if (answer == Probe::kRead) {
      good = mid;
    } else if (answer == Probe::kUnreadable) {
      bad = mid;
    } else {
      good = -1;
      break;
    }
  }
  end_ = good > bad ? good : bad + 1;
}

}  // namespace plat
