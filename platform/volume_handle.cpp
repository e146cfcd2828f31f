/*
 * Opens a drive's node only while sysfs still lists the same device (and, for writing, only once
 * CheckWriteClaim allows it), then answers geometry queries and block transfers on that
 * descriptor. On the host, Open attaches a DirectReads to the descriptor. ReadAt asks it first and
 * falls back to chunked preads through the page cache (ReadCached) when it answers EOPNOTSUPP; a
 * cached run that fails with a medium error is read once more past the cache. On a fake root
 * (ImageNodes) the node is a regular file, direct_ stays null and every transfer goes through the
 * system's Io. WriteAt ends each write with fdatasync.
 */
#include "platform/volume_handle.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/direct_reads.h"
#include "platform/last_error.h"

namespace plat {
namespace {

constexpr FloppyFormat kFloppyFormats[] = {
    {368640, 40, 2, 9, 4},     // 5.25" 360 KB
    {737280, 80, 2, 9, 5},     // 3.5" 720 KB
    {1228800, 80, 2, 15, 1},   // 5.25" 1.2 MB
    {1474560, 80, 2, 18, 2},   // 3.5" 1.44 MB
    {2949120, 80, 2, 36, 3},   // 3.5" 2.88 MB
};

// A transfer that neither moves a byte nor fails is retried this often
// (EINTR) before the run is given up.
constexpr int kMaxRetriesWithoutProgress = 64;

// Rejects negative values and any range whose end would overflow int64: offset INT64_MAX-10 passes
// with length 10 and fails with length 11.
bool ValidRange(std::int64_t offset, std::int64_t length) {
  return offset >= 0 && length >= 0 && length <= INT64_MAX - offset;
}

}  // namespace

// The product is taken in 64 bits so that two large 32-bit fields cannot overflow. Example:
// 1474560 bytes / 512 = 2880 sectors, / (2*18) = 80; a partial cylinder is dropped by the integer
// division.
std::int64_t Geometry::Cylinders() const {
  std::int64_t perCylinder = std::int64_t{heads} * sectorsPerTrack;
  if (bytesPerSector == 0 || perCylinder == 0) return 0;
  return sizeBytes / bytesPerSector / perCylinder;
}

// Only an exact byte size matches; a 1474048-byte image finds no format.
const FloppyFormat* FindFloppyFormat(std::int64_t sizeBytes) {
  for (const FloppyFormat& f : kFloppyFormats) {
    if (f.sizeBytes == sizeBytes) return &f;
  }
  return nullptr;
}

VolumeHandle::~VolumeHandle() { Close(); }

VolumeHandle::VolumeHandle(VolumeHandle&& other) noexcept { *this = std::move(other); }

// The self-check keeps Close from shutting the descriptor about to be taken. Close releases this
// handle's own descriptor first, and other is left closed, with fd -1 and its flags off.
VolumeHandle& VolumeHandle::operator=(VolumeHandle&& other) noexcept {
  if (this != &other) {
    Close();
    system_ = other.system_;
    driveClass_ = other.driveClass_;
    fakeBlockSize_ = other.fakeBlockSize_;
    fd_ = std::exchange(other.fd_, -1);
    writable_ = std::exchange(other.writable_, false);
    direct_ = std::move(other.direct_);
    rescue_ = std::exchange(other.rescue_, false);
    heldOnly_ = std::exchange(other.heldOnly_, false);
  }
  return *this;
}

// DirectReads was attached to fd_, so it is dropped before that descriptor is closed.
void VolumeHandle::Close() {
  direct_.reset();
  rescue_ = false;
  heldOnly_ = false;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  writable_ = false;
}

std::uint32_t VolumeHandle::Open(const VolumeSystem& system, const DriveEntry& drive,
                                 bool forWriting, VolumeHandle* out) {
  // Sysfs is read again: a name that came back after a hot-plug with another device number or
  // diskseq gives ERROR_NOT_READY instead of opening a different disk.
  std::optional<DriveEntry> now = ReadDrive(system, drive.name);
  if (!now) return ERROR_FILE_NOT_FOUND;
  if (!(now->identity == drive.identity)) return ERROR_NOT_READY;
  if (forWriting) {
    // The claim is checked on the fresh entry, so a mount made since the drive was listed refuses
    // it.
    std::uint32_t refused = CheckWriteClaim(system, *now);
    if (refused != ERROR_SUCCESS) return refused;
  }
  // O_NONBLOCK lets a drive without a medium open (its size is then 0)
  // instead of failing; block transfers are not affected by it.
  int flags = O_CLOEXEC | O_NONBLOCK | (forWriting ? O_RDWR | O_EXCL : O_RDONLY);
  int fd = system.Io().Open(system.Path(now->devPath), flags);
  if (fd < 0) return WinErrorFromErrno(errno);
  // From here on h owns fd, so every early return closes it through h's destructor.
  VolumeHandle h;
  h.fd_ = fd;
  struct stat st;
  if (::fstat(fd, &st) != 0) return WinErrorFromErrno(errno);
  if (system.ImageNodes() ? !S_ISREG(st.st_mode) : !S_ISBLK(st.st_mode)) return ERROR_BAD_UNIT;
  // The node must be the device that sysfs described (a node replaced between
  // the two looks is another device).
  if (!system.ImageNodes() && st.st_rdev != makedev(drive.identity.major, drive.identity.minor)) {
    return ERROR_NOT_READY;
  }
  h.system_ = &system;
  h.driveClass_ = now->driveClass;
  h.fakeBlockSize_ = now->logicalBlockSize;
  h.writable_ = forWriting;
  // Image handles keep direct_ null, so their reads use ReadCached alone.
  if (!system.ImageNodes()) {
    h.direct_ = std::make_unique<DirectReads>();
    h.direct_->Attach(fd);
  }
  *out = std::move(h);
  return ERROR_SUCCESS;
}

// Takes fd without checking it; the handle is not writable and has no DirectReads.
VolumeHandle VolumeHandle::Adopt(const VolumeSystem& system, const DriveEntry& drive, int fd) {
  VolumeHandle h;
  h.fd_ = fd;
  h.system_ = &system;
  h.driveClass_ = drive.driveClass;
  h.fakeBlockSize_ = drive.logicalBlockSize;
  return h;
}

std::uint32_t VolumeHandle::QueryGeometry(Geometry* g) const {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  *g = Geometry();
  bool haveChs = false;
  if (system_->ImageNodes()) {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return WinErrorFromErrno(errno);
    g->bytesPerSector = fakeBlockSize_;
    g->sizeBytes = st.st_size;
  } else {
    int sectorSize = 0;
    std::uint64_t size = 0;
    if (::ioctl(fd_, BLKSSZGET, &sectorSize) != 0) return WinErrorFromErrno(errno);
    if (::ioctl(fd_, BLKGETSIZE64, &size) != 0) return WinErrorFromErrno(errno);
    // A size above INT64_MAX would not fit sizeBytes, and a sector size of 0 or less would make
    // Cylinders meaningless.
    if (sectorSize <= 0 || size > static_cast<std::uint64_t>(INT64_MAX)) {
      return ERROR_INVALID_PARAMETER;
    }
    g->bytesPerSector = static_cast<std::uint32_t>(sectorSize);
    g->sizeBytes = static_cast<std::int64_t>(size);
    struct hd_geometry geo;
    // A failed query, or one reporting zero heads or sectors, falls back below.
    if (::ioctl(fd_, HDIO_GETGEO, &geo) == 0 && geo.heads != 0 && geo.sectors != 0) {
      g->heads = geo.heads;
      g->sectorsPerTrack = geo.sectors;
      haveChs = true;
    }
  }
  // Image nodes always get here. A 1474560-byte floppy gets 2 heads and 18 sectors, a 1000000-byte
  // floppy 1 and 1, any other class 255 and 63.
  if (!haveChs) {
    const FloppyFormat* f = FindFloppyFormat(g->sizeBytes);
    if (driveClass_ == DriveClass::kFloppy) {
      g->heads = f ? f->heads : 1;
      g->sectorsPerTrack = f ? f->sectorsPerTrack : 1;
    } else {
      g->heads = 255;
      g->sectorsPerTrack = 63;
    }
  }
  return ERROR_SUCCESS;
}

std::uint32_t VolumeHandle::ReadCached(std::int64_t offset, std::int64_t length,
                                       std::uint8_t* bytes, int* osError) const {
  std::uint32_t error = ERROR_SUCCESS;
  std::int64_t done = 0;
  int idle = 0;
  while (error == ERROR_SUCCESS && done < length) {
    std::size_t want = static_cast<std::size_t>(
        std::min<std::int64_t>(length - done, static_cast<std::int64_t>(system_->Io().MaxTransfer())));
    ssize_t n = system_->Io().Pread(fd_, bytes + done, want, offset + done);
    // idle counts EINTRs in a row: the first 63 are retried, the 64th is reported as ECANCELED.
    if (n < 0 && errno == EINTR && ++idle < kMaxRetriesWithoutProgress) continue;
    if (n < 0) {
      *osError = errno == EINTR ? ECANCELED : errno;
      error = WinErrorFromErrno(*osError);
    } else if (n == 0) {
      error = ERROR_HANDLE_EOF;
    } else if (static_cast<std::size_t>(n) > want) {
      error = ERROR_GEN_FAILURE;
    } else {
      done += n;
      idle = 0;
    }
  }
  // Bytes read before the failure stay; only the rest is zeroed.
  if (error != ERROR_SUCCESS) std::memset(bytes + done, 0, static_cast<std::size_t>(length - done));
  return error;
}

std::uint32_t VolumeHandle::ReadAt(std::int64_t offset, std::int64_t length, void* buffer) const {
  // Reset on every call, so it tells of this call alone.
  steppedOver_ = false;
  if (!ValidRange(offset, length)) return ERROR_INVALID_PARAMETER;
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  auto failed = [&](std::uint32_t error) {
    std::memset(bytes, 0, static_cast<std::size_t>(length));
    return error;
  };
  if (fd_ < 0) return failed(ERROR_INVALID_HANDLE);
  // The device asked nothing: what is held of it, or nothing.
  if (heldOnly_) {
    if (direct_ && direct_->ReadHeld(offset, length, bytes) == 0) return ERROR_SUCCESS;
    return failed(ERROR_NOT_READY);
  }
  // On the host, straight to the device (direct_reads.h).
  if (direct_) {
    // EOPNOTSUPP means DirectReads does not serve this run, and the read goes on through the
    // cache; any other error zeroes the whole buffer.
    const int error =
        rescue_ ? direct_->RescueRead(offset, length, bytes) : direct_->Read(offset, length, bytes);
    if (error == 0) return ERROR_SUCCESS;
    steppedOver_ = direct_->SteppedOver();
    if (error != EOPNOTSUPP) return failed(WinErrorFromErrno(error));
  }
  int osError = 0;
  const std::uint32_t error = ReadCached(offset, length, bytes, &osError);
  // A cached success is reported to DirectReads as a run delivered.
  if (error == ERROR_SUCCESS && direct_) direct_->NoteDelivered(offset, length);
  // osError stays 0 for end of file and oversized transfers; only a medium error on the host goes
  // on to the retry, and other failures keep their partial bytes.
  if (error == ERROR_SUCCESS || !direct_ || osError == 0 || !IsMediumError(osError)) return error;
  // The kernel quarters a descriptor's read-ahead at every failed cached
  // read; after a few the reads of the healthy rest of the drive would go
  // to it page by page. Give it back.
  (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_NORMAL);
  // A run the page cache could not deliver, once more past it: only the
  // sectors that the device cannot read fail then.
  direct_->NoteFailure(offset, length);
  const int directError = direct_->Read(offset, length, bytes);
  if (directError == 0) return ERROR_SUCCESS;
  // When the direct read cannot serve the run, the cached error and its partial bytes stand;
  // otherwise the buffer is zeroed, still with the cached error.
  return directError == EOPNOTSUPP ? error : failed(error);
}

std::uint32_t VolumeHandle::WriteAt(std::int64_t offset, std::int64_t length,
                                    const void* buffer) const {
  if (!ValidRange(offset, length)) return ERROR_INVALID_PARAMETER;
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  if (!writable_) return ERROR_ACCESS_DENIED;
  // What DirectReads holds ahead is dropped before the bytes on the device change.
  if (direct_) direct_->DropReadAhead();
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::int64_t done = 0;
  int idle = 0;
  while (done < length) {
    std::size_t want = static_cast<std::size_t>(
        std::min<std::int64_t>(length - done, static_cast<std::int64_t>(system_->Io().MaxTransfer())));
    ssize_t n = system_->Io().Pwrite(fd_, bytes + done, want, offset + done);
    if (n < 0 && errno == EINTR && ++idle < kMaxRetriesWithoutProgress) continue;
    if (n < 0) return WinErrorFromErrno(errno == EINTR ? ECANCELED : errno);
    // A write that moves no byte is reported as a full device (39).
    if (n == 0) return ERROR_HANDLE_DISK_FULL;
    if (static_cast<std::size_t>(n) > want) return ERROR_GEN_FAILURE;
    done += n;
    idle = 0;
  }
  // Runs even for length 0. idle was reset after the last chunk, so the flush gets its own 63
  // EINTR retries.
  while (system_->Io().Fdatasync(fd_) != 0) {
    if (errno != EINTR || ++idle >= kMaxRetriesWithoutProgress) return WinErrorFromErrno(errno);
  }
  return ERROR_SUCCESS;
}

}  // namespace plat
