#include "gui/drivetools/stepped_over.h"

#include <algorithm>
#include <iterator>

namespace {

// One stretch while going back over it: blocks at offsets 0 .. n - 1 from
// first, which of them were asked for, and the islands read.
class Stretch {
 public:
  Stretch(std::int64_t first, std::int64_t n) : first_(first), n_(n) {}

  std::int64_t Length() const { return n_; }
  std::int64_t First() const { return first_; }
  // The largest step at which some block of the stretch is asked.
  std::int64_t TopStep() const {
    std::int64_t s = 1;
    while (s * 2 < n_) s *= 2;
    return s;
  }
  // Asks for the block at offset p, then for the island around it when it
  // reads; false at a stop.
  bool Visit(std::int64_t p, const CSteppedOver::Reader& read, std::int64_t* got) {
    if (Asked(p)) return true;
    if (p == 0) edgeFirst_ = true;
    if (p == n_ - 1) edgeLast_ = true;
    const CSteppedOver::Read answer = read(first_ + p);
    if (answer == CSteppedOver::Read::kStop) return false;
    if (answer == CSteppedOver::Read::kUnreadable) return true;
    ++*got;
    // The island read so far: [lo, hi).
    std::int64_t lo = p;
    std::int64_t hi = p + 1;
    islands_[lo] = hi;
    for (; hi < n_ && !Asked(hi); ++hi) {
      const CSteppedOver::Read a = read(first_ + hi);
      if (a == CSteppedOver::Read::kStop) return false;
      if (a == CSteppedOver::Read::kUnreadable) {
        failed_.insert(hi);
        break;
      }
      ++*got;
      islands_[lo] = hi + 1;
    }
    for (; lo > 0 && !Asked(lo - 1); --lo) {
      const CSteppedOver::Read a = read(first_ + lo - 1);
      if (a == CSteppedOver::Read::kStop) return false;
      if (a == CSteppedOver::Read::kUnreadable) {
        failed_.insert(lo - 1);
        break;
      }
      ++*got;
      // The island grows backward: its entry moves to its new first block.
      islands_.erase(lo);
      islands_[lo - 1] = hi;
    }
    return true;
  }
  // The step being walked and the offset reached in it (the blocks of the
  // step before that offset were asked).
  void At(std::int64_t step, std::int64_t offset) {
    step_ = step;
    offset_ = offset;
  }

 private:
  bool Asked(std::int64_t p) const {
    if (p == 0 && edgeFirst_) return true;
    if (p == n_ - 1 && edgeLast_) return true;
    if (failed_.count(p) > 0) return true;
    auto it = islands_.upper_bound(p);
    if (it != islands_.begin() && std::prev(it)->second > p) return true;
    if (p == 0 || p == n_ - 1) return false;
    // The steps walked: those larger than the current one, and the current
    // one before the offset reached.
    const std::int64_t level = p & -p;
    return level > step_ || (level == step_ && p < offset_);
  }

  std::int64_t first_;
  std::int64_t n_;
  bool edgeFirst_ = false;
  bool edgeLast_ = false;
  // No step walked yet: larger than any.
  std::int64_t step_ = INT64_MAX;
  std::int64_t offset_ = 0;
  std::set<std::int64_t> failed_;               // failed around islands
  std::map<std::int64_t, std::int64_t> islands_;  // read: [lo, hi)
};

}  // namespace

void CSteppedOver::Add(std::int64_t block) {
  auto next = stretches_.upper_bound(block);
  if (next != stretches_.begin()) {
    auto before = std::prev(next);
    if (before->second > block) return;
    if (before->second == block) {
      before->second = block + 1;
      if (next != stretches_.end() && next->first == block + 1) {
        before->second = next->second;
        stretches_.erase(next);
      }
      return;
    }
  }
  std::int64_t end = block + 1;
  if (next != stretches_.end() && next->first == end) {
    end = next->second;
    stretches_.erase(next);
  }
  stretches_.emplace(block, end);
}

std::int64_t CSteppedOver::Blocks() const {
  std::int64_t n = 0;
  for (const auto& [first, end] : stretches_) n += end - first;
  return n;
}

std::int64_t CSteppedOver::GoBack(const Reader& read) {
  std::vector<Stretch> stretches;
  for (const auto& [first, end] : stretches_) stretches.emplace_back(first, end - first);
  std::int64_t got = 0;
  // 1. The edges.
  for (Stretch& s : stretches) {
    if (!s.Visit(0, read, &got) || !s.Visit(s.Length() - 1, read, &got)) return got;
  }
  // 2. Finer steps, every stretch at one step before the next.
  std::int64_t top = 1;
  for (const Stretch& s : stretches) top = std::max(top, s.TopStep());
  for (std::int64_t step = top; step >= 1; step /= 2) {
    for (Stretch& s : stretches) {
      for (std::int64_t p = step; p < s.Length() - 1; p += 2 * step) {
        s.At(step, p);
        if (!s.Visit(p, read, &got)) return got;
      }
      s.At(step, s.Length());
    }
  }
  return got;
}
