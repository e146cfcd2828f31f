#pragma once
// CFailedRunLog: a data source's problem lines for failed reads, one per
// run of unreadable blocks instead of one per request.
//
// A scan or a backup isolates a damaged area with many requests: the run
// that failed, its halves, then every block of the area on its own (most of
// them failing at once, without asking the device again). A line per
// request filled the log with tens of thousands of lines for a few MiB of
// bad sectors, each saying the same. The source hands every read's outcome
// here instead, and one line is written per run, with its extent.
//
// Only a block that failed on its own is known unreadable: a failed request
// of several blocks says that one of them is, not which. So a line names
// the single-block failures that touch one another (with the same error
// code and block size), and nothing around them; joining the extents of
// failed requests named thousands of readable blocks when a reader met the
// next damaged run before it had read the tail of the last one. The
// pending run is written when
//   - a read delivers blocks from its end on (reading has gone on behind
//     it), or inside it behind its start (the run ends there);
//   - a single-block failure elsewhere, or with another code, starts a new
//     one;
//   - the owner's read claims end (Finish), so that no line is held back
//     past the work that caused it.
// A read that delivered the run's first blocks moves its start past them; a
// read wholly before it (a reader going back) or further on behind it (a
// reader probing ahead of a long run, plugin/unreadable_stretch.h: the
// blocks between are not known) leaves it pending.
//
// A failed request of several blocks that no single-block failure inside
// it explains is kept, its extent less what later reads delivered at its
// edges, and written when the claims end: a reader that does not isolate
// its failures still leaves a line. One that overlaps a run of unreadable
// blocks is explained by it. One whose blocks all read after all (a
// passing fault) is written at once with the extent of its first failed
// request. A run that lies inside one written during the claims (a reader
// going back over a damaged area: a handler, a save) is not written again.
// Failed requests behind a run still pending when the claims end, with no
// block read between (a reader that gave a drive up inside the run, its
// probes ahead all failed), are part of that run: the drive answered no
// read from its start on, and the run's line alone is written.
//
// The runs written are remembered until the claims end, however many there
// are (up to kRememberedRuns, the lowest let go first): a worn drive has
// hundreds, and a reader that came back to one of them after more than a
// few dozen others named it again, or named the readable blocks of a failed
// request that a forgotten run had explained.
//
// A block the source failed without asking the device, because it lies in
// a damaged area the source measured and stepped over (platform/
// damaged_area.h), is no block whose read failed: most of such an area is
// never read, and readable islands inside it were named unreadable by the
// thousand. The run holds it all the same, but from its first such block on
// its line says the blocks were stepped over (Run::steppedOver), and the
// blocks before that are named as failed in a line of their own.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>

class CFailedRunLog {
 public:
  struct Run {
    std::int64_t first;      // first block
    std::int64_t count;      // blocks
    int code;                // the error code of its requests
    std::int64_t blockSize;  // the block size they were made with
    // The blocks were stepped over in a damaged area, not read (see the
    // top); a block that failed when read may lie among them.
    bool steppedOver = false;
  };
  using Writer = std::function<void(const Run&)>;

  // write: writes one run's line; called from Failed, Read and Finish.
  explicit CFailedRunLog(Writer write) : write_(std::move(write)) {}

  // A read of count blocks (of blockSize bytes) from first failed with code;
  // steppedOver: the source did not ask the device (see the top; counts for
  // a single block only).
  void Failed(std::int64_t first, std::int64_t count, int code, std::int64_t blockSize,
              bool steppedOver = false);
  // A read of count blocks from first delivered them.
  void Read(std::int64_t first, std::int64_t count);
  // The owner's read claims have ended: writes the pending run and the
  // unexplained failures, if any, and forgets the runs written, so that the
  // next claim's work reports its own.
  void Finish();
  bool Pending() const { return pending_.has_value() || !unexplained_.empty(); }
  // The line of a run stepped over, for the source named name.
  static std::string SteppedOverLine(const Run& run, const std::string& name);

 private:
  struct Extent {
    std::int64_t begin;
    std::int64_t end;  // exclusive
    int code;
    std::int64_t blockSize;
    Run firstFailure;
    // The first block stepped over (see the top; INT64_MAX: none).
    std::int64_t steppedFrom;
    bool Same(int c, std::int64_t size) const { return code == c && blockSize == size; }
  };

  // Writes the pending run, if any.
  void End();
  // Adds a failed request of several blocks to the unexplained ones.
  void Unexplained(const Extent& failure);
  // Drops the unexplained failures that hold an unreadable block of run.
  void Explain(const Extent& run);
  // Writes run unless one written lately holds it.
  void Write(const Run& run);

  // Whether a run of unreadable blocks written during the claims overlaps
  // (or, with whole, holds) [begin, end) with the same code and block size.
  bool Known(std::int64_t begin, std::int64_t end, int code, std::int64_t blockSize,
             bool whole) const;
  void Remember(const Extent& run);

  // The runs of unreadable blocks written during the claims, by first block
  // (they do not overlap), at most kRememberedRuns; and the other lines
  // written last (failed requests of several blocks), at most kRemembered.
  static constexpr std::size_t kRememberedRuns = std::size_t{1} << 18;
  static constexpr std::size_t kRemembered = 64;
  std::map<std::int64_t, Extent> unreadable_;
  std::deque<Run> written_;
  // Failed requests of several blocks not explained yet, at most kRemembered.
  std::deque<Extent> unexplained_;
  Writer write_;
  std::optional<Extent> pending_;
  // The first block read behind the pending run since it began (INT64_MAX:
  // none).
  std::int64_t readBehind_ = 0;
};
