#include "core/ds_stream.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <limits>

#include "core/stream_seek.h"
#include "core/zorvanta.h"
#include "platform/last_error.h"
#include "plugin/data_source.h"
#include "plugin/medium_end.h"
#include "plugin/probe_read.h"
#include "plugin/held_reads.h"
#include "plugin/rescue_reads.h"

namespace ZV {

CZVDSStream::CZVDSStream(CZorvanta* engine, CDataSource* source, std::int64_t cacheBytes,
                         std::int64_t readAheadBytes)
    : engine_(engine),
      source_(source),
      blockSize_(source->GetBlockSize()),
      blockCount_(source->GetBlockCount()),
      readAhead_(readAheadBytes) {
  if (blockSize_ < 0) blockSize_ = 0;
  if (blockCount_ < 0) blockCount_ = 0;
  // A geometry whose byte size does not fit 64 bits is not a medium.
  if (blockSize_ > 0 && blockCount_ > std::numeric_limits<std::int64_t>::max() / blockSize_)
    blockCount_ = 0;
  size_ = blockSize_ * blockCount_;
  dataEnd_ = size_;
  mediumEnd_ = dynamic_cast<CMediumEnd*>(source);
  if (mediumEnd_ != nullptr) dataEnd_ = std::clamp<std::int64_t>(mediumEnd_->MediumBytes(), 0, size_);
  bytes_ = dataEnd_;
  // A source smaller than the cache is held whole, with room for one more run.
  if (size_ < cacheBytes) cacheBytes = size_ + readAhead_;
  if (cacheBytes < readAhead_) readAhead_ = cacheBytes;
  if (blockSize_ > 0) runBlocks_ = readAhead_ / blockSize_;
  // What the source holds of the device for the reads coming back to it is
  // bounded by the scan's own cache (plugin/held_reads.h).
  if (auto* held = dynamic_cast<CHeldReads*>(source)) held->LimitHeldMemory(cacheBytes);
  readAheadCache_ = std::make_unique<CVCache>(blockSize_, runBlocks_, cacheBytes);
  singleBlockCache_ = std::make_unique<CVCache>(blockSize_, 1, readAhead_);
}

CZVDSStream::~CZVDSStream() {
  if (heldOnly_)
    if (auto* held = dynamic_cast<CHeldReads*>(source_)) held->SetHeldOnly(false);
}

void CZVDSStream::SetPosition(std::int64_t position) {
  if (position > bytes_) position = bytes_;
  else if (position < 0) position = 0;
  position_ = position;
}

std::int64_t CZVDSStream::Seek(std::int64_t offset, int origin) {
  std::int64_t target;
  if (SeekTarget(origin, offset, position_, bytes_, &target)) SetPosition(target);
  return position_;
}

void CZVDSStream::HoldBlocks(std::int64_t memoryBytes, CHeldBlocks::SpillOpener openSpill,
                             CHeldBlocks::Notice stopped) {
  held_ = std::make_unique<CHeldBlocks>(blockSize_, std::max<std::int64_t>(runBlocks_, 1),
                                        memoryBytes, std::move(openSpill), std::move(stopped));
}

void CZVDSStream::HoldRecycled() {
  std::int64_t key = 0;
  const std::uint8_t* bytes = nullptr;
  if (held_ && readAheadCache_->NextRecycled(&key, &bytes) && held_->Wants(key, key + runBlocks_))
    held_->Keep(key, std::min(runBlocks_, blockCount_ - key), bytes);
}

bool CZVDSStream::ReadFromSource(std::int64_t first, std::int64_t count, void* into,
                                 bool speculative, bool intoCache) {
  // A drive that died going back is read no more.
  if (diedGoingBack_ >= 0) return false;
  // A drive given up is read no more, but for what it delivered before the
  // stretch it was given up in: where the source can tell, from what it
  // holds of the device, without a request; else until such a read fails.
  const bool givenUp = stretch_.GivenUp();
  if (givenUp && (behindFailed_ || first + count > gaveUpAt_)) return false;
  if (givenUp && !heldOnly_) {
    if (auto* held = dynamic_cast<CHeldReads*>(source_)) {
      held->SetHeldOnly(true);
      heldOnly_ = true;
    }
  }
  const std::uint64_t cancels = engine_->DSSeekCancels();
  const auto start = std::chrono::steady_clock::now();
  const bool read = source_->ReadBlocks(first, count, into);
  // A DSSeek answer of cancel during the transfer is a cancel, as one of
  // StreamSeek is: the source fails it with error code 0, as it fails a
  // read of a medium that is not ready.
  if (engine_->DSSeekCancels() != cancels && !cancelSeen_) {
    cancelSeen_ = true;
    cancelledInDSSeek_ = true;
  }
  if (read) {
    if (!givenUp) stretch_.Good(first + count - 1);
    failing_ = false;
    failedInRow_ = 0;
    if (held_ && !intoCache && !cancelSeen_)
      held_->Keep(first, count, static_cast<const std::uint8_t*>(into));
    return true;
  }
  // The medium's data ended inside the read: nothing past it is asked for.
  if (source_->GetLastErrorCode() == plat::ERROR_HANDLE_EOF && MetDataEnd(first + count))
    return false;
  if (givenUp) {
    // Blocks not held are not delivered: the drive was not asked.
    if (heldOnly_) {
      if (count == 1 && source_->GetLastErrorCode() != 0) NoteUnreadable(first);
      return false;
    }
    // A speculative read may have met a block that failed before; its
    // blocks are read one by one next, and those reads tell.
    if (source_->GetLastErrorCode() != 0 && !speculative) {
      behindFailed_ = true;
      if (count == 1) NoteUnreadable(first);
    }
    return false;
  }
  // Once going back has begun, every read is one request to the device,
  // past its damaged areas: a drive that dies then is checked, and read no
  // more once it is dead.
  if (wentBack_ && source_->GetLastErrorCode() != 0 && DiesAfterFailure()) return false;
  // A read that failed without an error code (a cancel) says nothing about
  // the medium; a speculative one only that its blocks are read one by one.
  if (source_->GetLastErrorCode() != 0 && !speculative) {
    if (count == 1) NoteUnreadable(first);
    if (!failing_) ++failedRuns_;
    failing_ = true;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    stretch_.Failed(count == 1 ? blockSize_ : 0, took.count());
    // A long stretch: a bad area, or a dying drive? Probed ahead.
    stretch_.CheckAhead(first + count, blockCount_, [this](std::int64_t at, std::int64_t n) {
      return ProbeAhead(at, n);
    });
    if (stretch_.GivenUp()) {
      gaveUpAt_ = stretch_.LastGoodBlock() + 1;
      lastDelivered_ = LastAnswered();
    }
  }
  return false;
}

bool CZVDSStream::MetDataEnd(std::int64_t end) {
  if (mediumEnd_ == nullptr) return false;
  const std::int64_t bytes = std::max<std::int64_t>(mediumEnd_->MediumBytes(), 0);
  if (bytes < dataEnd_) {
    dataEnd_ = bytes;
    const std::int64_t blocks = (bytes + blockSize_ - 1) / blockSize_;
    if (!stretch_.GivenUp()) {
      stretch_.EndsAt(blocks - 1, size_ - blocks * blockSize_);
      gaveUpAt_ = blocks;
      lastDelivered_ = blocks - 1;
    } else {
      gaveUpAt_ = std::min(gaveUpAt_, blocks);
    }
  }
  return end * blockSize_ > dataEnd_;
}

std::int64_t CZVDSStream::LastAnswered() {
  // The furthest block delivered may have been read ahead long before the
  // drive died (a search reaching for an end); the source knows where the
  // drive last stood.
  std::int64_t last = stretch_.LastGoodBlock();
  if (auto* held = dynamic_cast<CHeldReads*>(source_)) {
    const std::int64_t end = held->DeliveredEnd();
    if (end > 0 && blockSize_ > 0) last = std::min((end - 1) / blockSize_, last);
  }
  return last;
}

CUnreadableStretch::Probe CZVDSStream::ProbeAhead(std::int64_t first, std::int64_t count) {
  if (cancelSeen_) return CUnreadableStretch::Probe::kStop;
  probe_.resize(static_cast<std::size_t>(count * blockSize_));
  const std::uint64_t cancels = engine_->DSSeekCancels();
  const bool read = ProbeRead(*source_, first, count, probe_.data());
  if (engine_->DSSeekCancels() != cancels) {
    cancelSeen_ = true;
    cancelledInDSSeek_ = true;
    return CUnreadableStretch::Probe::kStop;
  }
  if (read) return CUnreadableStretch::Probe::kRead;
  return source_->GetLastErrorCode() != 0 ? CUnreadableStretch::Probe::kUnreadable
                                          : CUnreadableStretch::Probe::kStop;
}

void CZVDSStream::NoteUnreadable(std::int64_t block) {
  auto next = unreadable_.upper_bound(block);
  if (next != unreadable_.begin()) {
    auto before = std::prev(next);
    if (before->second > block) return;  // counted already
    if (before->second == block) {
      before->second = block + 1;
      if (next != unreadable_.end() && next->first == block + 1) {
        before->second = next->second;
        unreadable_.erase(next);
      }
      ++unreadableCount_;
      return;
    }
  }
  std::int64_t end = block + 1;
  if (next != unreadable_.end() && next->first == end) {
    end = next->second;
    unreadable_.erase(next);
  }
  unreadable_.emplace(block, end);
  ++unreadableCount_;
}

bool CZVDSStream::HoldsUnreadable(std::int64_t first, std::int64_t count) const {
  auto next = unreadable_.lower_bound(first + count);
  return next != unreadable_.begin() && std::prev(next)->second > first;
}

void CZVDSStream::LearnGoodHead(std::int64_t first, std::int64_t count) {
  headBlocks_ = 0;
  head_.resize(static_cast<std::size_t>(count * blockSize_));
  // [first, good) read; a block of [good, end) fails. A failed part of a
  // few blocks is left to the single-block reads, which isolate the block
  // that fails on its own (what a drive's damaged-area measurement learns
  // from) and read on behind it.
  std::int64_t good = first;
  std::int64_t end = first + count;
  while (end - good >= 4) {
    const std::int64_t half = (end - good) / 2;
    if (ReadFromSource(good, half, head_.data() + (good - first) * blockSize_, true)) {
      good += half;
    } else {
      if (cancelSeen_ || stretch_.GivenUp()) break;
      end = good + half;
    }
  }
  // Bytes a cancel cut are not handed out.
  if (!cancelSeen_) headBlocks_ = good - first;
}

const std::uint8_t* CZVDSStream::ReadUncached(std::int64_t block) {
  if (scratch_.empty()) scratch_.resize(static_cast<std::size_t>(blockSize_));
  return ReadFromSource(block, 1, scratch_.data()) ? scratch_.data() : nullptr;
}

const std::uint8_t* CZVDSStream::ReadSingleBlock(std::int64_t block) {
  if (const std::uint8_t* cached = singleBlockCache_->Lookup(block)) return cached;
  std::uint8_t* chunk = singleBlockCache_->Acquire(block);
  if (!chunk) return ReadUncached(block);
  if (ReadFromSource(block, 1, chunk)) {
    // Right behind a block that failed on its own a damaged area has just
    // ended: the rest of the failed run is asked for as one read again,
    // once per run. When that read fails, the block is read once more, so
    // that the source's last error is that of the block handed out.
    if (lastFailedBlock_ == block - 1 && restTried_ != failedRun_) {
      restTried_ = failedRun_;
      if (!ReadRestOfRun(block + 1) && !cancelSeen_ && !ReadFromSource(block, 1, chunk)) {
        singleBlockCache_->Discard(block);
        if (!cancelSeen_) lastFailedBlock_ = block;
        return nullptr;
      }
    }
    if (!cancelSeen_) return chunk;
  }
  // Only blocks that were read stay cached: whatever asks for a block that
  // failed again (a handler, the save of a file) is told it is unreadable.
  // The medium is not asked again for it either: FetchBlock knows it.
  singleBlockCache_->Discard(block);
  if (!cancelSeen_) lastFailedBlock_ = block;
  return nullptr;
}

bool CZVDSStream::ReadRestOfRun(std::int64_t from) {
  if (failedRun_ < 0 || from <= failedRun_) return true;
  // Up to the run's end, and no more blocks than the single-block cache
  // holds beside the block just read (whose chunk must stay valid).
  std::int64_t count = std::min(failedRun_ + runBlocks_, blockCount_) - from;
  count = std::min(count, singleBlockCache_->ChunkCount() - 1);
  if (count <= 0) return true;
  rest_.resize(static_cast<std::size_t>(count * blockSize_));
  // Failed: its blocks are read one at a time, as before.
  if (!ReadFromSource(from, count, rest_.data(), true)) return false;
  if (cancelSeen_) return true;
  for (std::int64_t i = 0; i < count; ++i) {
    if (singleBlockCache_->Lookup(from + i)) continue;
    std::uint8_t* chunk = singleBlockCache_->Acquire(from + i);
    std::memcpy(chunk, rest_.data() + i * blockSize_, static_cast<std::size_t>(blockSize_));
  }
  return true;
}

void CZVDSStream::SetCurrent(std::int64_t first, std::int64_t count, const std::uint8_t* chunk) {
  current_ = chunk;
  currentFirst_ = first;
  currentCount_ = count;
}

bool CZVDSStream::KnownUnreadable(std::int64_t block) const {
  if (unreadable_.empty()) return false;
  auto next = unreadable_.upper_bound(block);
  return next != unreadable_.begin() && std::prev(next)->second > block;
}

const std::uint8_t* CZVDSStream::FetchBlock(std::int64_t block) {
  if (cancelSeen_) return nullptr;
  bool cancel = false;
  engine_->StreamSeek(source_, block * blockSize_, &cancel);
  if (cancel) {
    cancelSeen_ = true;
    return nullptr;
  }
  // A block the source could not read is unreadable whichever way it is
  // asked for again: every reader of the stream, the save of a file as well
  // as the handler that found it, gets it as zeros with a short result, and
  // the medium is not asked for it again.
  if (KnownUnreadable(block)) return nullptr;
  if (!islandBlocks_.empty()) {
    const auto kept = islandBlocks_.find(block);
    if (kept != islandBlocks_.end()) return kept->second.data();
  }
  if (current_ != nullptr && block >= currentFirst_ && block - currentFirst_ < currentCount_)
    return current_ + (block - currentFirst_) * blockSize_;
  if (held_)
    if (const std::uint8_t* kept = held_->Find(block)) return kept;
  if (runBlocks_ <= 0) return ReadUncached(block);

  // Runs are aligned to multiples of their length and cut at the end.
  const std::int64_t first = block - block % runBlocks_;
  const std::int64_t left = blockCount_ - first;
  const std::int64_t count = runBlocks_ < left ? runBlocks_ : left;
  if (const std::uint8_t* cached = readAheadCache_->Lookup(block)) {
    SetCurrent(first, count, cached - (block - first) * blockSize_);
    return cached;
  }
  current_ = nullptr;
  // Behind a drive given up, a run that reaches the stretch, or holds a
  // block that failed, is read block by block: its blocks that were read
  // before read again, and none is asked for that cannot be.
  // So is one that holds unreadable blocks once the islands among them
  // were read: the device reads them only through rescue reads, past the
  // source's damaged area, and a request that touches a block that failed
  // fails.
  if ((stretch_.GivenUp() && first + count > gaveUpAt_) ||
      ((stretch_.GivenUp() || wentBack_) && HoldsUnreadable(first, count)))
    return ReadSingleBlock(block);
  if (first != failedRun_) {
    HoldRecycled();
    if (std::uint8_t* chunk = readAheadCache_->Acquire(first)) {
      if (ReadFromSource(first, count, chunk, false, true)) {
        SetCurrent(first, count, chunk);
        return chunk + (block - first) * blockSize_;
      }
      readAheadCache_->Discard(first);
      // A run a cancel stopped is no failed run: nothing is read after it.
      if (cancelSeen_) return nullptr;
      failedRun_ = first;
      LearnGoodHead(first, count);
      if (cancelSeen_) return nullptr;
    }
  }
  // A run that failed is not read again for each of its blocks: its good
  // head is served from what the halving read, the rest is read one block
  // at a time until another run fails.
  if (first == failedRun_ && block - first < headBlocks_) {
    SetCurrent(first, headBlocks_, head_.data());
    return head_.data() + (block - first) * blockSize_;
  }
  return ReadSingleBlock(block);
}

void CZVDSStream::KeepIslandBlocks(std::int64_t first, std::int64_t count) {
  const std::int64_t most = std::max<std::int64_t>(
      readAheadCache_->ChunkCount() * readAheadCache_->BlocksPerChunk(), runBlocks_);
  for (std::int64_t i = 0; i < count; ++i) {
    if (static_cast<std::int64_t>(islandBlocks_.size()) >= most) return;
    const std::uint8_t* bytes = probe_.data() + i * blockSize_;
    islandBlocks_.try_emplace(first + i, bytes, bytes + blockSize_);
  }
}

bool CZVDSStream::DiesAfterFailure() {
  if (++failedInRow_ % kDyingCheck != 0) return false;
  return DeadNow();
}

bool CZVDSStream::DeadNow() {
  const std::int64_t good = stretch_.LastGoodBlock();
  if (diedGoingBack_ >= 0) return true;
  if (good < 0 || cancelSeen_) return false;
  if (ProbeAhead(good, 1) == CUnreadableStretch::Probe::kRead) {
    failedInRow_ = 0;
    return false;
  }
  if (cancelSeen_) return false;
  diedGoingBack_ = good;
  return true;
}

CIslands::Ranges CZVDSStream::ReadIslands(CRescueReads& rescue) {
  if (unreadable_.empty() || cancelSeen_ || stretch_.GivenUp() || blockSize_ <= 0) return {};
  rescue.SetRescueReads(true);
  failedInRow_ = 0;
  // One request; kStop on a cancel, a drive gone (an error without a code)
  // or dying.
  auto ask = [&](std::int64_t first, std::int64_t count) {
    bool cancel = false;
    engine_->StreamSeek(source_, first * blockSize_, &cancel);
    if (cancel) cancelSeen_ = true;
    if (cancelSeen_) return CIslands::Read::kStop;
    switch (ProbeAhead(first, count)) {
      case CUnreadableStretch::Probe::kRead:
        KeepIslandBlocks(first, count);
        failedInRow_ = 0;
        return CIslands::Read::kRead;
      case CUnreadableStretch::Probe::kUnreadable:
        return DiesAfterFailure() ? CIslands::Read::kStop : CIslands::Read::kUnreadable;
      default: return CIslands::Read::kStop;
    }
  };
  const std::int64_t step = std::max<std::int64_t>(CIslands::kStepBytes / blockSize_, 1);
  const CIslands::Ranges islands = CIslands::Find(unreadable_, step, ask);
  // A drive that died after the last of those checks (at an island's end,
  // with fewer failed requests behind it than a check takes) is asked once
  // more, so that nothing read from here on meets a dead drive unawares:
  // the scan of an island, and the saves of what it finds, would ask it
  // for every block past the island.
  if (failedInRow_ > 0 && !cancelSeen_) DeadNow();
  wentBack_ = true;
  if (islands.empty()) return islands;
  // The islands leave the unreadable ranges, which may split in two.
  for (const auto& [first, end] : islands) {
    auto it = std::prev(unreadable_.upper_bound(first));
    const std::int64_t rangeEnd = it->second;
    if (it->first == first) {
      unreadable_.erase(it);
    } else {
      it->second = first;
    }
    if (end < rangeEnd) unreadable_.emplace(end, rangeEnd);
    unreadableCount_ -= end - first;
  }
  return islands;
}

bool CZVDSStream::ReadBlock(std::int64_t block, void* destination) {
  // A block the source does not have: its run would reach the source as a
  // negative first block or block count.
  if (block < 0 || block >= blockCount_) return false;
  const std::uint8_t* bytes = FetchBlock(block);
  if (!bytes) {
    NoteShort(block, blockSize_);
    return false;
  }
  std::memcpy(destination, bytes, static_cast<std::size_t>(blockSize_));
  return true;
}

std::int64_t CZVDSStream::Read(std::int64_t count, void* buffer) {
  if (blockSize_ <= 0 || count <= 0 || position_ >= bytes_) return 0;
  if (count > bytes_ - position_) count = bytes_ - position_;
  const std::int64_t end = position_ + count;
  const std::int64_t firstBlock = position_ / blockSize_;
  const std::int64_t lastBlock = (end - 1) / blockSize_;
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::int64_t failedBytes = 0;
  for (std::int64_t block = firstBlock; block <= lastBlock; ++block) {
    const std::int64_t blockStart = block * blockSize_;
    const std::int64_t from = block == firstBlock ? position_ - blockStart : 0;
    const std::int64_t to = block == lastBlock ? end - blockStart : blockSize_;
    const std::size_t n = static_cast<std::size_t>(to - from);
    if (const std::uint8_t* bytes = FetchBlock(block)) {
      std::memcpy(out, bytes + from, n);
    } else {
      std::memset(out, 0, n);
      failedBytes += to - from;
      NoteShort(block, to - from);
    }
    out += n;
  }
  if (failedBytes > 0) readError_ = true;
  position_ = end;
  return count - failedBytes;
}

}  // namespace ZV
