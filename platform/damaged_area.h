#pragma once
// DamagedArea: the run of a device's sectors known to be unreadable, learnt
// from failed single-sector reads, so that a damaged area costs a bounded
// number of failed device requests instead of one per sector.
//
// A backup and a scan isolate a failed run down to single blocks and ask
// the device about each of them. Inside a damaged area every such request
// fails, and a failed request is the slowest answer a drive gives (a dying
// drive may also be hurt further by each one). The readable data comes
// first, so once kIsolatedSectors sectors in a row have failed one by one
// the area is measured instead of read:
//   1. probe forward with one-sector reads at growing steps (kIsolatedSectors
//      sectors, doubling up to kMaxStepSectors while within kMaxSkipSectors
//      of the area's start, doubling on without bound beyond: a rescue
//      copier's skipping) until a probe reads or the device ends;
//   2. bisect between the last failed probe and the readable one, down to
//      the first readable sector.
// The sectors from the first failed one up to that readable sector are then
// known unreadable: reads that touch them fail at once, without a request.
// An 8 MiB area thus costs kIsolatedSectors + about 15 probes + about 11
// bisection reads, not 16,384 failed requests; an area of 200 MiB or a
// dying drive's rest, up to the device's end, a few dozen (the skips past
// the first kMaxSkipSectors grow with the distance: about log2 of it).
//
// What stays exact: the area's start is found by the callers' own one-by-one
// reads, its end by the bisection (the last sector declared unreadable
// failed, the next one read), so every sector outside the area reads as
// before. An area that ends (a probe read) is probed again within its first
// kMaxSkipSectors wherever two failed probes lie more than kFillBytes apart,
// so that a readable stretch of kFillBytes or more there (two unreadable
// ranges with readable data between them) ends the area and is read; about
// one failed request more per MiB of it. What can be lost: a readable island
// shorter than that there, and further on one shorter than about the
// distance from the area's start (a readable stretch inside a damaged area
// of hundreds of MiB); going back once the pass is done finds those of
// kFillBytes or more (core/islands.h). A dying drive's rest, which ends
// nowhere, is not probed again.
// A device of unknown size is probed kMaxSkipSectors at a time: the area
// then ends at the last failed probe and the callers' next reads start the
// rule again.
//
// One area is grown at a time: a failure elsewhere starts a new one. The
// areas measured before stay known (up to kKeptAreas, the oldest let go
// first): a reader coming back to one of them (the callers' own splitting
// of a failed run, a save of a file found beside it) is answered without a
// request, and its sectors start no new area, whose measurement would step
// over the readable sectors beside it that were read already.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>

namespace plat {

class DamagedArea {
 public:
  // Sectors that fail one by one in a row before the area is measured.
  // Short defects (a scratch, a few weak sectors) stay below it and are
  // isolated sector by sector; 16 failed requests cost little.
  static constexpr std::int64_t kIsolatedSectors = 16;
  // Longest probe step within kMaxSkipSectors of the area's start: the
  // longest readable island that can be lost there.
  static constexpr std::int64_t kMaxStepSectors = 2048;
  // How far from the area's start the steps stay short; and how far one
  // measurement probes on a device of unknown size.
  static constexpr std::int64_t kMaxSkipSectors = 32768;

  enum class Probe {
    kRead,        // the sector was read
    kUnreadable,  // the device could not read it
    kStop,        // anything else (the device's end, a drive gone): stop probing
  };
  // Reads one sector (by number) for the measurement.
  using Prober = std::function<Probe(std::int64_t sector)>;

  // Within kMaxSkipSectors of an area's start, a measurement that finds
  // the area's end probes again inside the steps it made, so that every
  // readable stretch of kFillBytes or more there holds a probe (see the
  // top): an island between two unreadable ranges is read, not stepped
  // over. A dying drive's rest, which ends nowhere, costs nothing more.
  static constexpr std::int64_t kFillBytes = std::int64_t{512} << 10;
  // The bytes of a sector (512 unless told): the unit of the fill's steps.
  void SetSectorBytes(std::int64_t bytes) {
    fillSectors_ = std::max<std::int64_t>(kFillBytes / std::max<std::int64_t>(bytes, 1), 1);
  }

  // Measured areas kept besides the one being grown.
  static constexpr std::size_t kKeptAreas = 256;

  // Forgets the areas (another device, or the same one opened again).
  void Reset() {
    begin_ = end_ = 0;
    kept_.clear();
  }

  // Whether any of sectors [first, first + count) is known unreadable.
  bool Overlaps(std::int64_t first, std::int64_t count) const {
    return (first < end_ && first + count > begin_) || InKept(first, count);
  }
  // Whether sector lies in a measured area (not a few bad sectors in a row).
  bool Measured(std::int64_t sector) const {
    return (end_ - begin_ >= kIsolatedSectors && sector >= begin_ && sector < end_) ||
           InKept(sector, 1);
  }
  // The first sector of the nearest known area that begins past sector; -1
  // when none does.
  std::int64_t NextBegin(std::int64_t sector) const;

  // A read of exactly one sector failed as unreadable. Extends the run when
  // the sector follows it, or starts a new one; once the run reaches
  // kIsolatedSectors, measures the area with probe (sectorCount: the
  // device's sectors, 0 when unknown; the probes go up to its last sector,
  // never past it).
  void SectorFailed(std::int64_t sector, std::int64_t sectorCount, const Prober& probe);

  // The sectors known unreadable: [Begin(), End()).
  std::int64_t Begin() const { return begin_; }
  std::int64_t End() const { return end_; }

 private:
  // Probes from end_ on and moves end_ to the first sector that read (or to
  // the last probe that failed).
  void Measure(std::int64_t sectorCount, const Prober& probe);
  bool InKept(std::int64_t first, std::int64_t count) const;

  std::int64_t begin_ = 0;
  std::int64_t end_ = 0;
  std::int64_t fillSectors_ = kFillBytes / 512;
  // The areas measured before the one being grown, [first, end) by first,
  // disjoint.
  std::map<std::int64_t, std::int64_t> kept_;
};

}  // namespace plat
