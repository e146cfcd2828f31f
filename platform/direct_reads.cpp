#include "platform/direct_reads.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace plat {
namespace {

// Largest request handed to the device at once; also the bounce buffer.
constexpr std::int64_t kPieceBytes = std::int64_t{1} << 20;
// Alignment of the bounce buffer in memory (at least any sector size).
constexpr std::size_t kMemoryAlignment = 4096;
constexpr int kMaxInterruptions = 64;

}  // namespace

bool IsMediumError(int error) {
  switch (error) {
    case EINVAL:
    case EFAULT:
    case EBADF:
    case EINTR:
    case ENOMEM:
    case ECANCELED:
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM:
      return false;
    default:
      return true;
  }
}

void DirectReads::FreeAligned::operator()(std::uint8_t* p) const { std::free(p); }

DirectReads::~DirectReads() { Detach(); }

void DirectReads::Attach(int fd) {
  Detach();
  fd_ = fd;
  struct stat served;
  const std::uint64_t device =
      ::fstat(fd, &served) == 0 && S_ISBLK(served.st_mode) ? served.st_rdev : 0;
  if (device == 0 || device != servedDevice_) ForgetDamage();
  servedDevice_ = device;
}

void DirectReads::ForgetDamage() {
  failedBegin_ = failedEnd_ = -1;
  damaged_.Reset();
}

void DirectReads::Detach() {
  if (directFd_ >= 0) ::close(directFd_);
  directFd_ = -1;
  fd_ = -1;
  openFailed_ = false;
}

bool DirectReads::InDamagedArea(std::int64_t offset, std::int64_t length) const {
  if (offset < 0 || length <= 0) return false;
  const std::int64_t first = offset / alignment_;
  return damaged_.Overlaps(first, (offset + length - 1) / alignment_ - first + 1);
}

bool DirectReads::NearFailure(std::int64_t offset, std::int64_t length) const {
  if (InDamagedArea(offset, length)) return true;
  if (failedBegin_ < 0) return false;
  return offset < failedEnd_ + kSuspectBytes && offset + length > failedBegin_ - kSuspectBytes;
}

void DirectReads::NoteFailure(std::int64_t offset, std::int64_t length) {
  failedBegin_ = offset;
  failedEnd_ = offset + length;
}

bool DirectReads::OpenDirect() {
  if (directFd_ >= 0) return true;
  if (openFailed_ || fd_ < 0) return false;
  openFailed_ = true;  // until everything below has worked
  struct stat served;
  if (::fstat(fd_, &served) != 0 || !S_ISBLK(served.st_mode)) return false;
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  const int fd = ::open(self.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat opened;
  int sector = 0;
  if (::fstat(fd, &opened) != 0 || !S_ISBLK(opened.st_mode) || opened.st_rdev != served.st_rdev ||
      ::ioctl(fd, BLKSSZGET, &sector) != 0 || sector <= 0 || kPieceBytes % sector != 0) {
    ::close(fd);
    return false;
  }
  void* memory = nullptr;
  if (::posix_memalign(&memory, std::max<std::size_t>(kMemoryAlignment, sector), kPieceBytes) !=
      0) {
    ::close(fd);
    return false;
  }
  bounce_.reset(static_cast<std::uint8_t*>(memory));
  std::uint64_t bytes = 0;
  deviceBytes_ = ::ioctl(fd, BLKGETSIZE64, &bytes) == 0 ? static_cast<std::int64_t>(bytes) : 0;
  alignment_ = sector;
  directFd_ = fd;
  openFailed_ = false;
  return true;
}

DamagedArea::Probe DirectReads::ProbeSector(std::int64_t offset) {
  for (int interruptions = 0;; ++interruptions) {
    const ssize_t got =
        ::pread(directFd_, bounce_.get(), static_cast<std::size_t>(alignment_), offset);
    if (got == alignment_) return DamagedArea::Probe::kRead;
    if (got >= 0) return DamagedArea::Probe::kStop;  // past the device's end
    if (errno == EINTR && interruptions < kMaxInterruptions) continue;
    if (!IsMediumError(errno)) return DamagedArea::Probe::kStop;
    NoteFailure(offset, alignment_);
    return DamagedArea::Probe::kUnreadable;
  }
}

int DirectReads::Read(std::int64_t offset, std::int64_t length, void* buffer) {
  if (!OpenDirect()) return EOPNOTSUPP;
  if (InDamagedArea(offset, length)) {
    // Known unreadable: not asked again.
    NoteFailure(offset, length);
    return EIO;
  }
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::int64_t done = 0;
  int interruptions = 0;
  while (done < length) {
    // The piece: the device's sectors around the next bytes wanted.
    const std::int64_t at = offset + done;
    const std::int64_t first = at - at % alignment_;
    const std::int64_t want = std::min(length - done, kPieceBytes - (at - first));
    std::int64_t span = at - first + want;
    span += (alignment_ - span % alignment_) % alignment_;
    const ssize_t got = ::pread(directFd_, bounce_.get(), static_cast<std::size_t>(span), first);
    if (got < 0 && errno == EINTR && ++interruptions < kMaxInterruptions) continue;
    if (got < 0) {
      const int error = errno;
      NoteFailure(at, want);
      // A single sector that failed is known unreadable; a longer piece
      // says only that one of its sectors is.
      if (span == alignment_ && IsMediumError(error)) {
        damaged_.SectorFailed(
            first / alignment_, deviceBytes_ / alignment_,
            [this](std::int64_t sector) { return ProbeSector(sector * alignment_); });
      }
      return error;
    }
    if (got < at - first + want) return ENODATA;  // past the device's end
    std::memcpy(out + done, bounce_.get() + (at - first), static_cast<std::size_t>(want));
    done += want;
    interruptions = 0;
  }
  return 0;
}

}  // namespace plat
