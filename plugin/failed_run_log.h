#pragma once
// CFailedRunLog: a data source's problem lines for failed reads, one per
// failed run of blocks instead of one per request.
//
// A scan or a backup isolates a damaged area with many requests: the run
// that failed, its halves, then every block of the area on its own (most of
// them failing at once, without asking the device again). A line per
// request filled the log with tens of thousands of lines for a few MiB of
// bad sectors, each saying the same. The source hands every read's outcome
// here instead, and one line is written per failed run, with its extent.
//
// The pending run is the extent of the failed requests that touch or overlap
// one another, less what later reads delivered at its edges:
//   - a failed read that touches or overlaps it (with the same error code
//     and block size) joins it; any other failed read ends it and starts a
//     new one;
//   - a read that delivered the run's first blocks (the good head of a run
//     that failed, found by halving) moves its start past them;
//   - a read that delivered blocks inside it behind its start, or at or past
//     its end, ends it there: reading has gone on behind the damage;
//   - a read wholly before it (a reader going back) leaves it pending.
// A run whose blocks all read after all (a passing fault) is written with
// the extent of its first failed request. A run that lies inside one
// written lately (a reader going back over a damaged area) is not written
// again. The owner finishes the pending run when its read claims end, so
// that no line is held back past the work that caused it.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

class CFailedRunLog {
 public:
  struct Run {
    std::int64_t first;      // first block
    std::int64_t count;      // blocks
    int code;                // the error code of its requests
    std::int64_t blockSize;  // the block size they were made with
  };
  using Writer = std::function<void(const Run&)>;

  // write: writes one run's line; called from Failed, Read and End.
  explicit CFailedRunLog(Writer write) : write_(std::move(write)) {}

  // A read of count blocks (of blockSize bytes) from first failed with code.
  void Failed(std::int64_t first, std::int64_t count, int code, std::int64_t blockSize);
  // A read of count blocks from first delivered them.
  void Read(std::int64_t first, std::int64_t count);
  // The owner's read claims have ended: writes the pending run, if any, and
  // forgets the runs written, so that the next claim's work reports its own.
  void Finish();
  bool Pending() const { return pending_.has_value(); }

 private:
  // Writes the pending run, if any.
  void End();
  struct OpenRun {
    std::int64_t begin;
    std::int64_t end;  // exclusive
    int code;
    std::int64_t blockSize;
    Run firstFailure;
  };

  // Writes run unless one written lately holds it.
  void Write(const Run& run);

  // The runs written last, oldest first, at most kRemembered.
  static constexpr std::size_t kRemembered = 64;
  std::deque<Run> written_;
  Writer write_;
  std::optional<OpenRun> pending_;
};
