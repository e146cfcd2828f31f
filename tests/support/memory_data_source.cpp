/*
 * Serves a block device from a zero-filled byte vector and registers itself with the engine. Reads
 * and writes pass through BeginTransfer (hook, seek report, readiness, range, failing blocks),
 * then copy bytes, then EndTransfer reports the end position. Public fields inject faults and lock
 * answers, and counters record calls.
 */
#include "tests/support/memory_data_source.h"

#include <cstring>

#include "plugin/text_buffer.h"
#include "plugin/zorvanta.h"

namespace zvtest {

MemoryDataSource::MemoryDataSource(CZorvanta* engine, std::string name, std::int64_t blockSize,
                                   std::int64_t blockCount)
    : CDSBase(engine),
      blockSize_(blockSize),
      blockCount_(blockCount),
      bytes_(static_cast<std::size_t>(blockSize * blockCount), 0) {
  Name = std::move(name);
  // Registration comes last so the engine sees a fully set-up source.
  Owner->AddDataSource(this);
}

MemoryDataSource::~MemoryDataSource() { Owner->RemoveDataSource(this); }

void MemoryDataSource::Put(std::int64_t offset, const std::string& data) {
  // The caller keeps offset plus size within the bytes; nothing is checked here.
  std::memcpy(bytes_.data() + offset, data.data(), data.size());
}

void MemoryDataSource::Put(std::int64_t offset, const std::vector<std::uint8_t>& data) {
  // Empty data is skipped so no copy is made from a possibly null pointer.
  if (!data.empty()) std::memcpy(bytes_.data() + offset, data.data(), data.size());
}

void MemoryDataSource::GetPath(char* buffer) { CopyToTextBuffer(buffer, path.empty() ? Name : path); }

void MemoryDataSource::Refresh() {
  ++refreshes;
  if (loseOnRefresh) lost_ = true;
}

void MemoryDataSource::FillPattern() {
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    // Each 4-byte group holds its group index times the constant, modulo 2^32, low byte first;
    // bytes 0 to 3 are all zero.
    const std::uint32_t word = static_cast<std::uint32_t>(i / 4) * 2654435761u;
    bytes_[i] = static_cast<std::uint8_t>(word >> (8 * (i % 4)));
  }
}

std::string MemoryDataSource::Slice(std::int64_t from, std::int64_t to) const {
  return std::string(bytes_.begin() + from, bytes_.begin() + to);
}

bool MemoryDataSource::GetIcon(HICON* icon) {
  *icon = nullptr;
  return false;
}

bool MemoryDataSource::GetDisplayName(char* buffer) {
  CopyToTextBuffer(buffer, displayName.empty() ? Name : displayName);
  return true;
}

bool MemoryDataSource::BeginTransfer(std::int64_t first, std::int64_t count,
                                     const std::set<std::int64_t>& bad, int badError) {
  // The hook runs before any check, so a test can lose the drive or cancel and affect this very
  // transfer.
  if (onTransfer) onTransfer();
  lastError_ = 0;
  bool cancel = false;
  if (reportSeeks) {
    // Reports the byte offset: first 3 with 512-byte blocks reports 1536. A cancel fails with last
    // error 0.
    Owner->DSSeek(this, first * blockSize_, &cancel);
    if (cancel) return false;
  }
  if (lost_ || !ready) {
    lastError_ = 21;
    return false;
  }
  // Written as count > blockCount_ - first to avoid overflow: with 10 blocks, first 8 and count 3
  // gives 3 > 2, error 87.
  if (first < 0 || count < 0 || first > blockCount_ || count > blockCount_ - first) {
    lastError_ = 87;
    return false;
  }
  for (std::int64_t b = first; b < first + count; ++b) {
    // Any failing block fails the whole transfer before bytes move, leaving the buffer untouched.
    if (bad.count(b)) {
      lastError_ = badError;
      return false;
    }
  }
  return true;
}

bool MemoryDataSource::EndTransfer(std::int64_t first, std::int64_t count) {
  bool cancel = false;
  // A cancel here turns an already completed transfer into a false answer.
  if (reportSeeks) Owner->DSSeek(this, (first + count) * blockSize_, &cancel);
  return !cancel;
}

bool MemoryDataSource::ReadBlocks(std::int64_t first, std::int64_t count, void* buffer) {
  // Counted before the checks, so failed reads are recorded too.
  ++readCalls;
  reads.emplace_back(first, count);
  if (!BeginTransfer(first, count, badBlocks, errorCode)) return false;
  std::memcpy(buffer, bytes_.data() + first * blockSize_, static_cast<std::size_t>(count * blockSize_));
  ++successfulReads_;
  // The read that reaches the count still succeeds: with loseAfterReads 2, the second read
  // delivers and the third fails with 21.
  if (loseAfterReads >= 0 && successfulReads_ >= loseAfterReads) lost_ = true;
  return EndTransfer(first, count);
}

bool MemoryDataSource::WriteBlocks(std::int64_t first, std::int64_t count, const void* buffer) {
  writes.emplace_back(first, count);
  if (!writable) {
    // An unwritable source still runs the hook, but reports no seek and fails with 19.
    if (onTransfer) onTransfer();
    lastError_ = 19;
    return false;
  }
  if (!BeginTransfer(first, count, badWriteBlocks, writeErrorCode)) return false;
  std::memcpy(bytes_.data() + first * blockSize_, buffer, static_cast<std::size_t>(count * blockSize_));
  return EndTransfer(first, count);
}

bool MemoryDataSource::AcquireReadLock() {
  // A refused claim changes no counter.
  if (!grantReadLock) return false;
  ++readLocksHeld;
  ++readLocksTaken;
  return true;
}

void MemoryDataSource::ReleaseReadLock() {
  --readLocksHeld;
  ++readLocksReleased;
}

}  // namespace zvtest

namespace zvtest {

bool MemoryDataSource::AcquireWriteLock() {
  // Write claims follow writable, the same switch that gates WriteBlocks.
  if (!writable) return false;
  ++writeLocksHeld;
  ++writeLocksTaken;
  return true;
}

void MemoryDataSource::ReleaseWriteLock() {
  --writeLocksHeld;
  ++writeLocksReleased;
}

}  // namespace zvtest
