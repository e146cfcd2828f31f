#include "plugin/failed_run_log.h"

#include <algorithm>
#include <limits>

namespace {

// first + count without overflow (a source checks its ranges before it
// reads, but the log must not be what breaks on a hostile one).
std::int64_t EndOf(std::int64_t first, std::int64_t count) {
  std::int64_t end = 0;
  if (__builtin_add_overflow(first, count, &end)) return std::numeric_limits<std::int64_t>::max();
  return end;
}

}  // namespace

void CFailedRunLog::Failed(std::int64_t first, std::int64_t count, int code,
                           std::int64_t blockSize, bool steppedOver) {
  const Run failure{first, count, code, blockSize};
  if (count <= 0) {
    // A request of no blocks belongs to no run: written as it came.
    End();
    Write(failure);
    return;
  }
  constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
  const Extent failed{first, EndOf(first, count), code, blockSize, failure,
                      steppedOver && count == 1 ? first : kNone};
  if (count > 1) {
    Unexplained(failed);
    return;
  }
  if (pending_ && pending_->Same(code, blockSize) && first <= pending_->end &&
      failed.end >= pending_->begin) {
    pending_->begin = std::min(pending_->begin, first);
    pending_->end = std::max(pending_->end, failed.end);
    pending_->steppedFrom = std::min(pending_->steppedFrom, failed.steppedFrom);
  } else {
    End();
    pending_ = failed;
    readBehind_ = std::numeric_limits<std::int64_t>::max();
  }
  Explain(failed);
}

void CFailedRunLog::Unexplained(const Extent& failure) {
  auto overlaps = [&](const Extent& e) {
    return e.Same(failure.code, failure.blockSize) && failure.begin < e.end &&
           e.begin < failure.end;
  };
  if ((pending_ && overlaps(*pending_)) ||
      Known(failure.begin, failure.end, failure.code, failure.blockSize, false)) {
    return;
  }
  // The halves of a failed request, or a request around one, say no more
  // than the first: one extent.
  for (Extent& e : unexplained_) {
    if (!overlaps(e)) continue;
    e.begin = std::min(e.begin, failure.begin);
    e.end = std::max(e.end, failure.end);
    return;
  }
  unexplained_.push_back(failure);
  if (unexplained_.size() > kRemembered) {
    const Extent oldest = unexplained_.front();
    unexplained_.pop_front();
    Write({oldest.begin, oldest.end - oldest.begin, oldest.code, oldest.blockSize});
  }
}

void CFailedRunLog::Explain(const Extent& run) {
  unexplained_.erase(std::remove_if(unexplained_.begin(), unexplained_.end(),
                                    [&](const Extent& e) {
                                      return e.Same(run.code, run.blockSize) &&
                                             run.begin < e.end && e.begin < run.end;
                                    }),
                     unexplained_.end());
}

void CFailedRunLog::Read(std::int64_t first, std::int64_t count) {
  if (count <= 0) return;
  const std::int64_t end = EndOf(first, count);
  for (auto it = unexplained_.begin(); it != unexplained_.end();) {
    if (end > it->begin && first < it->end) {
      if (first <= it->begin) {
        it->begin = end;
      } else if (end >= it->end) {
        it->end = first;
      }
      if (it->begin >= it->end) {
        // Every block of it delivered after all: the fault passed.
        const Run failure = it->firstFailure;
        it = unexplained_.erase(it);
        Write(failure);
        continue;
      }
    }
    ++it;
  }
  if (!pending_ || end <= pending_->begin) return;
  if (first > pending_->end) {
    readBehind_ = std::min(readBehind_, first);
    return;
  }
  if (first == pending_->end) {
    End();
    return;
  }
  if (first <= pending_->begin) {
    pending_->begin = end;
    if (pending_->begin < pending_->end) return;
    const Run failure = pending_->firstFailure;
    pending_.reset();
    Write(failure);
    return;
  }
  pending_->end = first;
  End();
}

bool CFailedRunLog::Known(std::int64_t begin, std::int64_t end, int code,
                          std::int64_t blockSize, bool whole) const {
  // The runs that start before end, from the last one back; the first that
  // ends at or before begin ends the search (they do not overlap).
  for (auto it = unreadable_.lower_bound(end); it != unreadable_.begin();) {
    --it;
    const Extent& e = it->second;
    if (e.end <= begin) return false;
    if (!e.Same(code, blockSize)) continue;
    if (!whole || (e.begin <= begin && e.end >= end)) return true;
  }
  return false;
}

void CFailedRunLog::Remember(const Extent& run) {
  // A run over ones remembered (a reader that met more of it) takes their
  // place.
  for (auto it = unreadable_.lower_bound(run.end); it != unreadable_.begin();) {
    --it;
    if (it->second.end <= run.begin) break;
    it = unreadable_.erase(it);
  }
  unreadable_[run.begin] = run;
  if (unreadable_.size() > kRememberedRuns) unreadable_.erase(unreadable_.begin());
}

void CFailedRunLog::End() {
  if (!pending_) return;
  const Extent run = *pending_;
  pending_.reset();
  // A run named already (a reader back over it) is not named again; nor is
  // it remembered in place of the run that named it, which the next run
  // inside would not find.
  if (Known(run.begin, run.end, run.code, run.blockSize, true)) return;
  Remember(run);
  // The blocks ahead of the first one stepped over failed when read (a
  // run's start may have moved past that block, its blocks before read).
  const std::int64_t stepped = std::max(run.begin, std::min(run.steppedFrom, run.end));
  if (stepped > run.begin) Write({run.begin, stepped - run.begin, run.code, run.blockSize});
  if (stepped < run.end) Write({stepped, run.end - stepped, run.code, run.blockSize, true});
}

void CFailedRunLog::Finish() {
  if (pending_) {
    const Extent& run = *pending_;
    unexplained_.erase(std::remove_if(unexplained_.begin(), unexplained_.end(),
                                      [&](const Extent& e) {
                                        return e.Same(run.code, run.blockSize) &&
                                               e.begin >= run.end && e.end <= readBehind_;
                                      }),
                       unexplained_.end());
  }
  End();
  for (const Extent& e : unexplained_) Write({e.begin, e.end - e.begin, e.code, e.blockSize});
  unexplained_.clear();
  unreadable_.clear();
  written_.clear();
}

std::string CFailedRunLog::SteppedOverLine(const Run& run, const std::string& name) {
  std::int64_t offset = 0;
  if (__builtin_mul_overflow(run.first, run.blockSize, &offset))
    offset = std::numeric_limits<std::int64_t>::max();
  return "Stepped over " + std::to_string(run.count) + " blocks of " + name + " at offset " +
         std::to_string(offset) + " in a damaged area: not read";
}

void CFailedRunLog::Write(const Run& run) {
  const std::int64_t end = EndOf(run.first, run.count);
  for (const Run& w : written_) {
    if (w.code == run.code && w.blockSize == run.blockSize &&
        w.steppedOver == run.steppedOver && w.first <= run.first &&
        EndOf(w.first, w.count) >= end && run.count > 0) {
      return;
    }
  }
  if (written_.size() >= kRemembered) written_.pop_front();
  written_.push_back(run);
  write_(run);
}
