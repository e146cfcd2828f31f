#pragma once
// Reads of a block device past the page cache, for the runs that a cached
// read could not deliver.
//
// A cached read of a block device fails as a whole when any page of the
// kernel's read-ahead window around it cannot be read: after one bad sector
// the reads of its readable neighbours fail too, and a backup or scan that
// retries block by block would lose them. A read with O_DIRECT reaches the
// device with exactly the sectors asked for, so only sectors that the device
// cannot read fail.
//
// The drive sources therefore read through the page cache (the kernel's
// read-ahead keeps small reads fast) and take a run that failed there once
// more with O_DIRECT. Near the last failure (kSuspectBytes either side) a
// damaged area is likely to go on: reads there skip the cached attempt and go
// to the device directly, so that each unreadable sector costs one device
// request, not two.
//
// A damaged area is not read sector by sector to its end: once a run of
// single-sector reads has failed, the area is measured with a few probes
// and the sectors found unreadable fail at once, without a request
// (damaged_area.h, which also says what that can lose).
//
// The O_DIRECT descriptor is a second open of the same device node, made on
// first use through /proc/self/fd, so that it cannot name another device.
// Where that open fails (no /proc, a device that refuses O_DIRECT) reads stay
// as they were.

#include <cstdint>
#include <memory>

#include "platform/damaged_area.h"

namespace plat {

class DirectReads {
 public:
  // Bytes either side of the last failed run within which reads go to the
  // device directly.
  static constexpr std::int64_t kSuspectBytes = std::int64_t{4} << 20;

  DirectReads() = default;
  ~DirectReads();
  DirectReads(const DirectReads&) = delete;
  DirectReads& operator=(const DirectReads&) = delete;

  // Serves the block device open (read-only or read-write) at fd; the
  // descriptor stays the caller's and must outlive every Read. Forgets the
  // device served before, its failures and its damaged area, unless fd is
  // the same device again (a source that opened its node anew during a run):
  // then the damaged area stays known until ForgetDamage.
  void Attach(int fd);
  void Detach();
  // Forgets the failures and the damaged area, for a new run over the device
  // (its medium may have been changed or have recovered meanwhile).
  void ForgetDamage();

  // Whether [offset, offset + length) lies near the last failed run or
  // touches the damaged area: such reads go to Read at once.
  bool NearFailure(std::int64_t offset, std::int64_t length) const;
  // Notes a run that could not be read.
  void NoteFailure(std::int64_t offset, std::int64_t length);

  // Reads length bytes at offset, past the page cache, into buffer (any
  // alignment; the device's alignment is met with a bounce buffer). 0 when
  // every byte arrived; otherwise an errno value: EIO and the like from the
  // device, ENODATA past its end, EOPNOTSUPP when no direct descriptor could
  // be opened. The failed run is noted (NoteFailure) on every error but the
  // last. A range that touches the damaged area fails with EIO without a
  // device request; a failed read of one sector extends the area and may
  // measure it (damaged_area.h).
  int Read(std::int64_t offset, std::int64_t length, void* buffer);

 private:
  bool OpenDirect();
  bool InDamagedArea(std::int64_t offset, std::int64_t length) const;
  // Reads the one sector at byte offset into the bounce buffer, for the
  // damaged area's measurement.
  DamagedArea::Probe ProbeSector(std::int64_t offset);

  int fd_ = -1;
  int directFd_ = -1;
  bool openFailed_ = false;
  std::int64_t alignment_ = 512;
  std::int64_t failedBegin_ = -1;
  std::int64_t failedEnd_ = -1;
  std::int64_t deviceBytes_ = 0;  // 0 when unknown
  std::uint64_t servedDevice_ = 0;  // st_rdev of the device served last; 0: none
  DamagedArea damaged_;           // in sectors of alignment_ bytes
  struct FreeAligned {
    void operator()(std::uint8_t* p) const;
  };
  std::unique_ptr<std::uint8_t, FreeAligned> bounce_;
};

// Whether an errno value of a failed read says that the medium could not
// deliver the data (as opposed to a bad range, the end of the device, or an
// interrupted call): worth a retry past the page cache.
bool IsMediumError(int error);

}  // namespace plat
