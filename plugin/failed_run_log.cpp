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
                           std::int64_t blockSize) {
  const Run failure{first, count, code, blockSize};
  if (count <= 0) {
    // A request of no blocks belongs to no run: written as it came.
    End();
    Write(failure);
    return;
  }
  const std::int64_t end = EndOf(first, count);
  if (pending_ && pending_->code == code && pending_->blockSize == blockSize &&
      first <= pending_->end && end >= pending_->begin) {
    pending_->begin = std::min(pending_->begin, first);
    pending_->end = std::max(pending_->end, end);
    return;
  }
  End();
  pending_ = OpenRun{first, end, code, blockSize, failure};
}

void CFailedRunLog::Read(std::int64_t first, std::int64_t count) {
  if (!pending_ || count <= 0) return;
  const std::int64_t end = EndOf(first, count);
  if (end <= pending_->begin) return;
  if (first >= pending_->end) {
    End();
    return;
  }
  if (first <= pending_->begin) {
    pending_->begin = end;
    if (pending_->begin < pending_->end) return;
    // Every block of it delivered after all: the fault passed.
    const Run failure = pending_->firstFailure;
    pending_.reset();
    Write(failure);
    return;
  }
  pending_->end = first;
  End();
}

void CFailedRunLog::End() {
  if (!pending_) return;
  const Run run{pending_->begin, pending_->end - pending_->begin, pending_->code,
                pending_->blockSize};
  pending_.reset();
  Write(run);
}

void CFailedRunLog::Finish() {
  End();
  written_.clear();
}

void CFailedRunLog::Write(const Run& run) {
  const std::int64_t end = EndOf(run.first, run.count);
  for (const Run& w : written_) {
    if (w.code == run.code && w.blockSize == run.blockSize && w.first <= run.first &&
        EndOf(w.first, w.count) >= end && run.count > 0) {
      return;
    }
  }
  if (written_.size() >= kRemembered) written_.pop_front();
  written_.push_back(run);
  write_(run);
}
