#pragma once
// CZVDSStream: a whole data source as one byte stream of block size × block
// count bytes, read through two block caches: a read-ahead cache that fetches
// aligned runs of blocks in one CDataSource::ReadBlocks call, and a single-block
// cache that takes over for a run whose read failed. Every block handed out is
// reported through the engine's StreamSeek, whose answer can cancel the read.
//
// The scan creates one per scan, after it has claimed read access, and deletes
// it before it releases the source. Unreadable (or cancelled) blocks read as
// zeros with a short result and set the sticky read-error flag; the stream
// writes no log line. A block read as unreadable stays unreadable for every
// later read, whichever cache or path it is asked through: the caches hold
// only blocks that were read, and a block the source failed on its own is
// remembered and answered as unreadable without asking the source again.
//
// A run whose read failed has its good head learnt by halving, as a backup
// splits a failed chunk: its first half is read, then the first half of
// what is left behind a half that read, or of a half that failed, until
// the failed part is a few blocks long; a damaged area starting deep inside
// a run thus costs about log2(run length) reads ahead of it, not one per
// block. From there the run is read block by block through the single-block
// cache; once a block reads right behind one that failed, the rest of the
// run is asked for as one read again, so that a damaged area ending inside a
// run does not cost a source read for each block behind it.
//
// A cancel is a cancel whichever callback carries it: a StreamSeek answer, or
// a DSSeek answer during the source's transfer (which then fails with error
// code 0, as a source that is not ready does; the engine's count of DSSeek
// cancels tells them apart). From then on the stream reads nothing more:
// every block reads as zeros with a short result. Blocks a cancel cut are not
// cached, so they are never handed out as the medium's bytes.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "core/held_blocks.h"
#include "core/islands.h"
#include "core/vcache.h"
#include "plugin/data_stream.h"
#include "plugin/unreadable_stretch.h"

class CDataSource;
class CMediumEnd;
class CRescueReads;

namespace ZV {

class CZorvanta;

class CZVDSStream : public CDataStream {
 public:
  // cacheBytes: memory of the read-ahead cache; readAheadBytes: bytes per
  // read-ahead run (whole blocks of it are used). The source's block size and
  // count are taken once, here: a source whose geometry changes during the
  // scan (a lost drive) keeps the stream it was built with consistent.
  CZVDSStream(CZorvanta* engine, CDataSource* source, std::int64_t cacheBytes,
              std::int64_t readAheadBytes);
  ~CZVDSStream() override;
  CZVDSStream(const CZVDSStream&) = delete;
  CZVDSStream& operator=(const CZVDSStream&) = delete;

  std::int64_t GetPosition() override { return position_; }
  void SetPosition(std::int64_t position) override;
  std::int64_t Seek(std::int64_t offset, int origin) override;
  // The medium's bytes as the source told them when the stream was made:
  // block size × block count, or less where its last block is short (a
  // disk image whose size is no whole number of blocks). Its last byte is
  // the medium's last byte: a handler's walk meets the end there, not at
  // zeros that fill the last block up.
  std::int64_t GetSize() override { return bytes_; }
  // Where the medium's bytes end (at most GetSize): short of it where a
  // read met the end of its data (plugin/medium_end.h). Nothing past it is the
  // medium's: a data end met gives the source up there at once, as a drive
  // that answers no read (GaveUp, GaveUpAt: the first block past it),
  // whatever size it claimed; a block past it reads short.
  std::int64_t DataEnd() const { return dataEnd_; }
  std::int64_t Read(std::int64_t count, void* buffer) override;

  // Copies one block (block-size bytes) into destination through the caches;
  // false (destination untouched) when it was unreadable or cancelled, or
  // lies outside the source (then without asking the source).
  bool ReadBlock(std::int64_t block, void* destination);
  // Set by the first unreadable or cancelled block; never cleared.
  bool HasReadError() const { return readError_; }
  // Set when StreamSeek or DSSeek answered cancel; never cleared. Data read
  // since then is zeros, not the medium's.
  bool CancelSeen() const { return cancelSeen_; }
  // Whether DSSeek (true) or StreamSeek (false) carried that cancel.
  bool CancelledInDSSeek() const { return cancelledInDSSeek_; }

  // Blocks the source could not read (each counted once, however often it
  // was asked for): the scan's summary of what it read as zeros.
  std::int64_t UnreadableBlocks() const { return unreadableCount_; }
  // Whether the source failed block when it was read on its own. Such a
  // block is never handed out again, from no cache: every later read of it
  // is short, so that a file saved after the scan has read its bytes is
  // told the same blocks missing as one saved before.
  bool KnownUnreadable(std::int64_t block) const;

  // Runs of failed source reads so far: a read that failed after one that
  // succeeded (or as the first) starts a run. The scan's lost-drive check
  // asks the source again once per run, not once per block and handler.
  std::int64_t FailedRuns() const { return failedRuns_; }
  // The source has answered no read for too long, and no probe ahead read
  // up to its end (plugin/unreadable_stretch.h): the stream asks it no more,
  // every block not cached reads as unreadable.
  //
  // What the drive delivered before that stretch may still be read: the
  // files the scan found there are finished and saved. A source that can
  // read without asking the device (plugin/held_reads.h) is read so from
  // then on: the dead drive is asked nothing, and a block it does not hold
  // is unreadable. Any other is read until such a read fails, which ends
  // every read (a dying drive answers none): one failed request more, not
  // one per block.
  bool GaveUp() const { return stretch_.GivenUp(); }
  // The first block of the stretch the drive was given up in: where the
  // reading stopped (-1 while it is not given up).
  std::int64_t GaveUpAt() const { return gaveUpAt_; }
  // The last block the drive delivered before it was given up, by time:
  // where it stood when it last answered (the source tells it where it can,
  // plugin/held_reads.h; else the furthest block delivered), not a block a
  // search read far ahead before; at a data end met, the data's last block.
  // -1 while it is not given up, or when it delivered none.
  std::int64_t LastDelivered() const { return lastDelivered_; }
  // Blocks handed out short since the drive was given up because reading
  // had stopped there (at or past GaveUpAt, or behind it once such a read
  // failed or where the source held nothing), or since it died going back
  // (any block not kept): a reader
  // that compares the count before and after a search learns whether the
  // search ran into where reading stopped.
  std::int64_t StopsMet() const { return stopsMet_; }
  // The end (a byte offset) of the furthest block handed out short since
  // MarkShort, for whatever reason (unreadable, or where reading stopped);
  // -1 while none was. A search that compares it with the end it answered
  // learns whether it asked for bytes past that end that it did not get.
  // MarkShort's from (a byte offset) is where the search reads on from:
  // NearestShortStart is the start (a byte offset) of the nearest block at
  // or past from's block handed out short since because it could not be
  // read (not where reading had stopped: StopsMet), inside the medium's
  // data (before DataEnd); -1 while none was. A search whose file runs on
  // past the medium's end learns whether it took bytes it could not read
  // for the rest of the medium.
  void MarkShort(std::int64_t from = 0) {
    furthestShort_ = -1;
    nearestShort_ = -1;
    shortFloor_ = blockSize_ > 0 ? from / blockSize_ : 0;
  }
  std::int64_t FurthestShortEnd() const {
    return furthestShort_ < 0 ? -1 : (furthestShort_ + 1) * blockSize_;
  }
  std::int64_t NearestShortStart() const {
    return nearestShort_ < 0 ? -1 : nearestShort_ * blockSize_;
  }
  const CUnreadableStretch& Stretch() const { return stretch_; }

  // Goes back over the blocks read as unreadable, once the pass is done,
  // for the readable islands inside them (core/islands.h), through the
  // source's rescue reads, which stay on for the rest of the read claim.
  // The islands' blocks are readable from then on: kept as read (up to the
  // read-ahead cache's size in all; the rest read again through the caches,
  // a read-ahead run that holds unreadable blocks block by block), and no
  // longer counted among the unreadable ones. Every kDyingCheck failed
  // reads in a row (a block whose own request failed before fails without
  // one), and once more at the end when the last request failed, the last
  // block the drive delivered is read again; when that fails the drive is
  // dying and going back ends (DiedGoingBack): the drive is asked nothing
  // more, and the islands read are scanned from what was kept of them.
  // From then on every read that reaches the device is a request of its
  // own, past its damaged areas (the scan of the islands, the saves of
  // what it finds): the same check follows every kDyingCheck failed reads
  // in a row, so that a drive dying after going back costs that many
  // failed requests, not one per block. Returns the islands read.
  CIslands::Ranges ReadIslands(CRescueReads& rescue);
  static constexpr std::int64_t kDyingCheck = 16;
  // The block the drive no longer read while or after going back (-1:
  // none).
  std::int64_t DiedGoingBack() const { return diedGoingBack_; }

  // From now on the blocks at or past the floor that the stream would let
  // go (a read-ahead chunk recycled, a block read outside the read-ahead
  // cache) are kept (core/held_blocks.h), in memoryBytes of memory and past
  // them in the temporary file openSpill opens, and handed out from there:
  // what a search read ahead of the pass is not asked of the source again.
  // stopped is told once when the temporary file takes no more.
  void HoldBlocks(std::int64_t memoryBytes, CHeldBlocks::SpillOpener openSpill,
                  CHeldBlocks::Notice stopped = {});
  // What the scan may still read for the pass or a save (see CHeldBlocks):
  // the blocks from floor on, and the stretches below it.
  void HoldFrom(std::int64_t floor, std::span<const CHeldBlocks::Stretch> below = {}) {
    if (held_) held_->SetWanted(floor, below);
  }
  // Null until HoldBlocks.
  const CHeldBlocks* Held() const { return held_.get(); }
  // Bytes handed out short (as zeros) that the source had delivered before:
  // blocks the held store could not keep (CHeldBlocks::NotHeld), which the
  // source then did not give again.
  std::int64_t NotKeptBytes() const { return notKept_; }

  std::int64_t ReadAhead() const { return readAhead_; }
  const CVCache& ReadAheadCache() const { return *readAheadCache_; }
  const CVCache& SingleBlockCache() const { return *singleBlockCache_; }

 private:
  // The block's bytes (valid until the next fetch), or null when it failed.
  const std::uint8_t* FetchBlock(std::int64_t block);
  const std::uint8_t* ReadSingleBlock(std::int64_t block);
  const std::uint8_t* ReadUncached(std::int64_t block);
  // Reads the blocks of the failed run from from to its end in one read into
  // the single-block cache; false (nothing cached) when that read failed.
  bool ReadRestOfRun(std::int64_t from);
  // Reads the good head of the failed run of count blocks at first into
  // head_ by halving, and sets headBlocks_ to its length.
  void LearnGoodHead(std::int64_t first, std::int64_t count);
  // Counts block among the unreadable ones, once.
  void NoteUnreadable(std::int64_t block);
  // Whether any block of [first, first + count) is known unreadable.
  bool HoldsUnreadable(std::int64_t first, std::int64_t count) const;
  // The one place the source is read: counts failed runs and the stretch.
  // A speculative read that fails counts in neither: its blocks are read
  // one by one next, and those reads count.
  // intoCache: into is a read-ahead chunk, held when it is recycled.
  bool ReadFromSource(std::int64_t first, std::int64_t count, void* into,
                      bool speculative = false, bool intoCache = false);
  // After a read up to block end failed at the end of the medium's data:
  // learns where that end lies, and gives the source up there when it lies
  // before the stream's end. Whether the read reached past it.
  bool MetDataEnd(std::int64_t end);
  // Holds the read-ahead chunk the next acquire recycles where a block of
  // it is wanted.
  void HoldRecycled();
  // Reads count blocks from first for the stretch's probe ahead (and for
  // going back over the unreadable blocks); the bytes are not kept.
  CUnreadableStretch::Probe ProbeAhead(std::int64_t first, std::int64_t count);
  // The last block the drive answered, by time (LastDelivered), as the
  // drive is given up.
  std::int64_t LastAnswered();
  // Makes the read-ahead chunk of the run at first (count blocks, at chunk)
  // the current one.
  void SetCurrent(std::int64_t first, std::int64_t count, const std::uint8_t* chunk);

  CZorvanta* engine_;
  CDataSource* source_;
  CMediumEnd* mediumEnd_ = nullptr;  // the source's, when it tells one
  std::int64_t dataEnd_ = 0;
  std::int64_t blockSize_;
  std::int64_t blockCount_;
  std::int64_t size_ = 0;   // block size × block count
  std::int64_t bytes_ = 0;  // GetSize
  std::int64_t position_ = 0;
  std::int64_t readAhead_;
  std::int64_t runBlocks_ = 0;
  std::unique_ptr<CVCache> readAheadCache_;
  std::unique_ptr<CVCache> singleBlockCache_;
  std::unique_ptr<CHeldBlocks> held_;
  // The read-ahead chunk (or the failed run's good head) that handed out
  // the last block: blocks currentFirst_ .. currentFirst_ + currentCount_ - 1
  // at current_. Reads inside it need no cache lookup; a chunk is the
  // cache's most recently used one, so skipping the lookup leaves the
  // recycling order as it was. Forgotten (null) whenever the read-ahead
  // cache acquires or discards, before the head is read anew.
  const std::uint8_t* current_ = nullptr;
  std::int64_t currentFirst_ = 0;
  std::int64_t currentCount_ = 0;
  // First block of the last run whose read failed; -1: none.
  std::int64_t failedRun_ = -1;
  // The blocks of that run ahead of its first failed one that were read
  // (failedRun_ .. failedRun_ + headBlocks_ - 1, in head_).
  std::vector<std::uint8_t> head_;
  std::int64_t headBlocks_ = 0;
  // The unreadable blocks, as disjoint ranges [first, end) by first.
  std::map<std::int64_t, std::int64_t> unreadable_;
  std::int64_t unreadableCount_ = 0;
  // The last block that failed when read on its own; -1: none.
  std::int64_t lastFailedBlock_ = -1;
  // The failed run whose rest was last asked for as one read; -1: none.
  std::int64_t restTried_ = -1;
  // The rest of a failed run behind its unreadable blocks (ReadRestOfRun).
  std::vector<std::uint8_t> rest_;
  bool readError_ = false;
  bool cancelSeen_ = false;
  std::int64_t failedRuns_ = 0;
  bool failing_ = false;  // the last source read failed
  CUnreadableStretch stretch_;
  // Set when the drive is given up (see GaveUp); behindFailed_: a read
  // behind that point failed since, and nothing more is read.
  std::int64_t gaveUpAt_ = -1;
  std::int64_t lastDelivered_ = -1;  // see LastDelivered
  bool behindFailed_ = false;
  bool heldOnly_ = false;  // the source reads only what it holds (see GaveUp)
  std::int64_t stopsMet_ = 0;  // see StopsMet
  std::int64_t furthestShort_ = -1;  // see FurthestShortEnd
  std::int64_t nearestShort_ = -1;   // see NearestShortStart
  std::int64_t shortFloor_ = 0;
  // Counts block among StopsMet when it was handed out short where
  // reading had stopped.
  void NoteShort(std::int64_t block, std::int64_t bytes) {
    if (block > furthestShort_) furthestShort_ = block;
    if (held_ && held_->NotHeld(block)) {
      notKept_ += bytes;
      held_->NoteLost(block);
    }
    if ((stretch_.GivenUp() && (block >= gaveUpAt_ || behindFailed_ || heldOnly_)) ||
        diedGoingBack_ >= 0) {
      ++stopsMet_;
    } else if (block >= shortFloor_ && block * blockSize_ < dataEnd_ &&
               (nearestShort_ < 0 || block < nearestShort_)) {
      nearestShort_ = block;
    }
  }
  // Bytes handed out short that the source had delivered before and the
  // held blocks could not keep.
  std::int64_t notKept_ = 0;
  bool cancelledInDSSeek_ = false;
  // Set once going back is done (ReadIslands): a run that holds unreadable
  // blocks is read block by block, and a failed read may be checked.
  bool wentBack_ = false;
  std::int64_t diedGoingBack_ = -1;
  // Failed requests in a row while or after going back.
  std::int64_t failedInRow_ = 0;
  // Counts a failed request; every kDyingCheck in a row, DeadNow.
  bool DiesAfterFailure();
  // Reads the last block the drive delivered again: when that fails, the
  // drive is dead (diedGoingBack_ set) and true.
  bool DeadNow();
  // The islands' blocks as read going back, by block (see ReadIslands).
  std::map<std::int64_t, std::vector<std::uint8_t>> islandBlocks_;
  // Keeps the count blocks from first that probe_ holds among them.
  void KeepIslandBlocks(std::int64_t first, std::int64_t count);
  // One block for reads that no cache chunk can take.
  std::vector<std::uint8_t> scratch_;
  std::vector<std::uint8_t> probe_;  // the blocks of a probe ahead
};

}  // namespace ZV
