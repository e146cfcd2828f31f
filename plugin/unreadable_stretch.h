#pragma once
// CUnreadableStretch: how long a drive has answered no read. A scan and a
// backup read on past unreadable blocks (they become zeros), but a drive
// that delivers nothing at all for a long stretch is dying or gone while its
// node stays: reading every remaining block of it would take hours and give
// only zeros. Both give the drive up once it has answered no read for
//   kMaxBytes  (16 MiB) of unreadable blocks in a row, or
//   kMaxSeconds (30 s) spent in failed reads in a row,
// whichever comes first, and say which drive it was and the last sector that
// it did deliver. Damaged areas of a working drive stay below both: a good
// block anywhere starts the count again.
//
// Bytes count unreadable blocks once each (a run that failed and is then
// retried block by block counts through its blocks); seconds count the time
// spent inside failed reads, so that time spent elsewhere (handlers working
// on cached data, a user reading a box) never counts.

#include <cstdint>

class CUnreadableStretch {
 public:
  static constexpr std::int64_t kMaxBytes = std::int64_t{16} << 20;
  static constexpr double kMaxSeconds = 30.0;

  // A read delivered blocks up to lastBlock: the stretch starts again.
  void Good(std::int64_t lastBlock) {
    bytes_ = 0;
    seconds_ = 0;
    if (lastBlock > lastGood_) lastGood_ = lastBlock;
  }
  // A read failed: unreadableBytes newly known to be unreadable (0 for a run
  // that will be retried in smaller pieces), after seconds in the read.
  void Failed(std::int64_t unreadableBytes, double seconds) {
    bytes_ += unreadableBytes;
    seconds_ += seconds;
  }
  // The drive has answered no read for too long.
  bool Exceeded() const { return bytes_ >= kMaxBytes || seconds_ >= kMaxSeconds; }
  // The last block delivered so far, or -1 when none was.
  std::int64_t LastGoodBlock() const { return lastGood_; }
  std::int64_t Bytes() const { return bytes_; }
  double Seconds() const { return seconds_; }

 private:
  std::int64_t bytes_ = 0;
  double seconds_ = 0;
  std::int64_t lastGood_ = -1;
};
