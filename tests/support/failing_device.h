#pragma once
// A block device that fails chosen byte ranges, for tests of how the drive
// sources, the scan and the backup meet unreadable sectors: a loop device
// over the one file of a small FUSE file system. The file holds the given
// bytes; a read request that touches a bad range, or any request while
// every read fails, is answered with EIO. The file is opened with direct
// I/O, so the requests that reach the server are the loop device's own,
// sector for sector: a sector fails only when it is bad, exactly as a drive
// would fail it.
//
// The server is a child process, never a thread of the test: a fatal
// signal (the test runner's timeout, a crash) ends every thread of a
// process but one that waits in the kernel for a device request, so a
// server thread would die while the test's own read waited for its answer,
// and the process would hang for ever, with every other program that opens
// the device. The server outlives the test process: it answers to the end,
// then aborts the connection, unmounts and leaves; it holds the only
// descriptor of the connection, so that if it dies the kernel fails every
// request with EIO. The device's teardown detaches the loop device where no
// one else holds it, aborts the connection (where something still holds
// it) and unmounts before it stops the server; a mount left by a process
// killed with its server is taken down by the next device.
//
// Needs root (mounting FUSE, /dev/fuse) and the right to use
// /dev/loop-control; Ok() is false with the reason in Error() where either is
// missing, so that tests skip with that reason. A device made as a file only
// (kFileOnly) has no loop device: it is a disk-image file on a failing disk,
// and needs FUSE only.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/loop_device.h"

namespace zvtest {

class FailingDevice {
 public:
  struct ByteRange {
    std::int64_t begin;
    std::int64_t end;  // exclusive
  };

  // Every program that lists the machine's drives probes a block device
  // for what it holds, at any time (udev at a new device, the drive list of
  // another test running beside): libblkid reads the first 4 MiB and the
  // page at 4 MiB (the last place of a secondary header), and the last
  // 1.5 MiB, through the page cache. A bad sector there costs a failed
  // request at every such probe, and a dying drive set to die there dies
  // of one; so media whose failed requests are counted keep their bad
  // sectors out of the first kProbedHead and the last kProbedTail bytes.
  static constexpr std::int64_t kProbedHead = (std::int64_t{4} << 20) + (std::int64_t{64} << 10);
  static constexpr std::int64_t kProbedTail = std::int64_t{2} << 20;

  enum class Serves {
    kDevice,    // the file and a loop device over it
    kFileOnly,  // the file only (ImagePath; Name and Node are empty)
  };

  // folder: an existing folder for the mount point. bytes: the device's
  // contents (a multiple of 512 bytes for a loop device). bad: the ranges
  // that fail. claimedBytes: the file's size as told, when more than bytes
  // (a file system that claims more than it holds: a read past bytes
  // answers short, with what there is).
  FailingDevice(const std::string& folder, std::vector<std::uint8_t> bytes,
                std::vector<ByteRange> bad, Serves serves = Serves::kDevice,
                std::int64_t claimedBytes = 0);
  ~FailingDevice();
  FailingDevice(const FailingDevice&) = delete;
  FailingDevice& operator=(const FailingDevice&) = delete;

  bool Ok() const { return loop_ ? loop_->Ok() : error_.empty() && server_ > 0; }
  const std::string& Error() const { return error_; }
  // The loop device's kernel name ("loop3") and node ("/dev/loop3").
  std::string Name() const { return loop_ ? loop_->Name() : std::string(); }
  std::string Node() const { return loop_ ? "/dev/" + Name() : std::string(); }
  // The file the loop device serves: a disk image on a file system that
  // fails the same ranges (every read of it reaches the server).
  std::string ImagePath() const;
  // Drops the loop device's block cache, so that the next reads reach the
  // server again (a closed device may keep its pages).
  void DropCache() const;
  // Closes the test's own descriptor of the loop device (LoopDevice::
  // LetGo), so that a program reading it meets it as a user's card reader,
  // which nothing else holds open: the kernel drops the device's cache at
  // the program's last close. The device stays attached until the object
  // ends; when the test process is killed before, the server detaches it.
  // False where it cannot.
  bool LetGo();

  // From now on every read request at or past offset fails (a dying
  // drive); INT64_MAX heals it again.
  void FailFrom(std::int64_t offset);
  // From the first read request that reaches into [offset, offset + within)
  // on, every read request fails (a drive that dies when its head gets
  // there), as after FailFrom(0); offset INT64_MAX: never. A reader going on
  // block by block reaches it; the machine's own probes of a block device
  // (its first and last sectors, at any time, from any process enumerating
  // drives) leave it alive.
  void DieAt(std::int64_t offset, std::int64_t within = std::int64_t{1} << 20);
  // As DieAt, but the drive dies between two requests: a request that
  // begins before offset is answered whole, whatever it reaches past it,
  // and the first one that begins in [offset, offset + within) fails, with
  // every one after it (a request of the loop device that reaches the
  // server as two counts as one). The bytes before offset are all
  // delivered to a reader that asks for them before the death, whatever
  // the sizes and places of the requests the kernel makes.
  void DieAfter(std::int64_t offset, std::int64_t within = std::int64_t{1} << 20);
  // From the death DieAt sets on, the loop device's page cache is emptied
  // after every failed request: what the kernel kept of what the drive
  // delivered is gone, as when the device's last descriptor closes or
  // memory runs short, and a reader asking for it again asks the dead drive.
  void DropCacheAtDeath();
  // How often the cache was emptied so.
  std::int64_t CacheDropsAtDeath() const;
  // From now on every read request that fails is answered only after
  // microseconds (a drive retrying a sector before it gives up); 0: at once.
  void DelayFailures(std::int64_t microseconds);
  // From now on every read request is answered only after its bytes would
  // have taken at bytesPerSecond (a slow drive or card reader, one request
  // at a time); 0: at once.
  void LimitRate(std::int64_t bytesPerSecond);
  // Read requests served so far, and how many of them failed.
  std::int64_t Reads() const;
  std::int64_t FailedReads() const;
  // Failed read requests from the one that met the point DieAt set on
  // (that one included); 0 while the drive has not died there.
  std::int64_t FailedReadsSinceDeath() const;
  // The end of the furthest read request answered with its bytes so far.
  std::int64_t DeliveredEnd() const;
  // Whether every byte of [begin, end) was answered with its bytes by some
  // read request so far (false also where too many runs were answered to
  // be told).
  bool Delivered(std::int64_t begin, std::int64_t end) const;
  // When the first read request failed (std::chrono::steady_clock, the same
  // clock in every process), or nullopt while none has.
  std::optional<std::chrono::steady_clock::time_point> FirstFailure() const;
  // Read requests of one sector (512 bytes) or less served so far.
  std::int64_t SingleSectorReads() const;
  // Read requests served so far that start at or past offset, and before
  // before (none until told), to tell the cost of one part of the device.
  void CountReadsFrom(std::int64_t offset, std::int64_t before = INT64_MAX);
  std::int64_t ReadsFromMark() const;
  // Bytes of the read requests served so far (failed ones included), and of
  // those of them that lay behind the furthest byte asked for before: the
  // device read again.
  std::int64_t BytesRead() const;
  std::int64_t BytesReadAgain() const;
  // Sets the loop device's own read-ahead (the kernel's read-ahead of
  // cached reads of it) in KiB, as blockdev --setra does; false when sysfs
  // refuses it.
  bool SetReadAheadKib(std::int64_t kib) const;

 private:
  // What the test and the server process share (memory mapped for both).
  struct Shared;

  bool Mount(const std::string& folder);
  bool StartServer();
  // In the server process: answers until told to stop or the test process
  // has ended, then takes the mount down where the test could not.
  [[noreturn]] void RunServer();
  void Serve();
  void Answer(const std::uint8_t* request, std::size_t size);
  void NoteDelivered(std::int64_t begin, std::int64_t end);
  bool Fails(std::int64_t offset, std::int64_t length) const;
  void Die(std::int64_t offset, std::int64_t within, bool betweenRequests);
  void TakeDown();
  void StopServer();

  std::vector<std::uint8_t> bytes_;
  std::vector<ByteRange> bad_;
  std::int64_t claimed_ = 0;
  std::vector<std::uint8_t> requestBuffer_;
  std::string mountPoint_;
  std::string error_;
  int fuseFd_ = -1;
  bool mounted_ = false;
  std::uint32_t connection_ = 0;
  Shared* shared_ = nullptr;
  pid_t server_ = -1;
  int stopFd_ = -1;   // the test's end of the pipe to the server
  int watchFd_ = -1;  // the server's end: readable at a stop or the test's end
  std::unique_ptr<LoopDevice> loop_;
};

}  // namespace zvtest
