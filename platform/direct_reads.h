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
// kPieceBytes from the device and the next reads are served from it. The
// piece never reaches into the damaged area.
//
// A failed request is the slowest answer a drive gives, and a dying drive
// is worn further by each one, so a piece that fails is isolated here, at
// once, instead of by the callers' halving (a request per half that holds
// the bad sector: about 19 failed requests per scattered bad sector in a
// scan): it is read again in small pieces (kSmallPieceBytes), a small piece
// that fails sector by sector up to the sector that fails, and behind a
// sector that reads after one that failed, the rest of the small piece as
// one read again. The bad sectors found are remembered (up to
// kRememberedSectors): a read that touches one fails at once, without a
// request, and the readable rest of the piece stays buffered, so that the
// callers' own splitting of the failed request costs the device nothing.
// Near a bad sector that stood alone (within kScatteredReach), where more of
// them are likely, pieces are read small from the start, so that such a
// sector costs the device two failed requests: its small piece and itself.
//
// The O_DIRECT descriptor is a second open of the same device node, made on
// first use through /proc/self/fd (reopen.h), so that it cannot name another
// device. Where that open fails (no /proc, a device that refuses O_DIRECT)
// reads stay as they were.

#include <cstdint>
#include <memory>
#include <set>

#include "platform/damaged_area.h"

namespace plat {

class DirectReads {
 public:
  // Largest request handed to the device at once: the read-ahead piece and
  // the bounce buffer.
  static constexpr std::int64_t kPieceBytes = std::int64_t{1} << 20;
  // Pieces a failed piece is read again in, and pieces read near a lone bad
  // sector: a failed one costs about half as many one-sector reads.
  static constexpr std::int64_t kSmallPieceBytes = std::int64_t{32} << 10;
  // How far from a lone bad sector pieces stay small.
  static constexpr std::int64_t kScatteredReach = std::int64_t{4} << 20;
  // Pieces a failed small piece is read again in away from lone bad sectors.
  static constexpr std::int64_t kPageBytes = 4096;
  // Bad sectors remembered outside the damaged area.
  static constexpr std::size_t kRememberedSectors = 65536;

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
  // device request, as does one that touches a bad sector found before; a
  // failed piece is isolated (see the top), and its bad sectors extend the
  // area and may measure it (damaged_area.h).
  int Read(std::int64_t offset, std::int64_t length, void* buffer);
  // Forgets the bytes read ahead (the device was written).
  void DropReadAhead() { bufferedBegin_ = bufferedEnd_ = 0; }

 private:
  bool OpenDirect();
  bool InDamagedArea(std::int64_t offset, std::int64_t length) const;
  // Whether the sector at offset lies in a damaged area that was measured
  // (not a few bad sectors in a row).
  bool InMeasuredArea(std::int64_t offset) const;
  // Whether any byte of the range lies in a bad sector found before.
  bool TouchesBadSector(std::int64_t offset, std::int64_t length) const;
  // Reads the device's sectors from first to end (byte offsets on sector
  // boundaries, at most kPieceBytes apart) into the bounce buffer, isolating
  // a failure (see the top); they are then buffered, up to the damaged area
  // when one was measured meanwhile. 0, or the errno that stopped it.
  int Fill(std::int64_t first, std::int64_t end);
  // Reads [from, to) in pieces of piece bytes; a failed piece is read again
  // in small pieces, a failed small piece sector by sector.
  int ReadPieces(std::int64_t from, std::int64_t to, std::int64_t piece);
  int ReadSectors(std::int64_t from, std::int64_t to);
  // One request for [from, to) into the bounce buffer: 0 or an errno
  // (ENODATA: the device ended before).
  int Request(std::int64_t from, std::int64_t to);
  // The sector at byte offset failed on its own.
  void SectorFailed(std::int64_t offset);
  // Reads the one sector at byte offset, for the damaged area's measurement.
  DamagedArea::Probe ProbeSector(std::int64_t offset);

  int fd_ = -1;
  int directFd_ = -1;
  bool openFailed_ = false;
  std::int64_t alignment_ = 512;
  // The last run that failed: it holds an unreadable sector.
  std::int64_t failedBegin_ = -1;
  std::int64_t failedEnd_ = -1;
  // Bad sectors found (by sector number), and the byte offset of the last
  // one that stood alone (-1: none).
  std::set<std::int64_t> badSectors_;
  std::int64_t loneBad_ = -1;
  bool scattered_ = false;  // the piece being filled lies near loneBad_
  // The bytes of the device in the bounce buffer (a bad sector's as zeros).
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
  std::unique_ptr<std::uint8_t, FreeAligned> probe_;  // one sector
};

// Whether an errno value of a failed read says that the medium could not
// deliver the data (as opposed to a bad range, the end of the device, or an
// interrupted call): worth a retry past the page cache.
bool IsMediumError(int error);

}  // namespace plat
