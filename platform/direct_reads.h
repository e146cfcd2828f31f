#pragma once
// Reads of a block device, or of a disk-image file, that a bad sector cannot
// spoil for its neighbours.
//
// A cached read of a block device fails as a whole when any page of the
// kernel's read-ahead window around it cannot be read: after one bad sector
// the reads of its readable neighbours fail too, and a backup or scan that
// retries block by block would lose them. The kernel then reads the failed
// page again on its own, and how many requests fail for one bad sector
// depends on the device's read-ahead setting (4 to 5 at the usual 128 KiB
// to 1 MiB, hundreds of page retries for an area at 2560 KiB). A read with
// O_DIRECT reaches the device with exactly the sectors asked for, so only
// sectors that the device cannot read fail, once each.
//
// A disk-image file on a failing disk (or on a file system that fails the
// reads of a part of it) meets the same: its file system's read-ahead fails
// as a whole, and a reader going on block by block pays a failed request for
// every block of a damaged area. It is read the same way, in the same
// pieces, its bad sectors isolated and its damaged areas measured, with
// "sector" meaning the unit its file system takes direct reads in (512
// bytes where the file system does not say). A file system that refuses
// direct reads of the file is read with a second plain descriptor instead
// (exactly the bytes asked, without read-ahead). Some file systems keep
// nothing of what they read (a network or user-space file system that
// reads every request from its server): there the pieces read are held in
// memory from the first read on, so that the scan's handlers and its saves
// do not read the file again (see below).
//
// A healthy device, though, is best read through the page cache: a scan's
// handlers and its saves come back to what the scan has just read (a photo
// is read by its end search, saved, and looked into by the scan), and the
// cache answers them without asking the device again. So until a read of
// the device fails, the pieces below are read through the page cache, on a
// second open of the node that advises random access: the kernel then reads
// exactly the pages asked for, with no read-ahead window of its own that a
// bad sector could spoil, and whatever the device's read-ahead setting.
// The first failed read costs the device its request and the kernel's retry
// of the page that failed (the kernel reads the pages before it again one at
// a time, and they arrive); from then on the device is read with O_DIRECT,
// and the pieces read are held in memory (the oldest let go first; see
// below for how many), so that the handlers and the saves coming back to
// them do not ask a damaged device again. What was read through the page
// cache before that failure is taken from the page cache while it holds it,
// without a request: a drive that has died since would fail it, and a file found
// before the death would be saved with zeros where its bytes had been read.
// A file whose file system keeps none of the pages read (told after its
// first piece, by whether the page cache holds it) has its pieces held the
// same way from the first read on.
//
// Reads keep sequential small reads cheap with a read-ahead of their own: a
// read that starts where the last one ended, when that one was read, takes
// up to kPieceBytes from the device and the next reads are served from it.
// The piece never reaches into the damaged area. Through the page cache the
// next piece is asked for ahead, without waiting for it, so that a slow
// device reads it while the caller works on this one; a bad sector in it
// costs the failed request that reading it would have cost.
//
// While a file (a disk image) is healthy and its page cache keeps what it
// reads, a read is copied once: the kernel copies the pages straight into
// the caller's memory, as a plain read would, with no piece in between (a
// sequential reader's small reads, below kSmallPieceBytes, still take a
// piece at a time, one request for many of them). A sequential reader has
// about a piece behind its read asked for ahead, but over pages that the
// cache holds already (a file read before): asking for them would cost a
// walk over every one. The first read that fails is the file's first
// failure as above: the pages before the one that failed have arrived, and
// the rest is read past the page cache, isolated.
//
// A device keeps the piece: its pages are copied twice, but a whole piece
// ahead of the sequential reader is in memory or asked for at any time. A
// handler's search reaching far ahead of the scan on a drive that dies at
// that place (a head crash) leaves what lay between in the page cache, to
// be saved; read straight, with less asked for ahead, it was lost. Copying
// twice costs a device's reads nothing that matters: they wait on the
// drive, not on memory.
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
// Once a bad sector that stood alone has been found, where more of them are
// likely anywhere (a worn surface), pieces are read small from the start
// and a failed one sector by sector, so that such a sector costs the device
// two failed requests: its small piece and itself. (A page at a time first
// only on a device without lone bad sectors, where a failure is likely the
// start of an area.) The first bad sector of a device costs up to four: the
// piece and the page the page cache failed on, its small piece and itself.
//
// A failed small piece is read once: its readable sectors are kept, with
// the bad ones as zeros (the oldest let go first), and later reads of them
// are served from memory. The callers isolate a failed request by reading
// parts of it again, and a scan's handlers and its saves come back to the
// same stretch many times; each of them would cost the device the
// stretch's sectors one by one again. A piece that holds bad
// sectors found before and is not kept any more is read around them, its
// readable stretches one request each.
//
// The pieces held (read past the page cache) and kept (failed small pieces)
// share one bound, which the reader sets (LimitHeldBytes): they only serve
// the handlers and the saves coming back to what was just read, so a scan
// gives them its own cache's size (what it needs from further behind, it
// holds itself). Whatever is asked, the bound stays within kMostHeldBytes
// and a sixteenth of the memory the process may use (plat::UsableMemory: a
// memory cgroup's limit where there is one): the first failed read must not
// cost a reader more memory than its limit leaves it, on a medium of any
// size.
//
// Both descriptors are second opens of the same device node or file, made
// on first use through /proc/self/fd (reopen.h), so that they cannot name
// another one. Where the O_DIRECT open of a device fails (no /proc, a device
// that refuses O_DIRECT) reads stay as they were; where only the cached one
// fails, the device is read with O_DIRECT from the first read. A file's
// last sector may be short: the bytes past its end read as zeros.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>

#include "platform/damaged_area.h"
#include "platform/piece_memory.h"

namespace plat {

class DirectReads {
 public:
  // Largest request handed to the device at once: the read-ahead piece and
  // the bounce buffer.
  static constexpr std::int64_t kPieceBytes = std::int64_t{1} << 20;
  // Pieces a failed piece is read again in, and pieces read near a lone bad
  // sector: a failed one costs about half as many one-sector reads.
  static constexpr std::int64_t kSmallPieceBytes = std::int64_t{32} << 10;
  // Pieces a failed small piece is read again in away from lone bad sectors.
  static constexpr std::int64_t kPageBytes = 4096;
  // Bad sectors remembered outside the damaged area.
  static constexpr std::size_t kRememberedSectors = 65536;
  // Bytes of the pieces held in memory, read past the page cache and failed
  // small pieces together (see the top): at most, and at least whatever the
  // reader asks (two pieces at least whatever the memory).
  static constexpr std::int64_t kMostHeldBytes = std::int64_t{64} << 20;
  static constexpr std::int64_t kLeastHeldBytes = std::int64_t{4} << 20;

  DirectReads();
  ~DirectReads();
  DirectReads(const DirectReads&) = delete;
  DirectReads& operator=(const DirectReads&) = delete;

  // Serves the block device or regular file open (read-only or read-write)
  // at fd; the descriptor stays the caller's and must outlive every Read.
  // Forgets the device served before, its failures and its damaged area,
  // unless fd is the same device or file again (a source that opened its
  // node anew during a run): then the damaged area stays known until
  // ForgetDamage. Anything else is not served (Read: EOPNOTSUPP).
  void Attach(int fd);
  void Detach();
  // Forgets the failures and the damaged area, for a new run over the device
  // (its medium may have been changed or have recovered meanwhile).
  void ForgetDamage();
  // Bounds the bytes of the pieces held in memory by bytes (the reader's own
  // cache, see the top), within kLeastHeldBytes and kMostHeldBytes and a
  // sixteenth of the memory the process may use. A bound other than the one
  // in force lets go of every piece held.
  void LimitHeldBytes(std::int64_t bytes);
  // The bound in force, in bytes.
  std::int64_t HeldBytes() const { return heldBytes_; }
  // The bound for a reader asking bytes in a process that may use
  // usableBytes of memory (0: unknown).
  static std::int64_t HeldBytesFor(std::int64_t bytes, std::uint64_t usableBytes);

  // Whether a run of the device has failed (noted, or a sector of the
  // damaged area is known) since Attach or ForgetDamage.
  bool Damaged() const;
  // Notes a run that could not be read.
  void NoteFailure(std::int64_t offset, std::int64_t length);
  // Notes a run that the device delivered to a read of the caller's own
  // (one where no direct descriptor opens).
  void NoteDelivered(std::int64_t offset, std::int64_t length);
  // Where the device stood when it last delivered bytes, by time: the end
  // (an exclusive byte offset) of what the last request that delivered any
  // delivered, whatever was read further ahead before. Only the device's
  // answers count: a cached read before the first failure is one (its pages
  // may have been asked for ahead of it), what memory answers and the pages
  // taken from the page cache after a failure are not. -1 when none has
  // since Attach or ForgetDamage.
  std::int64_t DeliveredEnd() const { return deliveredEnd_; }

  // Reads length bytes at offset into buffer, through the page cache until
  // a read fails and past it from then on (see the top; any alignment, the
  // device's is met with a bounce buffer). 0 when
  // every byte arrived; otherwise an errno value: EIO and the like from the
  // device, ENODATA past its end, EOPNOTSUPP when no direct descriptor could
  // be opened. The failed run is noted (NoteFailure) on every error but the
  // last. A range that touches the damaged area fails with EIO without a
  // device request, as does one that touches a bad sector found before,
  // but for its bytes held of the device's earlier answers (ReadHeld): they
  // are served from there, wherever the area was measured since; a
  // failed piece is isolated (see the top), and its bad sectors extend the
  // area and may measure it (damaged_area.h).
  int Read(std::int64_t offset, std::int64_t length, void* buffer);
  // Whether the last Read failed without a request, for a range inside the
  // damaged area measured that touches no bad sector found: its sectors
  // were stepped over, not read (a failed probe of the measurement among
  // them at most). False after any other Read or RescueRead.
  bool SteppedOver() const { return steppedOver_; }
  // Forgets the bytes read ahead and held (the device was written).
  void DropReadAhead();
  // Reads length bytes at offset (at most kPieceBytes) in one request of
  // the sectors that hold them, past the page cache, the pieces read ahead
  // and the damaged area, for a caller going back over the sectors that
  // reads stepped over (plugin/rescue_reads.h). Only a range that touches a
  // sector whose own request failed before (a bad sector found, a probe of
  // the damaged area's measurement) fails at once, with EIO. What the
  // request meets is not remembered beyond its own sectors: the caller asks
  // for each sector once, but a caller's blocks smaller than a sector (a
  // file's unit of direct reads may be 4 KiB) are answered from the last
  // request's sectors, read or failed. Past a file's end, zeros. 0, or an
  // errno value as for Read.
  int RescueRead(std::int64_t offset, std::int64_t length, void* buffer);

  // Reads length bytes at offset from what is held of the device only,
  // without a request (a reader that has given a dying drive up): the
  // piece buffered, the pieces held in memory, the pages the page cache
  // holds (told by mincore, and copied at once: a page let go in between is
  // read, as any cached read is), also inside the damaged area. 0 when every
  // byte was held; EIO for a range that touches a bad sector, or whose first
  // byte not held lies in the damaged area; EAGAIN otherwise; nothing noted.
  int ReadHeld(std::int64_t offset, std::int64_t length, void* buffer);

  // A failing device answers each failed request only after its own
  // retries (a second, or many): a reader told to stop must be heard
  // between requests, not after the isolation of a piece. While the
  // device's last failed request answered less than kAskAfterFailure ago,
  // mayAsk (when set) is called before every request with its byte offset;
  // false: the request is not made, and the Read, RescueRead or probe that
  // wanted it fails with ECANCELED (what was read before stays buffered).
  // A healthy device never calls it.
  static constexpr std::chrono::milliseconds kAskAfterFailure{1000};
  void SetAskBeforeRequest(std::function<bool(std::int64_t offset)> mayAsk) {
    mayAsk_ = std::move(mayAsk);
  }
  // Whether a request of the device failed less than kAskAfterFailure ago.
  bool FailedLately() const;

  // Whether the next requests go through the page cache: no read of the
  // device has failed since Attach or ForgetDamage (see the top).
  bool ThroughCache() const { return cachedFd_ >= 0 && !Damaged(); }
  // Where a read of a file met the end of its data before the size it was
  // opened with (a byte offset; -1: none since Attach or ForgetDamage).
  std::int64_t DataEnd() const { return dataEnd_; }

 private:
  // Opens the two descriptors of the device, once; false when no direct
  // one opens.
  bool OpenDescriptors();
  // For a regular file: the unit of its direct reads, and the descriptor
  // they go through (O_DIRECT, else a plain one); false when neither opens.
  bool OpenFileDescriptor(int* fd, int* sector);
  // One read for the direct descriptor: a file whose file system refused
  // the direct read's alignment is read through a plain descriptor from
  // then on.
  ssize_t DirectPread(void* into, std::int64_t bytes, std::int64_t offset);
  // A read of the file stopped short at byte at, inside the size it was
  // opened with (nothing: no byte arrived there): when the file's size now
  // ends there or before (it was cut), or no byte arrived though the file
  // system claims more, the file ends at at from now on (deviceBytes_):
  // reads past it fail with ENODATA without a request, as past any end.
  // Whether it does.
  bool DataEndsAt(std::int64_t at, bool nothing);
  // The end of the last sector (deviceBytes_ rounded up; 0 when unknown).
  std::int64_t SectorEnd() const {
    return (deviceBytes_ + alignment_ - 1) / alignment_ * alignment_;
  }
  // After a piece [from, to) read through the page cache of a file: whether
  // its file system keeps what it reads (kept_ in memory otherwise).
  void LearnWhetherPagesAreKept(std::int64_t from, std::int64_t to);
  void DropBuffered() { bufferedBegin_ = bufferedEnd_ = 0; }
  bool InDamagedArea(std::int64_t offset, std::int64_t length) const;
  // Whether the sector at offset lies in a damaged area that was measured
  // (not a few bad sectors in a row).
  bool InMeasuredArea(std::int64_t offset) const;
  // Whether any byte of the range lies in a bad sector found before (also
  // one that only a kept piece remembers).
  bool TouchesBadSector(std::int64_t offset, std::int64_t length) const;
  // The piece held in memory (kept or recent) that holds the byte at offset,
  // or null.
  const PieceMemory::Held::value_type* HeldAt(std::int64_t offset) const;
  // Keeps the bounce buffer's bytes of [from, to), a failed piece just
  // isolated, unless they reach into the damaged area.
  void Keep(std::int64_t from, std::int64_t to);
  // Holds the bounce buffer's bytes of [from, to), read past the page cache,
  // in recent_: the stretches of them that no bad sector, damaged area or
  // piece held already touches.
  void Remember(std::int64_t from, std::int64_t to);
  // Reads [from, to), which holds bad sectors found before, around them.
  int ReadAround(std::int64_t from, std::int64_t to, std::int64_t piece);
  // Reads the device's sectors from first to end (byte offsets on sector
  // boundaries, at most kPieceBytes apart) into the bounce buffer, isolating
  // a failure (see the top); they are then buffered, up to the damaged area
  // when one was measured meanwhile. 0, or the errno that stopped it.
  int Fill(std::int64_t first, std::int64_t end);
  // Reads [from, to) in pieces of piece bytes; a failed piece is read again
  // in small pieces, a failed small piece sector by sector.
  // Each of these stops at a sector of a measured area, which is not
  // read (StopAt): the bounce buffer is filled up to there only, and the
  // reads that called them end there too.
  int ReadPieces(std::int64_t from, std::int64_t to, std::int64_t piece);
  int ReadSectors(std::int64_t from, std::int64_t to);
  // Notes that filling stopped at offset (the earliest such point of the
  // fill counts); 0.
  int StopAt(std::int64_t offset) {
    if (stopAt_ < 0 || offset < stopAt_) stopAt_ = offset;
    return 0;
  }
  // Once the device is read past the page cache: copies into the bounce
  // buffer the sectors from from (on a sector boundary) towards to that the
  // page cache still holds in a row, read through it before a read failed;
  // their bytes, 0 when it holds none (the device is not asked for them).
  std::int64_t FromPageCache(std::int64_t from, std::int64_t to);
  // Copies into out the bytes from offset on (at most length) that are held
  // of the device, in a row: the piece buffered, the pieces held in memory,
  // the pages the page cache holds; never a bad sector's. How many (0: the
  // byte at offset is not held). No request is made for them.
  std::int64_t CopyHeld(std::int64_t offset, std::int64_t length, std::uint8_t* out);
  // The bytes from offset on (at most length) in pages the page cache holds
  // of the device, in a row; 0 when it holds none.
  std::int64_t Resident(std::int64_t offset, std::int64_t length) const;
  // One request for [from, to) into the bounce buffer, through the page
  // cache or past it (ThroughCache): 0 or an errno (ENODATA: the device
  // ended before; EIO also for a cached read that stopped short inside the
  // device, at a page the kernel could not read). read: the bytes that
  // arrived from from on.
  int Request(std::int64_t from, std::int64_t to, std::int64_t* read = nullptr);
  // The same request for [from, to) into any memory, through the page cache
  // (cached) or past it.
  int Transfer(std::uint8_t* into, std::int64_t from, std::int64_t to, bool cached,
               std::int64_t* read);
  // Whether the read of [at, end) goes straight into the caller's memory
  // (see the top): of a file, through a page cache that keeps what it
  // reads, inside the file, and not a sequential reader's small read.
  bool Straight(std::int64_t at, std::int64_t end, bool sequential) const;
  // Whether the page cache holds the byte at offset of a file, told without
  // asking the device (false where the kernel cannot tell, and for a device).
  bool Held(std::int64_t offset);
  // The sector at byte offset failed on its own.
  void SectorFailed(std::int64_t offset);
  // Has the page cache read [from, to) ahead, without waiting for it, while
  // the device is read through it (the next piece of a sequential reader:
  // the device reads it while the caller works on this one).
  void Prefetch(std::int64_t from, std::int64_t to);
  // For a sequential reader whose read ended at end: keeps about a piece
  // behind it asked for ahead, but where the cache holds it already.
  void KeepAhead(std::int64_t end);
  // Reads the one sector at byte offset, for the damaged area's measurement.
  DamagedArea::Probe ProbeSector(std::int64_t offset);
  // Whether a request at offset may be made now (SetAskBeforeRequest).
  bool MayRequest(std::int64_t offset) const {
    return !mayAsk_ || !FailedLately() || mayAsk_(offset);
  }
  // A request of the device failed just now.
  void RequestFailed() { lastFailure_ = std::chrono::steady_clock::now(); }

  int fd_ = -1;
  int directFd_ = -1;
  int cachedFd_ = -1;
  bool openFailed_ = false;
  std::int64_t alignment_ = 512;
  // The last run that failed: it holds an unreadable sector.
  std::int64_t failedBegin_ = -1;
  std::int64_t failedEnd_ = -1;
  // The unit of the last one-unit rescue read that failed, and the sectors
  // of the last rescue read that read (still in the bounce buffer while it
  // is buffered).
  std::int64_t rescueFailedBegin_ = -1;
  std::int64_t rescueFailedEnd_ = -1;
  std::int64_t rescuedBegin_ = -1;
  std::int64_t rescuedEnd_ = -1;
  // Bad sectors found (by sector number), and the byte offset of the last
  // one that stood alone (-1: none; the device is worn from then on).
  std::set<std::int64_t> badSectors_;
  // Sectors whose probe for the damaged area's measurement failed (at most
  // kRememberedSectors): going back, they are not asked again.
  std::set<std::int64_t> failedProbes_;
  // Failed small pieces read (bad sectors as zeros), and the clean pieces
  // read past the page cache, heldBytes_ together (see the top).
  std::uint64_t usableMemory_ = 0;
  std::int64_t heldBytes_ = 0;
  PieceMemory kept_{0, kSmallPieceBytes};
  PieceMemory recent_{0, kPieceBytes};
  // See DeliveredEnd.
  std::int64_t deliveredEnd_ = -1;
  std::int64_t loneBad_ = -1;
  bool scattered_ = false;  // the piece being filled is read in small pieces
  // The bytes of the device in the bounce buffer (a bad sector's as zeros).
  std::int64_t bufferedBegin_ = 0;
  std::int64_t bufferedEnd_ = 0;
  // Where the fill under way stopped at a measured area (-1: it did not).
  std::int64_t stopAt_ = -1;
  // Where the last read ended when it succeeded (-1 after a failed one): a
  // read that starts there is sequential.
  std::int64_t nextSequential_ = -1;
  // The end of the pages last asked for ahead (-1: none).
  std::int64_t aheadTo_ = -1;
  std::int64_t deviceBytes_ = 0;  // 0 when unknown
  // Where a read met the file's data end before the size it was opened
  // with (DataEndsAt; -1: none): the same file opened again keeps that end
  // until ForgetDamage.
  std::int64_t dataEnd_ = -1;
  // The node served last: its kind, and st_rdev of a device or st_dev and
  // st_ino of a file; kind 0: none.
  struct Node {
    unsigned kind = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const Node&) const = default;
  };
  Node served_;
  bool file_ = false;  // the node served is a regular file
  // Whether the file system keeps the pages read through the cached
  // descriptor (a device's page cache always does); unknown until the first
  // piece of a file has been read through it.
  enum class PagesKept { kUnknown, kYes, kNo };
  PagesKept pagesKept_ = PagesKept::kUnknown;
  bool plainDirect_ = false;      // the direct descriptor of a file is a plain one
  bool steppedOver_ = false;      // see SteppedOver
  bool askHeld_ = false;          // Held is answered here
  DamagedArea damaged_;           // in sectors of alignment_ bytes
  struct FreeAligned {
    void operator()(std::uint8_t* p) const;
  };
  std::unique_ptr<std::uint8_t, FreeAligned> bounce_;
  std::unique_ptr<std::uint8_t, FreeAligned> probe_;  // one sector
  std::function<bool(std::int64_t)> mayAsk_;
  // When the last failed request answered (none: the clock's epoch).
  std::chrono::steady_clock::time_point lastFailure_{};
};

// Whether an errno value of a failed read says that the medium could not
// deliver the data (as opposed to a bad range, the end of the device, or an
// interrupted call): worth a retry past the page cache.
bool IsMediumError(int error);

}  // namespace plat
