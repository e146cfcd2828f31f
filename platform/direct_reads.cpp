#include "platform/direct_reads.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/memory.h"
#include "platform/reopen.h"

namespace plat {
namespace {

// Alignment of the bounce buffer in memory (at least any sector size).
constexpr std::size_t kMemoryAlignment = 4096;
constexpr int kMaxInterruptions = 64;
// The system call that counts the pages of a file's range in the page
// cache (Linux 6.5 on; C library headers before it lack its name).
#ifdef __NR_cachestat
constexpr long kCacheStat = __NR_cachestat;
#else
constexpr long kCacheStat = 451;  // the same on every architecture but alpha
#endif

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

DirectReads::DirectReads() : usableMemory_(UsableMemory()) { LimitHeldBytes(kMostHeldBytes); }

DirectReads::~DirectReads() { Detach(); }

std::int64_t DirectReads::HeldBytesFor(std::int64_t bytes, std::uint64_t usableBytes) {
  std::int64_t held = std::clamp(bytes, kLeastHeldBytes, kMostHeldBytes);
  if (usableBytes > 0)
    held = static_cast<std::int64_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(held), usableBytes / 16));
  return std::max(held, 2 * kPieceBytes);
}

void DirectReads::LimitHeldBytes(std::int64_t bytes) {
  const std::int64_t held = HeldBytesFor(bytes, usableMemory_);
  if (held == heldBytes_) return;
  heldBytes_ = held;
  // Half in whole pieces read past the page cache, the rest in failed small
  // pieces.
  const std::int64_t recent = std::max(kPieceBytes, held / 2 / kPieceBytes * kPieceBytes);
  recent_.SetBudget(recent);
  kept_.SetBudget(held - recent);
}

void DirectReads::Attach(int fd) {
  Detach();
  fd_ = fd;
  struct stat served;
  Node node;
  if (::fstat(fd, &served) == 0) {
    if (S_ISBLK(served.st_mode)) node = {S_IFBLK, served.st_rdev, 0};
    if (S_ISREG(served.st_mode)) node = {S_IFREG, served.st_dev, served.st_ino};
  }
  if (node.kind == 0 || !(node == served_)) ForgetDamage();
  served_ = node;
}

void DirectReads::ForgetDamage() {
  failedBegin_ = failedEnd_ = -1;
  deliveredEnd_ = -1;
  rescueFailedBegin_ = rescueFailedEnd_ = -1;
  rescuedBegin_ = rescuedEnd_ = -1;
  badSectors_.clear();
  failedProbes_.clear();
  kept_.Clear();
  loneBad_ = -1;
  damaged_.Reset();
  DropReadAhead();
  nextSequential_ = -1;
  dataEnd_ = -1;
}

void DirectReads::DropReadAhead() {
  DropBuffered();
  aheadTo_ = -1;
  recent_.Clear();
}

void DirectReads::Detach() {
  if (directFd_ >= 0) ::close(directFd_);
  if (cachedFd_ >= 0) ::close(cachedFd_);
  directFd_ = -1;
  cachedFd_ = -1;
  fd_ = -1;
  openFailed_ = false;
  // The bytes read ahead stay for the same device attached again (a source
  // that reopens its node at every failed run of a scan); another device
  // drops them with its damage (Attach).
}

bool DirectReads::InDamagedArea(std::int64_t offset, std::int64_t length) const {
  if (offset < 0 || length <= 0) return false;
  const std::int64_t first = offset / alignment_;
  return damaged_.Overlaps(first, (offset + length - 1) / alignment_ - first + 1);
}

bool DirectReads::TouchesBadSector(std::int64_t offset, std::int64_t length) const {
  if (offset < 0 || length <= 0) return false;
  const std::int64_t first = offset / alignment_;
  const std::int64_t last = (offset + length - 1) / alignment_;
  const auto next = badSectors_.lower_bound(first);
  if (next != badSectors_.end() && *next <= last) return true;
  // A kept piece remembers its bad sectors after the set has let them go.
  const PieceMemory::Held& kept = kept_.Pieces();
  if (const auto* piece = kept_.At(offset)) {
    const auto& bad = piece->second.badSectors;
    const auto at = std::lower_bound(bad.begin(), bad.end(), first);
    if (at != bad.end() && *at <= last) return true;
  }
  for (auto it = kept.upper_bound(offset); it != kept.end() && it->first <= offset + length - 1;
       ++it) {
    const auto& bad = it->second.badSectors;
    if (!bad.empty() && bad.front() <= last) return true;
  }
  return false;
}

const PieceMemory::Held::value_type* DirectReads::HeldAt(std::int64_t offset) const {
  const auto* kept = kept_.At(offset);
  return kept != nullptr ? kept : recent_.At(offset);
}

void DirectReads::Keep(std::int64_t from, std::int64_t to) {
  // Isolation stops at a damaged area measured meanwhile: its sectors were
  // not read.
  if (damaged_.End() - damaged_.Begin() >= DamagedArea::kIsolatedSectors &&
      InDamagedArea(from, to - from))
    return;
  std::vector<std::int64_t> bad;
  for (auto it = badSectors_.lower_bound(from / alignment_);
       it != badSectors_.end() && *it < (to + alignment_ - 1) / alignment_; ++it)
    bad.push_back(*it);
  // Pieces are read once each: a piece overlapping one held is not kept.
  (void)kept_.Keep(from, to, bounce_.get() + (from - bufferedBegin_), std::move(bad));
}

void DirectReads::Remember(std::int64_t from, std::int64_t to) {
  // Small pieces at a time: one that holds a bad sector stays out (a later
  // read of it fails or is read around it), the rest is held in stretches.
  std::int64_t stretch = -1;
  auto hold = [&](std::int64_t end) {
    if (stretch >= 0)
      (void)recent_.Keep(stretch, end, bounce_.get() + (stretch - bufferedBegin_), {});
    stretch = -1;
  };
  for (std::int64_t at = from; at < to;) {
    if (const auto* held = HeldAt(at)) {
      hold(at);
      at = std::min(held->second.end, to);
      continue;
    }
    std::int64_t next = std::min((at / kSmallPieceBytes + 1) * kSmallPieceBytes, to);
    next = recent_.NextStart(at, kept_.NextStart(at, next));
    if (TouchesBadSector(at, next - at) || InDamagedArea(at, next - at)) {
      hold(at);
    } else if (stretch < 0) {
      stretch = at;
    }
    at = next;
  }
  hold(to);
}

bool DirectReads::FailedLately() const {
  return lastFailure_ != std::chrono::steady_clock::time_point{} &&
         std::chrono::steady_clock::now() - lastFailure_ < kAskAfterFailure;
}

bool DirectReads::Damaged() const { return failedBegin_ >= 0 || damaged_.End() > damaged_.Begin(); }

void DirectReads::NoteFailure(std::int64_t offset, std::int64_t length) {
  failedBegin_ = offset;
  failedEnd_ = offset + length;
}

void DirectReads::NoteDelivered(std::int64_t offset, std::int64_t length) {
  if (offset >= 0 && length > 0) deliveredEnd_ = offset + length;
}

bool DirectReads::OpenDescriptors() {
  if (directFd_ >= 0) return true;
  if (openFailed_ || fd_ < 0) return false;
  openFailed_ = true;  // until everything below has worked
  struct stat served;
  if (::fstat(fd_, &served) != 0 || (!S_ISBLK(served.st_mode) && !S_ISREG(served.st_mode)))
    return false;
  file_ = S_ISREG(served.st_mode);
  int fd = -1;
  int sector = 0;
  if (file_) {
    if (!OpenFileDescriptor(&fd, &sector)) return false;
  } else {
    fd = ReopenSameNode(fd_, O_RDONLY | O_DIRECT);
    if (fd >= 0 && ::ioctl(fd, BLKSSZGET, &sector) != 0) sector = 0;
  }
  if (fd < 0) return false;
  if (sector <= 0 || kPieceBytes % sector != 0) {
    ::close(fd);
    return false;
  }
  void* memory = nullptr;
  // The buffers of the same device opened before are kept with what they
  // hold (Detach).
  if (!bounce_ || !probe_ || sector != alignment_) {
    DropBuffered();
    if (::posix_memalign(&memory, std::max<std::size_t>(kMemoryAlignment, sector), kPieceBytes) !=
        0) {
      ::close(fd);
      return false;
    }
    bounce_.reset(static_cast<std::uint8_t*>(memory));
    if (::posix_memalign(&memory, std::max<std::size_t>(kMemoryAlignment, sector), sector) != 0) {
      ::close(fd);
      return false;
    }
    probe_.reset(static_cast<std::uint8_t*>(memory));
  }
  std::uint64_t bytes = 0;
  if (file_) {
    deviceBytes_ = served.st_size;
    if (dataEnd_ >= 0) deviceBytes_ = std::min(deviceBytes_, dataEnd_);
  } else {
    deviceBytes_ = ::ioctl(fd, BLKGETSIZE64, &bytes) == 0 ? static_cast<std::int64_t>(bytes) : 0;
  }
  alignment_ = sector;
  damaged_.SetSectorBytes(alignment_);
  directFd_ = fd;
  openFailed_ = false;
  // The cached descriptor reads exactly the pages asked for (see the top).
  cachedFd_ = ReopenSameNode(fd_, O_RDONLY);
  if (cachedFd_ >= 0 && ::posix_fadvise(cachedFd_, 0, 0, POSIX_FADV_RANDOM) != 0) {
    ::close(cachedFd_);
    cachedFd_ = -1;
  }
  pagesKept_ = file_ ? PagesKept::kUnknown : PagesKept::kYes;
  // A device node's count is of the node's own pages (none), not the
  // device's: a device's pages are asked for ahead whether held or not.
  askHeld_ = file_;
  return true;
}

bool DirectReads::OpenFileDescriptor(int* fd, int* sector) {
  plainDirect_ = false;
  *sector = 512;
  *fd = ReopenSameNode(fd_, O_RDONLY | O_DIRECT);
#ifdef STATX_DIOALIGN
  // The file system's unit of direct reads, where it says.
  struct statx about {};
  if (*fd >= 0 && ::statx(*fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &about) == 0 &&
      (about.stx_mask & STATX_DIOALIGN) != 0) {
    if (about.stx_dio_offset_align == 0) {
      // No direct reads of this file.
      ::close(*fd);
      *fd = -1;
    } else {
      *sector = std::max<int>(*sector, static_cast<int>(about.stx_dio_offset_align));
    }
  }
#endif
  if (*fd >= 0) return true;
  // A plain descriptor without read-ahead reads exactly the pages asked.
  *fd = ReopenSameNode(fd_, O_RDONLY);
  if (*fd < 0) return false;
  (void)::posix_fadvise(*fd, 0, 0, POSIX_FADV_RANDOM);
  plainDirect_ = true;
  return true;
}

ssize_t DirectReads::DirectPread(void* into, std::int64_t bytes, std::int64_t offset) {
  const ssize_t got = ::pread(directFd_, into, static_cast<std::size_t>(bytes), offset);
  if (got >= 0 || errno != EINVAL || !file_ || plainDirect_) return got;
  // The file system wants larger units than it said (or said nothing): the
  // file is read through a plain descriptor from now on.
  const int plain = ReopenSameNode(fd_, O_RDONLY);
  if (plain < 0) {
    errno = EINVAL;
    return -1;
  }
  (void)::posix_fadvise(plain, 0, 0, POSIX_FADV_RANDOM);
  ::close(directFd_);
  directFd_ = plain;
  plainDirect_ = true;
  return ::pread(directFd_, into, static_cast<std::size_t>(bytes), offset);
}

void DirectReads::LearnWhetherPagesAreKept(std::int64_t from, std::int64_t to) {
  if (to <= from) return;
  // The page cache's page of the piece's first byte, just read: resident
  // where the file system keeps what it reads. A file system that cannot
  // map the file (one that reads every request from its server) keeps
  // nothing either.
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0) return;
  const std::int64_t start = from / page * page;
  void* map = ::mmap(nullptr, static_cast<std::size_t>(page), PROT_READ, MAP_SHARED, cachedFd_,
                     static_cast<off_t>(start));
  if (map == MAP_FAILED) {
    pagesKept_ = PagesKept::kNo;
    return;
  }
  unsigned char resident = 0;
  const bool kept =
      ::mincore(map, static_cast<std::size_t>(page), &resident) == 0 && (resident & 1) != 0;
  ::munmap(map, static_cast<std::size_t>(page));
  pagesKept_ = kept ? PagesKept::kYes : PagesKept::kNo;
}

std::int64_t DirectReads::FromPageCache(std::int64_t from, std::int64_t to) {
  // Through the cache the kernel answers from its pages anyway; a file
  // system that keeps no pages has none to give.
  if (ThroughCache() || cachedFd_ < 0 || pagesKept_ != PagesKept::kYes) return 0;
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0 || from % alignment_ != 0) return 0;
  const std::int64_t start = from / page * page;
  const std::int64_t pages = (to - start + page - 1) / page;
  void* map = ::mmap(nullptr, static_cast<std::size_t>(pages * page), PROT_READ, MAP_SHARED,
                     cachedFd_, static_cast<off_t>(start));
  if (map == MAP_FAILED) return 0;
  std::vector<unsigned char> resident(static_cast<std::size_t>(pages));
  std::int64_t held = 0;  // pages resident from start on, in a row
  if (::mincore(map, static_cast<std::size_t>(pages * page), resident.data()) == 0)
    while (held < pages && (resident[static_cast<std::size_t>(held)] & 1) != 0) ++held;
  ::munmap(map, static_cast<std::size_t>(pages * page));
  // Whole sectors of the resident pages: the kernel copies them without
  // asking the device (a page let go meanwhile is read, as any cached
  // read is).
  std::int64_t end = std::min(to, start + held * page);
  end -= (end - from) % alignment_;
  if (end <= from) return 0;
  std::uint8_t* into = bounce_.get() + (from - bufferedBegin_);
  std::int64_t done = 0;
  for (int interruptions = 0; done < end - from;) {
    const ssize_t got = ::pread(cachedFd_, into + done, static_cast<std::size_t>(end - from - done),
                                from + done);
    if (got < 0 && errno == EINTR && ++interruptions < kMaxInterruptions) continue;
    if (got <= 0) break;
    done += got;
  }
  return done - done % alignment_;
}

int DirectReads::Request(std::int64_t from, std::int64_t to, std::int64_t* read) {
  return Transfer(bounce_.get() + (from - bufferedBegin_), from, to, ThroughCache(), read);
}

int DirectReads::Transfer(std::uint8_t* into, std::int64_t from, std::int64_t to, bool cached,
                          std::int64_t* read) {
  std::int64_t done = 0;
  if (read != nullptr) *read = 0;
  if (!MayRequest(from)) return ECANCELED;
  int error = 0;
  for (int interruptions = 0; done < to - from;) {
    const ssize_t got = cached ? ::pread(cachedFd_, into + done,
                                         static_cast<std::size_t>(to - from - done), from + done)
                               : DirectPread(into + done, to - from - done, from + done);
    if (got < 0 && errno == EINTR && ++interruptions < kMaxInterruptions) continue;
    if (got < 0) {
      error = errno;
      break;
    }
    done += got;
    if (done == to - from) break;
    // A read of a file that stops short may have met the end of its data
    // before the size it was opened with: the file was cut since, or its
    // file system claims more than it holds. That end is the file's end.
    // A direct read stops short only there. A cached read whose stop the
    // file's size does not explain is asked once more from there: at the
    // data's end it answers nothing, at a page that cannot be read it fails
    // (the device is asked for that page again: one request more at a
    // file's first failure).
    if (file_ && from + done < deviceBytes_ && !DataEndsAt(from + done, got == 0 || !cached))
      continue;
    // A file ends inside its last sector: the rest of it reads as zeros.
    // A read on past that sector asks for what the file does not have.
    if (file_ && from + done >= deviceBytes_) {
      if (to > SectorEnd()) {
        error = ENODATA;
        break;
      }
      std::memset(into + done, 0, static_cast<std::size_t>(to - from - done));
      done = to - from;
      break;
    }
    // A direct read stops short only at the device's end. A cached one
    // stops at a page the kernel could not read, having copied the pages
    // before it; asking again would ask the device for that page again.
    if (got == 0 || !cached) {
      error = ENODATA;
      break;
    }
    if (deviceBytes_ > 0 && from + done < deviceBytes_) {
      error = EIO;
      break;
    }
  }
  // What a request delivered; a page the kernel could not read ends it.
  if (done > 0) NoteDelivered(from, std::min(done, deviceBytes_ > 0 ? deviceBytes_ - from : done));
  if (read != nullptr) *read = done;
  if (error != 0 && IsMediumError(error) && error != ENODATA) RequestFailed();
  return error;
}

bool DirectReads::DataEndsAt(std::int64_t at, bool nothing) {
  // The size may lag behind the bytes read (a file system that learns its
  // file's end from the reads): the end is where the read stopped.
  struct stat served {};
  const bool cut = ::fstat(fd_, &served) == 0 && served.st_size <= at;
  if (!cut && !nothing) return false;
  deviceBytes_ = dataEnd_ = at;
  return true;
}

void DirectReads::SectorFailed(std::int64_t offset) {
  NoteFailure(offset, alignment_);
  std::memset(bounce_.get() + (offset - bufferedBegin_), 0, static_cast<std::size_t>(alignment_));
  if (badSectors_.size() >= kRememberedSectors) badSectors_.erase(badSectors_.begin());
  badSectors_.insert(offset / alignment_);
  damaged_.SectorFailed(offset / alignment_, SectorEnd() / alignment_,
                        [this](std::int64_t sector) { return ProbeSector(sector * alignment_); });
}

bool DirectReads::InMeasuredArea(std::int64_t offset) const {
  return offset >= 0 && damaged_.Measured(offset / alignment_);
}

int DirectReads::ReadSectors(std::int64_t from, std::int64_t to) {
  bool lastFailed = false;
  for (std::int64_t at = from; at < to;) {
    if (InMeasuredArea(at)) return StopAt(at);  // measured meanwhile: Fill ends there
    if (TouchesBadSector(at, alignment_) || InDamagedArea(at, alignment_)) {
      // Found before: not asked again.
      std::memset(bounce_.get() + (at - bufferedBegin_), 0, static_cast<std::size_t>(alignment_));
      lastFailed = true;
      at += alignment_;
      continue;
    }
    const int error = Request(at, at + alignment_);
    if (error != 0 && (error == ENODATA || !IsMediumError(error))) return error;
    if (error != 0) {
      SectorFailed(at);
      lastFailed = true;
      at += alignment_;
      continue;
    }
    at += alignment_;
    if (!lastFailed) continue;
    // The bad sectors behind it were no damaged area: more are likely near,
    // and the rest of the piece most likely reads as one.
    if (damaged_.End() - damaged_.Begin() < DamagedArea::kIsolatedSectors)
      loneBad_ = at - 2 * alignment_;
    lastFailed = false;
    if (at >= to || TouchesBadSector(at, to - at)) continue;
    const int rest = Request(at, to);
    if (rest == 0) return 0;
    if (rest == ENODATA || !IsMediumError(rest)) return rest;
  }
  return 0;
}

int DirectReads::ReadAround(std::int64_t from, std::int64_t to, std::int64_t piece) {
  for (std::int64_t at = from; at < to;) {
    if (InMeasuredArea(at)) return StopAt(at);
    if (TouchesBadSector(at, alignment_) || InDamagedArea(at, alignment_)) {
      std::memset(bounce_.get() + (at - bufferedBegin_), 0, static_cast<std::size_t>(alignment_));
      at += alignment_;
      continue;
    }
    // The readable stretch up to the next bad sector found before: one read.
    std::int64_t end = at + alignment_;
    while (end < to && !TouchesBadSector(end, alignment_) && !InDamagedArea(end, alignment_))
      end += alignment_;
    const int error = ReadPieces(at, end, piece);
    if (error != 0 || stopAt_ >= 0) return error;
    at = end;
  }
  return 0;
}

int DirectReads::ReadPieces(std::int64_t from, std::int64_t to, std::int64_t piece) {
  for (std::int64_t at = from; at < to;) {
    if (InMeasuredArea(at)) return StopAt(at);
    // Small pieces lie on multiples of their size, so that a failed one is
    // the same piece whichever read met it (and is kept as one).
    const bool aligned = piece == kSmallPieceBytes || piece == kPageBytes;
    const std::int64_t end = std::min(aligned ? (at / piece + 1) * piece : at + piece, to);
    // A piece that holds a bad sector found before is read around it:
    // asking for it whole would fail again.
    if (end - at > alignment_ && TouchesBadSector(at, end - at)) {
      const int error = ReadAround(at, end, piece);
      if (error != 0 || stopAt_ >= 0) return error;
      at = end;
      continue;
    }
    // A sector of its own is read by ReadSectors below, past the cache.
    const bool cached = ThroughCache();
    const bool known = end - at == alignment_ && !cached;
    std::int64_t read = 0;
    const int error = known ? EIO : Request(at, end, &read);
    if (error != 0 && (error == ENODATA || !IsMediumError(error))) return error;
    if (error != 0) {
      std::int64_t isolateFrom = at;
      if (cached) {
        // The first failed read of the device: it is read past the page
        // cache from now on, near here as around a lone bad sector. The
        // pages before the one that failed have arrived.
        NoteFailure(at + read, end - at - read);
        scattered_ = true;
        isolateFrom = std::max(at, (at + read) / kSmallPieceBytes * kSmallPieceBytes);
      }
      // On a device that has shown a lone bad sector a failed small piece
      // holds one most likely and is read sector by sector; otherwise it may
      // hold the start of a damaged area, whose readable head is read in
      // pieces of a page.
      const std::int64_t smaller = end - isolateFrom > kSmallPieceBytes ? kSmallPieceBytes
                                   : !scattered_ && end - isolateFrom > kPageBytes
                                       ? kPageBytes
                                       : 0;
      const int result =
          smaller > 0 ? ReadPieces(isolateFrom, end, smaller) : ReadSectors(isolateFrom, end);
      // A piece whose isolation stopped at an area holds bytes not read.
      if (result != 0 || stopAt_ >= 0) return result;
      // A failed small piece, isolated: its readable sectors are kept.
      if (end - at <= kSmallPieceBytes && piece > kPageBytes) Keep(at, end);
    }
    at = end;
  }
  return 0;
}

int DirectReads::Fill(std::int64_t first, std::int64_t end) {
  bufferedBegin_ = first;
  bufferedEnd_ = first;
  stopAt_ = -1;
  // On a device that has shown a lone bad sector, and over a run that just
  // failed (through the page cache), pieces are small from the start.
  scattered_ = loneBad_ >= 0 || (first < failedEnd_ && end > failedBegin_);
  int error = 0;
  for (std::int64_t at = first; at < end && error == 0;) {
    if (InMeasuredArea(at)) {
      StopAt(at);
      break;
    }
    // Pieces held come from memory, the rest from the device.
    if (const auto* held = HeldAt(at)) {
      const std::int64_t to = std::min(held->second.end, end);
      std::memcpy(bounce_.get() + (at - first), held->second.bytes + (at - held->first),
                  static_cast<std::size_t>(to - at));
      at = to;
      continue;
    }
    const std::int64_t to = recent_.NextStart(at, kept_.NextStart(at, end));
    // What the page cache still holds of what was read through it before
    // the device failed is taken from there: a dying drive would fail it.
    if (const std::int64_t cached = FromPageCache(at, to); cached > 0) {
      at += cached;
      continue;
    }
    error = ReadPieces(at, to, scattered_ ? kSmallPieceBytes : to - at);
    if (stopAt_ >= 0) break;
    at = to;
    // A damaged area measured meanwhile ends the piece (below).
    if (damaged_.End() - damaged_.Begin() >= DamagedArea::kIsolatedSectors &&
        damaged_.Begin() * alignment_ < to && damaged_.End() * alignment_ > first)
      break;
  }
  if (error != 0) {
    DropBuffered();
    return error;
  }
  // The bounce buffer holds exactly the bytes filled: up to where a
  // measured area stopped the reads, whatever area the last failed sectors
  // began since (the bytes behind that point are another piece's).
  bufferedEnd_ = stopAt_ >= 0 ? std::max(first, std::min(end, stopAt_)) : end;
  if (damaged_.End() - damaged_.Begin() >= DamagedArea::kIsolatedSectors) {
    const std::int64_t areaBegin = damaged_.Begin() * alignment_;
    if (areaBegin < bufferedEnd_ && damaged_.End() * alignment_ > first)
      bufferedEnd_ = std::max(first, areaBegin);
  }
  // The page cache holds what it read, where the file system keeps it; what
  // was read past it, or where nothing is kept, memory does.
  if (ThroughCache() && pagesKept_ == PagesKept::kUnknown)
    LearnWhetherPagesAreKept(first, bufferedEnd_);
  if (!ThroughCache() || pagesKept_ == PagesKept::kNo) Remember(first, bufferedEnd_);
  return 0;
}

void DirectReads::Prefetch(std::int64_t from, std::int64_t to) {
  // A file system that keeps nothing would read the piece twice.
  if (!ThroughCache() || pagesKept_ != PagesKept::kYes) return;
  if (deviceBytes_ > 0) to = std::min(to, deviceBytes_);
  if (to > from) (void)::posix_fadvise(cachedFd_, from, to - from, POSIX_FADV_WILLNEED);
  aheadTo_ = to;
}

void DirectReads::KeepAhead(std::int64_t end) {
  // About a piece ahead of the reader, asked for half a piece at a time:
  // small reads cost no request of their own, and the pages asked for
  // before are not asked again.
  const std::int64_t from = aheadTo_ >= end && aheadTo_ - end <= kPieceBytes ? aheadTo_ : end;
  std::int64_t to = end + kPieceBytes;
  if (deviceBytes_ > 0) to = std::min(to, deviceBytes_);
  if (to - from < kPieceBytes / 2) return;
  // Pages the cache holds already (a file read before) are not asked for
  // again: asking walks every one of them. Told by the last one.
  if (Held(to - 1)) {
    aheadTo_ = to;
    return;
  }
  Prefetch(from, to);
}

bool DirectReads::Held(std::int64_t offset) {
  if (!askHeld_) return false;
  // The page cache's count of the page's presence, which reads nothing: a
  // read that does not wait would still ask a device for a page it does
  // not hold, and a failing one would fail once more.
  struct {
    std::uint64_t offset;
    std::uint64_t length;
  } range{static_cast<std::uint64_t>(offset), 1};
  struct {
    std::uint64_t cached, dirty, writeback, evicted, recentlyEvicted;
  } counts{};
  if (::syscall(kCacheStat, cachedFd_, &range, &counts, 0) != 0) {
    askHeld_ = false;  // an older kernel: the reader's pages are asked for ahead
    return false;
  }
  return counts.cached > 0;
}

bool DirectReads::Straight(std::int64_t at, std::int64_t end, bool sequential) const {
  return file_ && ThroughCache() && pagesKept_ == PagesKept::kYes && deviceBytes_ > 0 &&
         end <= SectorEnd() && (!sequential || end - at >= kSmallPieceBytes);
}

DamagedArea::Probe DirectReads::ProbeSector(std::int64_t offset) {
  if (!MayRequest(offset)) return DamagedArea::Probe::kStop;
  for (int interruptions = 0;; ++interruptions) {
    const ssize_t got = DirectPread(probe_.get(), alignment_, offset);
    // A file's last sector may be short.
    if (got == alignment_ || (file_ && got > 0 && offset + got >= deviceBytes_)) {
      NoteDelivered(offset, got);
      return DamagedArea::Probe::kRead;
    }
    if (got >= 0) return DamagedArea::Probe::kStop;  // past the device's end
    if (errno == EINTR && interruptions < kMaxInterruptions) continue;
    if (!IsMediumError(errno)) return DamagedArea::Probe::kStop;
    RequestFailed();
    NoteFailure(offset, alignment_);
    if (failedProbes_.size() >= kRememberedSectors) failedProbes_.erase(failedProbes_.begin());
    failedProbes_.insert(offset / alignment_);
    return DamagedArea::Probe::kUnreadable;
  }
}

int DirectReads::RescueRead(std::int64_t offset, std::int64_t length, void* buffer) {
  steppedOver_ = false;
  if (!OpenDescriptors()) return EOPNOTSUPP;
  if (offset < 0 || length <= 0 || length > kPieceBytes) return EINVAL;
  // The sectors that hold the range: a caller's block may be smaller than
  // the unit of a file's direct reads, or end the file short of one.
  const std::int64_t from = offset - offset % alignment_;
  std::int64_t to = offset + length;
  to += (alignment_ - to % alignment_) % alignment_;
  if (to - from > kPieceBytes) return EINVAL;
  // Past the end of a file's data that a read met: nothing to ask for.
  if (dataEnd_ >= 0 && to > SectorEnd()) return ENODATA;
  auto* out = static_cast<std::uint8_t*>(buffer);
  // The rest of a sector asked for just before (the caller's next block in
  // it) costs no second request.
  if (from >= rescueFailedBegin_ && to <= rescueFailedEnd_) return EIO;
  const std::int64_t first = from / alignment_;
  const auto probe = failedProbes_.lower_bound(first);
  if (TouchesBadSector(from, to - from) ||
      (probe != failedProbes_.end() && *probe < to / alignment_))
    return EIO;
  if (from >= rescuedBegin_ && to <= rescuedEnd_ && bufferedBegin_ == rescuedBegin_ &&
      bufferedEnd_ == rescuedEnd_) {
    std::memcpy(out, bounce_.get() + (offset - bufferedBegin_), static_cast<std::size_t>(length));
    return 0;
  }
  if (!MayRequest(from)) return ECANCELED;
  // The bounce buffer's piece is given up: the request lands at its start.
  DropBuffered();
  nextSequential_ = -1;
  std::int64_t done = 0;
  for (int interruptions = 0; done < to - from;) {
    const ssize_t got = ::pread(directFd_, bounce_.get() + done,
                                static_cast<std::size_t>(to - from - done), from + done);
    if (got < 0 && errno == EINTR && ++interruptions < kMaxInterruptions) continue;
    if (got < 0) {
      const int error = errno;
      if (IsMediumError(error)) RequestFailed();
      // Only a request of one unit tells which unit failed: the caller's
      // smaller blocks in it fail without asking again. A longer request
      // that failed is split by its caller, and each unit of it is asked.
      if (to - from == alignment_) {
        rescueFailedBegin_ = from;
        rescueFailedEnd_ = to;
      }
      return error;
    }
    if (got == 0) {
      if (file_ && from + done < deviceBytes_) DataEndsAt(from + done, true);
      // A file's last sector may be short: past its end, zeros.
      if (!file_ || from + done < deviceBytes_ || offset + length > SectorEnd()) return ENODATA;
      std::memset(bounce_.get() + done, 0, static_cast<std::size_t>(to - from - done));
      break;
    }
    done += got;
  }
  NoteDelivered(from, done);
  // Held as the buffered piece: the sector's other blocks come from it.
  bufferedBegin_ = rescuedBegin_ = from;
  bufferedEnd_ = rescuedEnd_ = to;
  std::memcpy(out, bounce_.get() + (offset - from), static_cast<std::size_t>(length));
  return 0;
}

std::int64_t DirectReads::Resident(std::int64_t offset, std::int64_t length) const {
  const long page = ::sysconf(_SC_PAGESIZE);
  if (fd_ < 0 || page <= 0 || offset < 0 || length <= 0) return 0;
  const std::int64_t start = offset / page * page;
  const std::int64_t pages = (offset + length - start + page - 1) / page;
  void* map = ::mmap(nullptr, static_cast<std::size_t>(pages * page), PROT_READ, MAP_SHARED, fd_,
                     static_cast<off_t>(start));
  if (map == MAP_FAILED) return 0;
  std::vector<unsigned char> resident(static_cast<std::size_t>(pages));
  std::int64_t held = 0;
  if (::mincore(map, static_cast<std::size_t>(pages * page), resident.data()) == 0)
    while (held < pages && (resident[static_cast<std::size_t>(held)] & 1) != 0) ++held;
  ::munmap(map, static_cast<std::size_t>(pages * page));
  return std::max<std::int64_t>(0, std::min(offset + length, start + held * page) - offset);
}

std::int64_t DirectReads::CopyHeld(std::int64_t offset, std::int64_t length, std::uint8_t* out) {
  std::int64_t done = 0;
  while (done < length) {
    const std::int64_t at = offset + done;
    const PieceMemory::Held::value_type* held = nullptr;
    const bool buffered = at >= bufferedBegin_ && at < bufferedEnd_;
    std::int64_t n = buffered                       ? std::min(length - done, bufferedEnd_ - at)
                     : (held = HeldAt(at)) != nullptr ? std::min(length - done, held->second.end - at)
                                                      : Resident(at, length - done);
    // A piece holds its bad sectors as zeros: only what lies before the
    // first of them is the device's.
    if (n > 0 && TouchesBadSector(at, n)) {
      std::int64_t clean = 0;
      for (std::int64_t step; clean < n; clean += step) {
        step = std::min(alignment_ - (at + clean) % alignment_, n - clean);
        if (TouchesBadSector(at + clean, step)) break;
      }
      n = clean;
    }
    if (n <= 0) break;
    if (buffered) {
      std::memcpy(out + done, bounce_.get() + (at - bufferedBegin_), static_cast<std::size_t>(n));
    } else if (held != nullptr) {
      std::memcpy(out + done, held->second.bytes + (at - held->first), static_cast<std::size_t>(n));
    } else {
      // Through the descriptor that advises random access where it is open:
      // a page let go in between is read alone, with no read-ahead.
      const ssize_t got =
          ::pread(cachedFd_ >= 0 ? cachedFd_ : fd_, out + done, static_cast<std::size_t>(n), at);
      if (got <= 0) break;
      n = got;
    }
    done += n;
  }
  return done;
}

int DirectReads::ReadHeld(std::int64_t offset, std::int64_t length, void* buffer) {
  steppedOver_ = false;
  if (TouchesBadSector(offset, length)) return EIO;
  const std::int64_t held = CopyHeld(offset, length, static_cast<std::uint8_t*>(buffer));
  if (held >= length) return 0;
  return InDamagedArea(offset + held, length - held) ? EIO : EAGAIN;
}

int DirectReads::Read(std::int64_t offset, std::int64_t length, void* buffer) {
  steppedOver_ = false;
  if (!OpenDescriptors()) return EOPNOTSUPP;
  const bool sequential = offset == nextSequential_;
  nextSequential_ = -1;
  auto* out = static_cast<std::uint8_t*>(buffer);
  for (std::int64_t done = 0; done < length;) {
    const std::int64_t at = offset + done;
    if (InDamagedArea(at, length - done) || TouchesBadSector(at, length - done)) {
      // What the device delivered before and is still held comes from
      // there, also inside an area measured as damaged since: its sectors
      // were read, not stepped over.
      if (const std::int64_t held = CopyHeld(at, length - done, out + done); held > 0) {
        done += held;
        continue;
      }
      // Known unreadable: not asked again.
      NoteFailure(offset, length);
      steppedOver_ = done == 0 && InDamagedArea(offset, length) && !TouchesBadSector(offset, length);
      return EIO;
    }
    if ((at < bufferedBegin_ || at >= bufferedEnd_) && Straight(at, offset + length, sequential)) {
      // Healthy, and its page cache keeps what it reads: the page cache
      // copies the bytes straight into the caller's memory (see the top).
      std::int64_t arrived = 0;
      const int error = Transfer(out + done, at, offset + length, true, &arrived);
      done += arrived;
      if (error == 0) {
        if (sequential) KeepAhead(offset + length);
        continue;
      }
      if (error == ENODATA || !IsMediumError(error)) return error;
      // The first failed read of the device: the rest is read past the page
      // cache from here on, and isolated (Fill).
      NoteFailure(offset + done, length - done);
      continue;
    }
    if (at < bufferedBegin_ || at >= bufferedEnd_) {
      // The piece: from the sector of the next byte wanted to the end of
      // the read, or on for a sequential reader, never into the damaged
      // area nor past the device's end.
      const std::int64_t first = at - at % alignment_;
      std::int64_t end = sequential ? first + kPieceBytes
                                    : std::min(first + kPieceBytes, offset + length);
      if (deviceBytes_ > 0) end = std::min(end, SectorEnd());
      const std::int64_t areaBegin = damaged_.NextBegin(first / alignment_);
      if (areaBegin >= 0) end = std::min(end, areaBegin * alignment_);
      end += (alignment_ - end % alignment_) % alignment_;
      if (end <= first || (deviceBytes_ > 0 && end > SectorEnd())) return ENODATA;
      int error = Fill(first, end);
      // The piece read ahead met the end of the file's data (DataEndsAt):
      // its part before that end is asked for again, so that a read inside
      // the data does not fail for what lay ahead of it.
      if (error == ENODATA && file_ && end > SectorEnd() && SectorEnd() > at) {
        end = SectorEnd();
        error = Fill(first, end);
      }
      if (error != 0) {
        if (IsMediumError(error) && error != ENODATA) NoteFailure(at, length - done);
        return error;
      }
      if (sequential) KeepAhead(end);
      if (bufferedEnd_ <= at) continue;  // the piece ran into the damaged area
      if (TouchesBadSector(at, std::min(length - done, bufferedEnd_ - at))) continue;
    }
    const std::int64_t n = std::min(length - done, bufferedEnd_ - at);
    std::memcpy(out + done, bounce_.get() + (at - bufferedBegin_), static_cast<std::size_t>(n));
    done += n;
  }
  nextSequential_ = offset + length;
  return 0;
}

}  // namespace plat
