#include "core/output_bound.h"

#include <algorithm>
#include <limits>

#include "core/clamped.h"

namespace ZV {

COutputBound::COutputBound(std::size_t handlers)
    : setAsideTo_(handlers, -1), inStretch_(handlers, 0) {}

void COutputBound::LetGo(std::int64_t from) {
  std::erase_if(kept_, [from](const Kept& f) { return f.end <= from; });
  if (kept_.size() < kMaxKept) return;
  // Beyond the cap the half ending first goes: those lie under the fewest
  // later files.
  std::sort(kept_.begin(), kept_.end(), [](const Kept& a, const Kept& b) { return a.end < b.end; });
  kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(kept_.size() / 2));
}

COutputBound::Depths COutputBound::Depth(std::size_t k, std::int64_t start, std::int64_t end) {
  edges_.clear();
  for (const Kept& f : kept_) {
    if ((k != kAnyHandler && f.handler != k) || f.end <= start || f.start >= end) continue;
    edges_.push_back({std::max(f.start, start), 1});
    edges_.push_back({std::min(f.end, end), -1});
  }
  // Ends before starts at one offset: files side by side do not lie over
  // each other.
  std::sort(edges_.begin(), edges_.end());
  Depths d;
  int depth = 0;
  std::int64_t at = start;
  d.fewest = edges_.empty() || edges_.front().first > start ? 0 : std::numeric_limits<int>::max();
  for (std::size_t i = 0; i < edges_.size(); ++i) {
    depth += edges_[i].second;
    at = edges_[i].first;
    d.most = std::max(d.most, depth);
    // The depth holds from here to the next edge (or the end).
    const std::int64_t next = i + 1 < edges_.size() ? edges_[i + 1].first : end;
    if (next > at) d.fewest = std::min(d.fewest, depth);
  }
  if (d.fewest == std::numeric_limits<int>::max()) d.fewest = 0;
  return d;
}

bool COutputBound::Covered(std::int64_t start, std::int64_t end) {
  spans_.clear();
  for (const Kept& f : kept_)
    if (f.alone && f.end > start && f.start < end) spans_.push_back({f.start, f.end});
  std::sort(spans_.begin(), spans_.end());
  std::int64_t reached = start;
  for (const auto& [s, e] : spans_) {
    if (s > reached) return false;
    reached = std::max(reached, e);
    if (reached >= end) return true;
  }
  return false;
}

COutputBound::Verdict COutputBound::Offer(std::size_t k, std::int64_t start, std::int64_t end,
                                          std::int64_t from) {
  LetGo(std::min(from, start));
  const int own = Depth(k, start, end).most;
  const std::int64_t size = end - start;
  const std::int64_t furthest = std::max(furthestEnd_, end);
  const std::int64_t written = AddClamped(writtenBytes_, size);
  const std::int64_t twice = AddClamped(furthest, furthest);
  bool nested = refusals_ < kRefusalsWithNests && own == 0 && setAsideTo_[k] <= start && Covered(start, end);
  if (nested) {
    const Depths all = Depth(kAnyHandler, start, end);
    nested = all.fewest >= 2 && all.most < kNestDepth;
  }
  const std::int64_t counted = nested ? countedBytes_ : AddClamped(countedBytes_, size);
  const bool newStretch = start >= stretchEnd_;
  const std::int64_t inStretch = newStretch ? 0 : AddClamped(inStretch_[k], size);
  Verdict verdict = Verdict::kDelivered;
  if (own >= kOwnDepth)
    verdict = Verdict::kOverItsOwn;
  else if (inStretch > std::max(stretchEnd_, end) - stretchStart_)
    verdict = Verdict::kPastTheStretch;
  else if (counted > twice || (own > 1 && written > twice) ||
           written > AddClamped(twice, start < pileTo_ ? furthest / kUnderCopies : furthest))
    verdict = Verdict::kPastTwiceTheMedium;
  if (verdict != Verdict::kDelivered) {
    setAsideTo_[k] = std::max(setAsideTo_[k], end);
    // Over more than one of its own it is a copy of its kind; over at most
    // one, the medium holds what the bound refuses of any kind.
    if (own <= 1) ++refusals_;
    if (own > 1) pileTo_ = std::max(pileTo_, end);
    return verdict;
  }
  if (newStretch) {
    stretchStart_ = start;
    std::fill(inStretch_.begin(), inStretch_.end(), 0);
  }
  stretchEnd_ = std::max(stretchEnd_, end);
  inStretch_[k] = inStretch;
  writtenBytes_ = written;
  countedBytes_ = counted;
  furthestEnd_ = furthest;
  kept_.push_back({start, end, k, own == 0});
  return verdict;
}

}  // namespace ZV
