#pragma once
// A block device that fails chosen byte ranges, for tests of how the drive
// sources, the scan and the backup meet unreadable sectors: a loop device
// over the one file of a small FUSE file system served by a thread of the
// test process. The file holds the given bytes; a read request that touches
// a bad range, or any request while every read fails, is answered with EIO.
// The file is opened with direct I/O, so the requests that reach the server
// are the loop device's own, sector for sector: a sector fails only when it
// is bad, exactly as a drive would fail it.
//
// Needs root (mounting FUSE, /dev/fuse) and the right to use
// /dev/loop-control; Ok() is false with the reason in Error() where either is
// missing, so that tests skip with that reason.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loop_device.h"

namespace zvtest {

class FailingDevice {
 public:
  struct ByteRange {
    std::int64_t begin;
    std::int64_t end;  // exclusive
  };

  // folder: an existing folder for the mount point. bytes: the device's
  // contents (a multiple of 512 bytes). bad: the ranges that fail.
  FailingDevice(const std::string& folder, std::vector<std::uint8_t> bytes,
                std::vector<ByteRange> bad);
  ~FailingDevice();
  FailingDevice(const FailingDevice&) = delete;
  FailingDevice& operator=(const FailingDevice&) = delete;

  bool Ok() const { return loop_ && loop_->Ok(); }
  const std::string& Error() const { return error_; }
  // The loop device's kernel name ("loop3") and node ("/dev/loop3").
  std::string Name() const { return loop_ ? loop_->Name() : std::string(); }
  std::string Node() const { return "/dev/" + Name(); }
  // Drops the loop device's block cache, so that the next reads reach the
  // server again (a closed device may keep its pages).
  void DropCache() const;

  // From now on every read request at or past offset fails (a dying
  // drive); INT64_MAX heals it again.
  void FailFrom(std::int64_t offset) { failFrom_ = offset; }
  // From now on every read request that fails is answered only after
  // microseconds (a drive retrying a sector before it gives up); 0: at once.
  void DelayFailures(std::int64_t microseconds) { failDelay_ = microseconds; }
  // Read requests served so far, and how many of them failed.
  std::int64_t Reads() const { return reads_; }
  std::int64_t FailedReads() const { return failedReads_; }
  // Read requests of one sector (512 bytes) or less served so far.
  std::int64_t SingleSectorReads() const { return singleSectorReads_; }
  // Read requests served so far that start at or past offset (none until
  // told), to tell the cost of one part of the device.
  void CountReadsFrom(std::int64_t offset) { countFrom_ = offset; }
  std::int64_t ReadsFromMark() const { return readsFromMark_; }

 private:
  bool Mount(const std::string& folder);
  void Serve();
  void Answer(const std::uint8_t* request, std::size_t size);
  bool Fails(std::int64_t offset, std::int64_t length) const;

  std::vector<std::uint8_t> bytes_;
  std::vector<ByteRange> bad_;
  std::string mountPoint_;
  std::string error_;
  int fuseFd_ = -1;
  bool mounted_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> failFrom_{INT64_MAX};
  std::atomic<std::int64_t> failDelay_{0};
  std::atomic<std::int64_t> reads_{0};
  std::atomic<std::int64_t> failedReads_{0};
  std::atomic<std::int64_t> singleSectorReads_{0};
  std::atomic<std::int64_t> countFrom_{INT64_MAX};
  std::atomic<std::int64_t> readsFromMark_{0};
  std::thread server_;
  std::unique_ptr<LoopDevice> loop_;
};

}  // namespace zvtest
