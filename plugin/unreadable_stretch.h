#pragma once
// CUnreadableStretch: how long a drive has answered no read, and whether it
// is dying. A scan and a backup read on past unreadable blocks (they become
// zeros), but a drive that delivers nothing at all any more is dying or gone
// while its node stays: reading every remaining block of it would take hours
// and give only zeros. A long stretch that reads nothing is, however, just
// as often one large damaged area of a working drive, with readable data
// behind it. So once the drive has answered no read for
//   kMaxBytes  (16 MiB) of unreadable blocks in a row, or
//   kMaxSeconds (30 s) spent in failed reads in a row,
// whichever comes first, the drive is probed ahead before it is given up:
// a read of kProbeBlocks blocks at growing steps (kFirstStepBlocks blocks
// past the stretch, then doubling) up to the device's last block, as a
// rescue copier skips over a damaged area. A probe that reads shows the
// stretch to be a bad area: the reader goes on as before, block by block
// (the drive's sources measure the area's end with a few failed requests,
// platform/damaged_area.h, and every block outside it is read), and the
// drive is not probed again before the reader has passed the block that
// read. Only when no probe reads, up to the device's end, is the drive
// given up; the reader then says which drive it was and the last sector
// that it did deliver. A probe costs one request, the probes of a whole
// device a few dozen (about log2 of its blocks), and no more than
// kMaxSeconds of failed reads: a drive whose probes take longer than that
// is given up with what they showed so far.
//
// Bytes count unreadable blocks once each (a run that failed and is then
// retried block by block counts through its blocks); seconds count the time
// spent inside failed reads, so that time spent elsewhere (handlers working
// on cached data, a user reading a box) never counts. A good block anywhere
// starts the count again.

#include <cstdint>
#include <functional>
#include <string>

class CUnreadableStretch {
 public:
  static constexpr std::int64_t kMaxBytes = std::int64_t{16} << 20;
  static constexpr double kMaxSeconds = 30.0;
  // The first probe lies this many blocks past the stretch; the steps double.
  static constexpr std::int64_t kFirstStepBlocks = 16;
  // Blocks read by one probe: a few, so that a probe that fails is a failed
  // request of several blocks, which the sources' failed-run logs hold
  // apart from the run being read (plugin/failed_run_log.h).
  static constexpr std::int64_t kProbeBlocks = 2;

  enum class Probe {
    kRead,        // every block of the probe was read
    kUnreadable,  // the drive could not read it
    kStop,        // anything else (a cancel, a drive gone): stop probing
  };
  // Reads count blocks from first for a probe.
  using Prober = std::function<Probe(std::int64_t first, std::int64_t count)>;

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
  // After a failed read that ended before block next, of a device of
  // blockCount blocks: once the stretch has reached a limit, probes the
  // drive ahead with probe (see the top), unless a block at or past next
  // read at a probe before; gives the drive up when none reads.
  void CheckAhead(std::int64_t next, std::int64_t blockCount, const Prober& probe);
  // The medium ends behind lastBlock, short of the size it was opened with
  // by bytesPast (an image file whose data ends there): nothing past it can
  // be read, and there is nothing to probe. Given up there, as a drive
  // that answers no read for bytesPast, having delivered up to lastBlock.
  void EndsAt(std::int64_t lastBlock, std::int64_t bytesPast) {
    Good(lastBlock);
    bytes_ = bytesPast;
    givenUp_ = true;
  }
  // The drive was given up: no probe ahead read (or its medium ended).
  bool GivenUp() const { return givenUp_; }
  // The last block delivered so far, or -1 when none was.
  std::int64_t LastGoodBlock() const { return lastGood_; }
  std::int64_t Bytes() const { return bytes_; }
  double Seconds() const { return seconds_; }
  // The stretch as the lines that give a drive up tell it: "16 MiB (30 s)",
  // whole MiB from one on, below that KiB rounded up ("1 KiB" for a single
  // block's bytes, "0 KiB" only for none), so that a drive given up for its
  // time is not told to have failed nothing; seconds in whole ones.
  static std::string Told(std::int64_t bytes, double seconds);
  std::string Told() const { return Told(bytes_, seconds_); }
  // Probes made in all, and the first block of the last one that read (-1:
  // none did).
  std::int64_t Probes() const { return probes_; }
  std::int64_t ReadAhead() const { return readAhead_; }

 private:
  bool Long() const { return bytes_ >= kMaxBytes || seconds_ >= kMaxSeconds; }

  std::int64_t bytes_ = 0;
  double seconds_ = 0;
  std::int64_t lastGood_ = -1;
  std::int64_t readAhead_ = -1;
  std::int64_t probes_ = 0;
  bool givenUp_ = false;
};
