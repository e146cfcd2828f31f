#pragma once
// A data source over bytes held in memory, for scan and stream tests. It
// registers itself like a real source (last step of the constructor) and
// reports its transfers through CZorvanta::DSSeek.
//
// Faults can be injected: blocks whose reads fail with an error code, and a
// "lost drive" that stops being ready (and fails every read) after a number
// of reads or on its next Refresh. A writable one takes write claims and
// writes into its bytes, with blocks whose writes fail.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "plugin/ds_base.h"

namespace zvtest {

class MemoryDataSource : public CDSBase {
 public:
  // The source holds blockCount blocks of blockSize bytes, zero-filled.
  MemoryDataSource(CZorvanta* engine, std::string name, std::int64_t blockSize,
                   std::int64_t blockCount);
  ~MemoryDataSource() override;

  // The medium's bytes; tests write their fixtures here.
  std::vector<std::uint8_t>& Bytes() { return bytes_; }
  void Put(std::int64_t offset, const std::string& data);
  void Put(std::int64_t offset, const std::vector<std::uint8_t>& data);
  // Fills the medium with a pattern in which no 4-byte group repeats within
  // 4 GiB, so that a window's bytes tell where it was taken from.
  void FillPattern();
  // The medium's bytes [from, to) as a string, for comparisons.
  std::string Slice(std::int64_t from, std::int64_t to) const;

  // Reads touching one of these blocks fail with errorCode (the rest of the
  // buffer is left as it was).
  std::set<std::int64_t> badBlocks;
  int errorCode = 23;  // ERROR_CRC
  // After this many successful ReadBlocks calls the drive is lost: not ready,
  // every read fails with 21. -1: never.
  int loseAfterReads = -1;
  // The next Refresh loses the drive (a medium pulled out unnoticed until the
  // source looks again).
  bool loseOnRefresh = false;
  // Loses the drive now.
  void Lose() { lost_ = true; }
  bool IsLost() const { return lost_; }
  // Ready answer before any loss (a source that was never refreshed is ready
  // here: tests rarely want otherwise).
  bool ready = true;
  // AcquireReadLock answer.
  bool grantReadLock = true;
  // Writes: false (the default) refuses write claims and fails every write
  // with 19, as a source that cannot be written. When true, a write claim is
  // granted and a write touching one of badWriteBlocks fails with
  // writeErrorCode and changes nothing.
  bool writable = false;
  std::set<std::int64_t> badWriteBlocks;
  int writeErrorCode = 1117;  // ERROR_IO_DEVICE
  // What GetPath, GetDisplayName and GetDriveType answer (path: the name
  // when empty).
  std::string path;
  std::string displayName;
  int driveType = kOther;
  // A geometry to report in place of the medium's (one that could not be
  // held in memory, or a medium that changed); transfers keep the real one.
  std::optional<std::int64_t> reportedBlockSize;
  std::optional<std::int64_t> reportedBlockCount;
  // Whether transfers report through DSSeek.
  bool reportSeeks = true;

  // Counters.
  int readLocksHeld = 0;
  int readLocksTaken = 0;
  int readLocksReleased = 0;
  int readyCalls = 0;
  int refreshes = 0;
  int readCalls = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> reads;  // (first, count)
  // The furthest end of the reads that end at or before end, and the reads
  // that end past it, in order.
  std::pair<std::int64_t, std::vector<std::pair<std::int64_t, std::int64_t>>> ReadsUpTo(
      std::int64_t end) const {
    std::pair<std::int64_t, std::vector<std::pair<std::int64_t, std::int64_t>>> out{0, {}};
    for (const auto& read : reads) {
      if (read.first + read.second <= end) {
        out.first = std::max(out.first, read.first + read.second);
      } else {
        out.second.push_back(read);
      }
    }
    return out;
  }
  int writeLocksHeld = 0;
  int writeLocksTaken = 0;
  int writeLocksReleased = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> writes;  // (first, count)
  // Called at the start of every ReadBlocks and WriteBlocks (a test's hook
  // into a run: cancel, lose the drive, enumerate).
  std::function<void()> onTransfer;

  void GetPath(char* buffer) override;
  std::int64_t GetBlockSize() override { return reportedBlockSize.value_or(blockSize_); }
  std::int64_t GetBlockCount() override { return reportedBlockCount.value_or(blockCount_); }
  bool IsFormatted() override { return false; }
  bool IsReady() override {
    ++readyCalls;
    return ready && !lost_;
  }
  void Refresh() override;
  int GetDriveType() override { return driveType; }
  bool GetIcon(HICON* icon) override;
  bool GetDisplayName(char* buffer) override;
  int GetLastErrorCode() override { return lastError_; }
  bool ReadBlocks(std::int64_t first, std::int64_t count, void* buffer) override;
  bool WriteBlocks(std::int64_t first, std::int64_t count, const void* buffer) override;
  bool AcquireReadLock() override;
  bool AcquireWriteLock() override;
  void ReleaseReadLock() override;
  void ReleaseWriteLock() override;

 private:
  // The checks before a transfer moves bytes: the hook, the position
  // report, readiness, the range and the failing blocks; false with the
  // last error set.
  bool BeginTransfer(std::int64_t first, std::int64_t count, const std::set<std::int64_t>& bad,
                     int badError);
  // The position report after the transfer; false when it cancelled.
  bool EndTransfer(std::int64_t first, std::int64_t count);

  std::int64_t blockSize_;
  std::int64_t blockCount_;
  std::vector<std::uint8_t> bytes_;
  int lastError_ = 0;
  bool lost_ = false;
  int successfulReads_ = 0;
};

}  // namespace zvtest
