/*
 * Remembers, for one stream and scan, the markers that recorded header walks passed, so Lookup can
 * send a later walk straight to the recorded stop; Begin starts each walk, Visit collects its
 * markers and Stopped commits them.
 */
#include "header_walks.h"

namespace jpeg {

void HeaderWalks::Begin(const CDataStream* stream, std::int64_t origin, std::int64_t dataEnd) {
  if (stream != stream_ || dataEnd != dataEnd_ || origin <= lastOrigin_) passed_.clear();
  stream_ = stream;
  dataEnd_ = dataEnd;
  lastOrigin_ = origin;
  passed_.erase(passed_.begin(), passed_.lower_bound(origin));
  walk_.clear();
}

std::optional<HeaderWalks::Jump> HeaderWalks::Lookup(std::int64_t m, int markers) const {
  const auto it = passed_.find(m);
  if (it == passed_.end() || it->second.stop <= m) return std::nullopt;
  // Counts shift by the recorded difference: 3 at m and 5 at stop, asked with 1, gives 3.
  return Jump{it->second.stop, markers + (it->second.stopMarkers - it->second.markers)};
}

void HeaderWalks::Visit(std::int64_t m, int markers) { walk_.emplace_back(m, markers); }

void HeaderWalks::Stopped(bool record, std::int64_t stop, int markers) {
  if (record) {
    if (passed_.size() + walk_.size() > kMaxEntries) passed_.clear();
    for (const auto& [m, counted] : walk_) passed_.insert_or_assign(m, Entry{counted, stop, markers});
  }
  walk_.clear();
}

}  // namespace jpeg
