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
// more with O_DIRECT. Once a run has failed, the device is known damaged and
// every later read goes to it directly: the kernel's read-ahead into the
// next damaged area would fail its large pages as a whole and read them
// again block by block (hundreds of requests for one area), and each
// unreadable sector would cost two requests instead of one. Direct reads
// keep sequential small reads cheap with a read-ahead of their own: a read
// that starts where the last one ended, when that one was read, takes up to
// kPieceBytes from the device in one request and the next reads are served
// from it. The piece
// never reaches into the damaged area, and within a run known to hold an
// unreadable sector (the last one that failed) it reaches only halfway to
// that run's end, so that the readable head in front of a damaged area is
// learnt by halving as it is read, in about log2 of its length in requests.
//
// A damaged area is not read sector by sector to its end: once a run of
// single-sector reads has failed, the area is measured with a few probes
// and the sectors found unreadable fail at once, without a request
// (damaged_area.h, which also says what that can lose).
//
// The O_DIRECT descriptor is a second open of the same device node, made on
// first use through /proc/self/fd (reopen.h), so that it cannot name another
// device. Where that open fails (no /proc, a device that refuses O_DIRECT)
// reads stay as they were.

#include <cstdint>
#include <memory>

#include "platform/damaged_area.h"

namespace plat {

class DirectReads {
 public:
  // Largest request handed to the device at once: the read-ahead piece and
  // the bounce buffer.
  static constexpr std::int64_t kPieceBytes = std::int64_t{1} << 20;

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

  // Whether a run of the device has failed (noted, or a sector of the
  // damaged area is known) since Attach or ForgetDamage: every read then
  // goes to Read at once.
  bool Damaged() const;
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
  // Forgets the bytes read ahead (the device was written).
  void DropReadAhead() { bufferedBegin_ = bufferedEnd_ = 0; }

 private:
  bool OpenDirect();
  bool InDamagedArea(std::int64_t offset, std::int64_t length) const;
  // Reads a piece from offset's sector on into the bounce buffer, as long as
  // allowed (see the top), when it reaches past offset + length; true when
  // the bytes asked for are then buffered.
  bool ReadAhead(std::int64_t offset, std::int64_t length);
  // Reads the one sector at byte offset into the bounce buffer, for the
  // damaged area's measurement.
  DamagedArea::Probe ProbeSector(std::int64_t offset);

  int fd_ = -1;
  int directFd_ = -1;
  bool openFailed_ = false;
  std::int64_t alignment_ = 512;
  // The last run that failed: it holds an unreadable sector.
  std::int64_t failedBegin_ = -1;
  std::int64_t failedEnd_ = -1;
  // The bytes of the device in the bounce buffer, read ahead.
  std::int64_t bufferedBegin_ = 0;
  std::int64_t bufferedEnd_ = 0;
  // Where the last read ended when it succeeded (-1 after a failed one): a
  // read that starts there is sequential.
  std::int64_t nextSequential_ = -1;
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
