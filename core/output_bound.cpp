/*
 * Decides, file by file, whether an offered file is saved, and keeps running totals of the bytes
 * saved and of the furthest end. It also keeps a list of the files saved past the share, which the
 * per-handler depth test uses. Offer first drops the kept files that end before the smaller of
 * from and start. It then tests the limits in this order: ceiling, depth, not own, held. Only a
 * delivered file changes the totals or the list.
 */
#include "core/output_bound.h"

#include <algorithm>

#include "core/clamped.h"

namespace ZV {

COutputBound::COutputBound(std::size_t handlers) : handlers_(handlers) {}

// If kMaxKept or more remain after the drop, the earlier-ending half goes; for example, 4096 kept
// files become 2048.
void COutputBound::LetGo(std::int64_t from) {
  std::erase_if(kept_, [from](const Kept& f) { return f.end <= from; });
  if (kept_.size() < kMaxKept) return;
  std::sort(kept_.begin(), kept_.end(), [](const Kept& a, const Kept& b) { return a.end < b.end; });
  kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(kept_.size() / 2));
}

// Each kept file of handler k that overlaps the range adds +1 at its clipped start and -1 at its
// clipped end. For example, [0,10) and [5,15) inside [0,20) give a peak of 2. The offered file is
// not counted itself.
int COutputBound::Depth(std::size_t k, std::int64_t start, std::int64_t end) {
  edges_.clear();
  for (const Kept& f : kept_) {
    if (f.handler != k || f.end <= start || f.start >= end) continue;
    edges_.push_back({std::max(f.start, start), 1});
    edges_.push_back({std::min(f.end, end), -1});
  }
  // Ends before starts at one offset: files side by side do not lie over
  // each other.
  std::sort(edges_.begin(), edges_.end());
  int most = 0;
  int depth = 0;
  for (const auto& [at, step] : edges_) {
    depth += step;
    most = std::max(most, depth);
  }
  return most;
}

COutputBound::Verdict COutputBound::Offer(std::size_t k, std::int64_t start, std::int64_t end,
                                          std::int64_t from, Bytes bytes) {
  LetGo(std::min(from, start));
  const std::int64_t furthest = std::max(furthestEnd_, end);
  // Example: with the furthest end at 100, 150 bytes saved and a 60-byte file, 210 is past the
  // share of 200 but within the ceiling of 400.
  const std::int64_t saved = AddClamped(savedBytes_, end - start);
  const bool pastShare = saved > MulAddClamped(furthest, kShare, 0);
  Verdict verdict = Verdict::kDelivered;
  if (pastShare) {
    // A kOwn file past the share still goes through when it stays within the ceiling and the depth
    // limit.
    if (saved > MulAddClamped(furthest, kCeiling, 0))
      verdict = Verdict::kPastCeiling;
    else if (k < handlers_ && Depth(k, start, end) >= kOwnDepth)
      verdict = Verdict::kUnderItsOwn;
    else if (bytes == Bytes::kNotOwn)
      verdict = Verdict::kPastShare;
    else if (bytes == Bytes::kHolds && saved > MulAddClamped(furthest, kHeld, 0))
      verdict = Verdict::kPastHeld;
  }
  // A refused file leaves the totals and the kept list unchanged.
  if (verdict != Verdict::kDelivered) return verdict;
  // Only the files saved past the share count for the depth.
  if (pastShare) kept_.push_back({start, end, k});
  savedBytes_ = saved;
  furthestEnd_ = furthest;
  return verdict;
}

}  // namespace ZV
