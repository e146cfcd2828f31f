#pragma once
// An open drive: the claim's file descriptor on /dev/<name>, its geometry, and
// block transfers that either move every byte or report why not.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/direct_reads.h"
#include "platform/volume_drives.h"
#include "platform/volume_system.h"

namespace plat {

// What the device reports of its medium. Where the device has no geometry
// query (or on a fake root) heads and sectors per track come from the standard
// floppy formats for a floppy, else 1 and 1 for a floppy of another size and
// 255 and 63 for a disk.
struct Geometry {
  std::uint32_t bytesPerSector = 0;  // logical sector size
  std::int64_t sizeBytes = 0;        // 0 without a medium
  std::uint32_t heads = 0;
  std::uint32_t sectorsPerTrack = 0;
  // sizeBytes / bytesPerSector / (heads * sectorsPerTrack), 0 when undefined.
  std::int64_t Cylinders() const;
};

// A standard floppy format by its size in bytes: cylinders, heads, sectors per
// track, and the media type number that Windows gives it. Null for other sizes.
struct FloppyFormat {
  std::int64_t sizeBytes;
  std::uint32_t cylinders;
  std::uint32_t heads;
  std::uint32_t sectorsPerTrack;
  int mediaType;
};
const FloppyFormat* FindFloppyFormat(std::int64_t sizeBytes);

class VolumeHandle {
 public:
  VolumeHandle() = default;
  ~VolumeHandle();
  VolumeHandle(VolumeHandle&& other) noexcept;
  VolumeHandle& operator=(VolumeHandle&& other) noexcept;
  VolumeHandle(const VolumeHandle&) = delete;
  VolumeHandle& operator=(const VolumeHandle&) = delete;

  // Opens the node of a drive that must still be the same device (sysfs still
  // lists the name with the same identity): read-only, or for writing with
  // O_EXCL after CheckWriteClaim allowed it. Returns 0, or the Windows error:
  // 2 the name is gone, 21 another device now has the name or no medium is
  // in, 32 and 19 from CheckWriteClaim, or the open's errno translated. On
  // the host the node must be a block device, on a fake root a regular file.
  static std::uint32_t Open(const VolumeSystem& system, const DriveEntry& drive, bool forWriting,
                            VolumeHandle* out);

  // A read-only handle on fd, an open descriptor of the drive's node that
  // the handle takes over and closes (a duplicate of a claim's descriptor,
  // say): for the geometry and probes that read the medium themselves; its
  // reads do not go past the page cache. The handle refers to system, which
  // must outlive it.
  static VolumeHandle Adopt(const VolumeSystem& system, const DriveEntry& drive, int fd);

  bool IsOpen() const { return fd_ >= 0; }
  bool Writable() const { return writable_; }
  // The descriptor, for probes that read the medium themselves; -1 if closed.
  int Descriptor() const { return fd_; }
  void Close();

  // 0 and the geometry, or the Windows error of the failed query.
  std::uint32_t QueryGeometry(Geometry* geometry) const;

  // Reads length bytes from offset into buffer, looping over short transfers
  // and splitting at BlockIo::MaxTransfer. 0 when every byte was read;
  // otherwise the rest of the buffer from the first byte not read is zeros
  // (all of it after a retry past the page cache) and the result is the
  // Windows error: 38 (end of file) at the device's end, the transfer's
  // errno translated, 87 for a negative or overflowing range. On the host every
  // run is read through direct_reads.h (through the page cache until a read
  // fails, past it from then on), so that only the sectors the device cannot
  // read fail, whatever its read-ahead; through the page cache as asked only
  // where no direct descriptor opens.
  std::uint32_t ReadAt(std::int64_t offset, std::int64_t length, void* buffer) const;
  // Writes length bytes and then flushes them to the medium (fdatasync), so
  // that a write counts only once it is there. 0, or the Windows error: of
  // the transfer, 39 when the device takes no more bytes, of the flush, 87 for
  // a bad range, 5 on a handle not opened for writing.
  std::uint32_t WriteAt(std::int64_t offset, std::int64_t length, const void* buffer) const;
  // While on, ReadAt asks the device for each run in one request past what
  // the reads know of its damage (DirectReads::RescueRead); on the host only.
  void SetRescueReads(bool on) { rescue_ = on; }
  bool RescueReads() const { return rescue_; }
  // While on, ReadAt asks the device nothing: it reads what is held of it
  // (DirectReads::ReadHeld), or fails with 21 (not ready); off at Close.
  void SetHeldOnly(bool on) { heldOnly_ = on; }
  bool HeldOnly() const { return heldOnly_; }
  // Between the requests of one ReadAt to a device that failed a request
  // lately, mayAsk is called with the request's offset; false: the request
  // is not made and ReadAt fails (DirectReads::SetAskBeforeRequest). On the
  // host only.
  void SetAskBeforeRequest(std::function<bool(std::int64_t offset)> mayAsk) {
    if (direct_) direct_->SetAskBeforeRequest(std::move(mayAsk));
  }
  // Whether a request of the device failed less than a second ago
  // (DirectReads::FailedLately); false off the host.
  bool FailedLately() const { return direct_ && direct_->FailedLately(); }
  // Whether the last ReadAt failed without a request, its sectors stepped
  // over inside a damaged area measured (DirectReads::SteppedOver).
  bool SteppedOver() const { return steppedOver_; }
  // Bounds what the device's reads hold in memory (DirectReads::
  // LimitHeldBytes); on the host only.
  void LimitHeldBytes(std::int64_t bytes) {
    if (direct_) direct_->LimitHeldBytes(bytes);
  }
  // Where the device last answered a read with bytes, by time
  // (DirectReads::DeliveredEnd); -1 off the host.
  std::int64_t DeliveredEnd() const { return direct_ ? direct_->DeliveredEnd() : -1; }

 private:
  // The cached read of ReadAt; the errno of a failed transfer in osError.
  std::uint32_t ReadCached(std::int64_t offset, std::int64_t length, std::uint8_t* bytes,
                           int* osError) const;

  const VolumeSystem* system_ = nullptr;
  DriveClass driveClass_ = DriveClass::kFixed;
  std::uint32_t fakeBlockSize_ = 512;
  int fd_ = -1;
  bool writable_ = false;
  // The device's reads (direct_reads.h), on the host only (a fake root's
  // image files keep their scripted transfers).
  std::unique_ptr<DirectReads> direct_;
  bool rescue_ = false;
  bool heldOnly_ = false;
  mutable bool steppedOver_ = false;
};

}  // namespace plat
