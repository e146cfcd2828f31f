#pragma once
// CSteppedOver: the blocks a backup's pass could not read, and the way back
// over them once the pass is done, as a careful imaging tool trims and
// scrapes what it skipped.
//
// A drive source measures a damaged area with a few failed requests and
// then fails its other blocks without asking the device
// (platform/damaged_area.h): the pass costs a few dozen failed requests
// per area, but a readable island inside an area, between two of the
// measurement's probes, stays zeros. Going back asks the device for those
// blocks after all, each at most once, in an order that finds readable
// blocks early and so keeps the most where the user stops it:
//   1. each stretch's edges: its first and its last block;
//   2. finer steps inside: the blocks at odd multiples of a step from each
//      stretch's start, the step halving from the largest power of two in
//      the stretch down to one block (every block at the last step), every
//      stretch at one step before the next;
//   3. wherever a block reads, the island around it: read on block by block,
//      forward and backward, up to a block that fails or was asked before.
// The blocks of a step lie between those of the steps before, and the reads
// around an island stop at a block asked before, so no block is asked twice:
// a stretch that reads nothing at all costs one failed request per block,
// and an island of k blocks is whole after about (stretch length) / k failed
// requests and two more at its edges.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

class CSteppedOver {
 public:
  enum class Read {
    kRead,        // the block was read (and kept)
    kUnreadable,  // the device could not read it
    kStop,        // going back ends here (a cancel, a dying drive, a failed write)
  };
  // Asks the device for one block and keeps it where it read.
  using Reader = std::function<Read(std::int64_t block)>;

  // A block the pass could not read (any order; each counted once).
  void Add(std::int64_t block);
  bool Empty() const { return stretches_.empty(); }
  std::int64_t Blocks() const;
  std::size_t Stretches() const { return stretches_.size(); }

  // Goes back over the blocks added (see the top) until every one has been
  // asked for or read answers kStop; the blocks read.
  std::int64_t GoBack(const Reader& read);

 private:
  // The stretches of blocks added, by first block: [first, end).
  std::map<std::int64_t, std::int64_t> stretches_;
};
