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

#include "platform/reopen.h"

namespace plat {
namespace {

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
  DropReadAhead();
  nextSequential_ = -1;
}

void DirectReads::Detach() {
  if (directFd_ >= 0) ::close(directFd_);
  directFd_ = -1;
  fd_ = -1;
  openFailed_ = false;
  DropReadAhead();
}

bool DirectReads::InDamagedArea(std::int64_t offset, std::int64_t length) const {
  if (offset < 0 || length <= 0) return false;
  const std::int64_t first = offset / alignment_;
  return damaged_.Overlaps(first, (offset + length - 1) / alignment_ - first + 1);
}

bool DirectReads::Damaged() const { return failedBegin_ >= 0 || damaged_.End() > damaged_.Begin(); }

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
  const int fd = ReopenSameNode(fd_, O_RDONLY | O_DIRECT);
  if (fd < 0) return false;
  int sector = 0;
  if (::ioctl(fd, BLKSSZGET, &sector) != 0 || sector <= 0 || kPieceBytes % sector != 0) {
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

bool DirectReads::ReadAhead(std::int64_t offset, std::int64_t length) {
  const std::int64_t first = offset - offset % alignment_;
  std::int64_t end = first + kPieceBytes;
  if (deviceBytes_ > 0) end = std::min(end, deviceBytes_);
  const std::int64_t areaBegin = damaged_.Begin() * alignment_;
  if (damaged_.End() > damaged_.Begin() && areaBegin > first) end = std::min(end, areaBegin);
  if (first < failedEnd_) {
    // Halfway from here to the end of the run that holds an unreadable
    // sector.
    const std::int64_t from = std::max(first, failedBegin_);
    end = std::min(end, from + (failedEnd_ - from) / 2);
  }
  end -= end % alignment_;
  if (end <= offset + length) return false;
  DropReadAhead();
  for (int interruptions = 0;;) {
    const ssize_t got =
        ::pread(directFd_, bounce_.get(), static_cast<std::size_t>(end - first), first);
    if (got < 0 && errno == EINTR && ++interruptions < kMaxInterruptions) continue;
    if (got < 0) {
      if (IsMediumError(errno)) NoteFailure(first, end - first);
      return false;
    }
    const std::int64_t whole = got - got % alignment_;
    if (first + whole < offset + length) return false;  // the device ends before
    bufferedBegin_ = first;
    bufferedEnd_ = first + whole;
    return true;
  }
}

DamagedArea::Probe DirectReads::ProbeSector(std::int64_t offset) {
  DropReadAhead();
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
  // Right behind a failed read a damaged area likely goes on: no read-ahead
  // then, so that each unreadable sector costs one request.
  const bool sequential = offset == nextSequential_;
  nextSequential_ = -1;
  if (InDamagedArea(offset, length)) {
    // Known unreadable: not asked again.
    NoteFailure(offset, length);
    return EIO;
  }
  auto* out = static_cast<std::uint8_t*>(buffer);
  const bool buffered = offset >= bufferedBegin_ && offset + length <= bufferedEnd_;
  if (buffered || (sequential && ReadAhead(offset, length))) {
    std::memcpy(out, bounce_.get() + (offset - bufferedBegin_), static_cast<std::size_t>(length));
    nextSequential_ = offset + length;
    return 0;
  }
  DropReadAhead();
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
  nextSequential_ = offset + length;
  return 0;
}

}  // namespace plat
