#include "core/output_bound.h"

#include <algorithm>

#include "core/clamped.h"

namespace ZV {

COutputBound::COutputBound(std::size_t handlers)
    : recent_(handlers, std::array<Recent, kRecent>{}),
      setAsideTo_(handlers, -1),
      inStretch_(handlers, 0) {}

void COutputBound::LetGo(std::int64_t from) {
  std::erase_if(offered_, [from](const Offered& f) { return f.end <= from; });
  if (offered_.size() >= kMaxKept) {
    std::sort(offered_.begin(), offered_.end(),
              [](const Offered& a, const Offered& b) { return a.end < b.end; });
    offered_.erase(offered_.begin(),
                   offered_.begin() + static_cast<std::ptrdiff_t>(offered_.size() / 2));
  }
  std::erase_if(kept_, [from](const Kept& f) { return f.end <= from; });
  if (kept_.size() < kMaxKept) return;
  // Beyond the cap the half ending first goes: those lie under the fewest
  // later files.
  std::sort(kept_.begin(), kept_.end(), [](const Kept& a, const Kept& b) { return a.end < b.end; });
  kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(kept_.size() / 2));
}

int COutputBound::Depth(std::size_t k, std::int64_t start, std::int64_t end) {
  edges_.clear();
  for (const Kept& f : kept_) {
    if ((k != kAnyHandler && f.handler != k) || f.end <= start || f.start >= end) continue;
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

bool COutputBound::InsideAChain(std::int64_t start, std::int64_t end) {
  containers_.clear();
  for (const Kept& f : kept_)
    if (f.start <= start && f.end >= end) containers_.push_back(f);
  if (containers_.size() < 2) return false;
  // Outermost first: each lies inside the one before it. A file that lay
  // over its own kind is inside that kind's file where it begins, and may
  // run on past its end (the last movie inside a lying movie header).
  std::sort(containers_.begin(), containers_.end(), [](const Kept& a, const Kept& b) {
    return a.start != b.start ? a.start < b.start : a.end > b.end;
  });
  if (!containers_.front().alone) return false;
  std::int64_t innerEnd = containers_.front().end;
  for (std::size_t i = 1; i < containers_.size(); ++i) {
    if (!containers_[i].alone) continue;
    if (containers_[i].end > innerEnd) return false;
    innerEnd = containers_[i].end;
  }
  return true;
}

COutputBound::Chain COutputBound::Crossing(std::size_t k, std::int64_t start,
                                           std::int64_t end) const {
  Chain deepest;
  for (const Offered& f : offered_) {
    if (f.copied || f.handler == k || f.start >= start || f.end <= start || f.end >= end) continue;
    // The chain that crossed into f goes on into this file only while one of
    // its files still reaches past this file's start.
    const int depth = f.chainTo > start ? f.crossing + 1 : 1;
    if (depth > deepest.depth) deepest = {depth, f.end};
    else if (depth == deepest.depth) deepest.to = std::max(deepest.to, f.end);
  }
  return deepest;
}

bool COutputBound::ClosesItsOwn(std::size_t k, std::int64_t start, std::int64_t end) const {
  for (const Kept& f : kept_)
    if (f.handler == k && f.end > start && f.start < end &&
        (f.start >= start || f.end > end || end - f.end >= kCloseSlack))
      return false;
  return true;
}

namespace {

// Whether two first sectors of equal length differ in fewer than one in
// kNearDiffer of their bytes.
bool Near(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.empty() || a.size() != b.size()) return false;
  std::size_t differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i) differ += a[i] != b[i];
  return differ * COutputBound::kNearDiffer < a.size();
}

}  // namespace

bool COutputBound::NearCopy(std::size_t k, std::span<const std::uint8_t> head) const {
  return std::any_of(recent_[k].begin(), recent_[k].end(), [&](const Recent& r) {
    return Near(head, std::span<const std::uint8_t>(r.head.data(), r.headBytes));
  });
}

bool COutputBound::NestsThrough(std::size_t k, std::int64_t start, std::int64_t end,
                                int cleanOwn, bool nearCopy) const {
  int around = 0;
  int own = 0;
  for (const Kept& f : kept_) {
    if (f.end <= start || f.start >= end) continue;
    // The copies and claims of other kinds that are not clean are charged
    // with the overlap; they take nothing from the file.
    if (f.handler != k && !f.clean) continue;
    // Near copies of a header of its kind whose claims end inside it: the
    // pile of copies in front of a real file unlike them.
    if (f.handler == k && !nearCopy && f.nearCopy && f.start < start && f.end < end) {
      if (++around >= kThroughDepth) return false;
      continue;
    }
    // Of its own kind it lies inside copies, or inside cleanOwn clean files
    // (a real movie in a lying movie header); with none, not inside a nest
    // of its kind's copies alone.
    if (f.handler == k && (f.start > start || f.end < end || (f.clean && ++own > cleanOwn)))
      return false;
    if (++around >= kThroughDepth) return false;
  }
  return cleanOwn > 0 || !InsideANestOfItsOwn(k, start, end);
}

bool COutputBound::InsideANestOfItsOwn(std::size_t k, std::int64_t start, std::int64_t end) const {
  std::vector<Kept> own;
  for (const Kept& f : kept_)
    if (f.handler == k && f.start <= start && f.end >= end) own.push_back(f);
  if (own.empty()) return false;
  std::sort(own.begin(), own.end(), [](const Kept& a, const Kept& b) {
    return a.start != b.start ? a.start < b.start : a.end > b.end;
  });
  if (!own.front().alone || own.front().endFound) return false;
  for (std::size_t i = 1; i < own.size(); ++i)
    if (own[i].end > own[i - 1].end) return false;
  return true;
}

COutputBound::Verdict COutputBound::Offer(std::size_t k, std::int64_t start, std::int64_t end,
                                          std::int64_t from, bool endFound,
                                          std::uint64_t first, std::uint64_t firstSector,
                                          std::span<const std::uint8_t> head) {
  LetGo(std::min(from, start));
  const int own = Depth(k, start, end);
  if (firstSector == 0) firstSector = first;
  // Its first sector, and the one behind it.
  const std::size_t sectorBytes = std::min(head.size(), kNearBytes);
  const std::span<const std::uint8_t> next =
      head.subspan(sectorBytes, std::min(head.size() - sectorBytes, kNearBytes));
  head = head.first(sectorBytes);
  const bool nearCopy = NearCopy(k, head);
  // The last of near copies laid one against the next, followed by no
  // other: the file they copied. One such over another is a pattern of
  // copies, not their end.
  std::array<Recent, kRecent>& recent = recent_[k];
  const bool endsAPile = nearCopy && recent[0].headBytes == head.size() &&
                         recent[0].start == start - static_cast<std::int64_t>(head.size()) &&
                         next.size() == head.size() && !Near(head, next) &&
                         std::none_of(kept_.begin(), kept_.end(), [&](const Kept& f) {
                           return f.handler == k && f.pileEnd && f.end > start && f.start < end;
                         });
  // A copy of one of its handler's last files: never counted once, never
  // through the share.
  const bool copy = first != 0 && std::any_of(recent.begin(), recent.end(),
                                              [first](const Recent& r) { return r.first == first; });
  const bool sectorAgain =
      firstSector != 0 && std::any_of(recent.begin(), recent.end(), [firstSector](const Recent& r) {
        return r.sector == firstSector;
      });
  if (first != 0) {
    std::rotate(recent.begin(), recent.end() - 1, recent.end());
    recent[0].first = first;
    recent[0].sector = firstSector;
    recent[0].start = start;
    recent[0].headBytes = head.size();
    std::copy(head.begin(), head.end(), recent[0].head.begin());
  }
  // The file whose first sector it repeats was a copy, or an old copy of
  // its first sector: no longer clean.
  if (sectorAgain) {
    for (Offered& f : offered_)
      if (f.handler == k && f.first == firstSector) f.copied = true;
    for (Kept& f : kept_)
      if (f.handler == k && f.first == firstSector) f.clean = false;
  }
  const std::int64_t size = end - start;
  const std::int64_t furthest = std::max(furthestEnd_, end);
  const std::int64_t written = AddClamped(writtenBytes_, size);
  const std::int64_t twice = AddClamped(furthest, furthest);
  const bool nested = !copy && refusals_ < kRefusalsWithNests && own == 0 &&
                      setAsideTo_[k] <= start && InsideAChain(start, end) &&
                      Depth(kAnyHandler, start, end) < kNestDepth;
  const std::int64_t counted = nested ? countedBytes_ : AddClamped(countedBytes_, size);
  const bool newStretch = start >= stretchEnd_;
  const std::int64_t inStretch = newStretch ? 0 : AddClamped(inStretch_[k], size);
  Verdict verdict = Verdict::kDelivered;
  // A copy lying over the file it repeats: identical real files lie side by
  // side (two documents in one compound file), a header's copies block by
  // block over one another.
  const bool overItsOriginal =
      copy && own > 0 && std::any_of(kept_.begin(), kept_.end(), [&](const Kept& f) {
        return f.handler == k && f.first == firstSector && f.end > start && f.start < end;
      });
  if (overItsOriginal)
    verdict = Verdict::kOverItsOriginal;
  else if (own >= kOwnDepth)
    verdict = Verdict::kOverItsOwn;
  else if (inStretch > std::max(stretchEnd_, end) - stretchStart_)
    verdict = Verdict::kPastTheStretch;
  else if (counted > twice || (own > 1 && written > twice) ||
           written > AddClamped(twice, start < pileTo_ ? furthest / kUnderCopies : furthest))
    verdict = Verdict::kPastTwiceTheMedium;
  const std::int64_t total = AddClamped(totalBytes_, size);
  const Chain chain = copy ? Chain{} : Crossing(k, start, end);
  const int crossing = chain.depth;
  bool through = false;
  if (verdict != Verdict::kDelivered && endFound && !copy &&
      ((crossing <= kThroughCrossing &&
        NestsThrough(k, start, end, verdict == Verdict::kPastTwiceTheMedium ? 1 : 0,
                     nearCopy && !endsAPile)) ||
       (own > 0 && ClosesItsOwn(k, start, end)))) {
    through = true;
    verdict = Verdict::kDelivered;
  }
  // A file whose first sector repeats one of the last files' takes no part
  // in chains of crossing files, as the file it repeats no longer does.
  if (!sectorAgain && own == 0 && endFound &&
      (verdict == Verdict::kDelivered || verdict == Verdict::kPastTwiceTheMedium))
    offered_.push_back({start, end, k, crossing, chain.to, firstSector, false});
  if (verdict == Verdict::kDelivered && total > MulAddClamped(furthest, kCeiling, 0))
    verdict = Verdict::kPastTwiceTheMedium;
  if (verdict != Verdict::kDelivered) {
    setAsideTo_[k] = std::max(setAsideTo_[k], end);
    // Over more than one of its own it is a copy of its kind; over at most
    // one and past twice the medium, the medium's headers of many kinds
    // have taken the share.
    if (own <= 1 && verdict == Verdict::kPastTwiceTheMedium) ++refusals_;
    if (own > 1) pileTo_ = std::max(pileTo_, end);
    return verdict;
  }
  if (newStretch) {
    stretchStart_ = start;
    std::fill(inStretch_.begin(), inStretch_.end(), 0);
  }
  stretchEnd_ = std::max(stretchEnd_, end);
  inStretch_[k] = inStretch;
  totalBytes_ = total;
  furthestEnd_ = furthest;
  if (through) {
    ++throughFiles_;
  } else {
    writtenBytes_ = written;
    countedBytes_ = counted;
  }
  kept_.push_back({start, end, k, own == 0, own == 0 && endFound && !copy, endFound,
                   copy || nearCopy, endsAPile, firstSector});
  return verdict;
}

}  // namespace ZV
