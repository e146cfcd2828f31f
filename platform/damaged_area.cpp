#include "platform/damaged_area.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace plat {

void DamagedArea::SectorFailed(std::int64_t sector, std::int64_t sectorCount, const Prober& probe) {
  if (sector < 0) return;
  if (Overlaps(sector, 1)) return;  // known already
  if (sector == end_ && end_ > begin_) {
    ++end_;
  } else {
    // A measured area stays known while another one grows.
    if (end_ - begin_ >= kIsolatedSectors) {
      if (kept_.size() >= kKeptAreas) kept_.erase(kept_.begin());
      kept_[begin_] = end_;
    }
    begin_ = sector;
    end_ = sector + 1;
  }
  if (end_ - begin_ >= kIsolatedSectors) Measure(sectorCount, probe);
}

void DamagedArea::Measure(std::int64_t sectorCount, const Prober& device) {
  // A sector of an area kept from before is not asked again.
  const auto probe = [&](std::int64_t sector) {
    return InKept(sector, 1) ? Probe::kUnreadable : device(sector);
  };
  // bad: a sector known unreadable; every probe lies past it, so the loop
  // moves forward and ends at limit.
  std::int64_t bad = end_ - 1;
  const std::int64_t limit = sectorCount > 0 ? sectorCount : end_ + kMaxSkipSectors;
  std::int64_t good = -1;
  std::int64_t step = kIsolatedSectors;
  // The probes that failed, in order.
  std::vector<std::int64_t> failed;
  while (bad + 1 < limit) {
    const std::int64_t at = std::min(bad + step, limit - 1);
    const Probe answer = probe(at);
    if (answer == Probe::kRead) {
      good = at;
      break;
    }
    if (answer == Probe::kStop) break;
    bad = at;
    failed.push_back(at);
    // Short steps near the area's start; further on, the skips grow with
    // the distance, so that a long area or a dying drive's rest up to the
    // device's end costs about log2 of it.
    step = bad - begin_ < kMaxSkipSectors ? std::min(step * 2, kMaxStepSectors)
                                          : std::min(step, limit) * 2;
  }
  // An area that ends (a dying drive's rest does not: nothing more is
  // asked of it): within its first kMaxSkipSectors, a readable stretch of
  // fillSectors_ or more between two probes that failed holds a probe too,
  // and the area ends at the first such stretch.
  // The probes lie on the grid of a reader going back over the area once
  // its pass is done (core/islands.h: from half a step in, a step apart),
  // which asks none of them again.
  if (good > bad) {
    std::int64_t from = end_ - 1;
    const std::int64_t grid = begin_ + fillSectors_ / 2;
    bool done = false;
    for (std::size_t i = 0; i <= failed.size() && !done; ++i) {
      const std::int64_t next = i < failed.size() ? failed[i] : good;
      // No stretch of fillSectors_ fits between two probes that close.
      if (next - from <= fillSectors_) {
        from = next;
        continue;
      }
      const std::int64_t first =
          from < grid ? grid : grid + ((from - grid) / fillSectors_ + 1) * fillSectors_;
      for (std::int64_t at = first; at < next && at - begin_ < kMaxSkipSectors;
           at += fillSectors_) {
        const Probe answer = probe(at);
        if (answer != Probe::kUnreadable) {
          if (answer == Probe::kRead) {
            bad = from;
            good = at;
          }
          done = true;
          break;
        }
        from = at;
      }
      from = next;
    }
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
  // An area kept from before that the measurement reached is part of it.
  for (auto it = kept_.lower_bound(begin_); it != kept_.end() && it->first < end_;) {
    end_ = std::max(end_, it->second);
    it = kept_.erase(it);
  }
}

bool DamagedArea::InKept(std::int64_t first, std::int64_t count) const {
  auto next = kept_.lower_bound(first + count);
  return next != kept_.begin() && std::prev(next)->second > first;
}

std::int64_t DamagedArea::NextBegin(std::int64_t sector) const {
  std::int64_t next = begin_ > sector && end_ > begin_ ? begin_ : -1;
  auto it = kept_.upper_bound(sector);
  if (it != kept_.end() && (next < 0 || it->first < next)) next = it->first;
  return next;
}

}  // namespace plat
