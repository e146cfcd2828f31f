#include "core/held_blocks.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <fstream>

namespace ZV {

namespace {

// The whole of length bytes written at offset (or read from it): a short
// transfer or an interrupted call goes on where it stopped.
bool WriteWhole(int fd, const std::uint8_t* bytes, std::int64_t length, off_t offset) {
  while (length > 0) {
    const ssize_t done = ::pwrite(fd, bytes, static_cast<std::size_t>(length), offset);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      if (done == 0) errno = ENOSPC;  // a write that takes nothing: no room
      return false;
    }
    bytes += done;
    length -= done;
    offset += done;
  }
  return true;
}

// Up to length bytes read from offset: fewer where the file ends before
// them (a page of its last place is written only as far as its blocks were
// kept); -1 when a read fails.
std::int64_t ReadUpTo(int fd, std::uint8_t* bytes, std::int64_t length, off_t offset) {
  std::int64_t read = 0;
  while (read < length) {
    const ssize_t done =
        ::pread(fd, bytes + read, static_cast<std::size_t>(length - read), offset + read);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return -1;
    if (done == 0) break;
    read += done;
  }
  return read;
}

// The free bytes of fd's file system (those of an unprivileged user: the
// administrator's reserve is never taken) and the margin it keeps; false
// for a file system that tells no size, which is judged by its writes.
bool RoomOf(int fd, std::int64_t* free, std::int64_t* margin) {
  struct statvfs fs {};
  if (::fstatvfs(fd, &fs) != 0 || fs.f_blocks == 0) return false;
  const auto unit = static_cast<std::int64_t>(fs.f_frsize > 0 ? fs.f_frsize : fs.f_bsize);
  *free = static_cast<std::int64_t>(fs.f_bavail) * unit;
  *margin = CHeldBlocks::FreeMargin(static_cast<std::int64_t>(fs.f_blocks) * unit);
  return true;
}

std::string ErrorText(int error) {
  return error == 0 ? std::string("it took no byte") : std::string(std::strerror(error));
}

}  // namespace

CHeldBlocks::CHeldBlocks(std::int64_t blockSize, std::int64_t pageBlocks, std::int64_t memoryBytes,
                         SpillOpener openSpill, Notice stopped)
    : blockSize_(std::max<std::int64_t>(blockSize, 1)),
      pageBlocks_(std::max<std::int64_t>(pageBlocks, 1)),
      pageBytes_(blockSize_ * pageBlocks_),
      memoryPages_(std::max<std::int64_t>(memoryBytes, 0) / pageBytes_),
      openSpill_(std::move(openSpill)),
      stopped_(std::move(stopped)) {}

CHeldBlocks::~CHeldBlocks() {
  if (spillFd_ >= 0) ::close(spillFd_);
}

void CHeldBlocks::Release(std::map<std::int64_t, Page>::iterator it) {
  Page& p = it->second;
  if (p.inFile) {
    freeFileSlots_.push_back(p.slot);
    --spilled_;
  } else {
    freeMemory_.push_back(p.slot);
  }
  if (readBackPage_ == it->first) readBackPage_ = -1;
  --held_;
  pages_.erase(it);
}

void CHeldBlocks::Rewant(std::int64_t floor, std::span<const Stretch> below) {
  below = below.first(std::min(below.size(), kMostBelow));
  floor_ = floor;
  floorPageEnd_ = (floor / pageBlocks_ + 1) * pageBlocks_;
  std::copy(below.begin(), below.end(), asked_.begin());
  askedCount_ = below.size();
  std::array<Stretch, kMostBelow> wanted{};
  std::size_t n = 0;
  for (const Stretch& s : below) {
    const Stretch cut{std::max<std::int64_t>(s.first, 0), s.end};
    if (cut.first < cut.end) wanted[n++] = cut;
  }
  // In order of their first blocks (at most kMostBelow: an insertion sort).
  for (std::size_t i = 1; i < n; ++i)
    for (std::size_t j = i; j > 0 && wanted[j].first < wanted[j - 1].first; --j)
      std::swap(wanted[j], wanted[j - 1]);
  // Apart and in order: overlapping or touching stretches are one.
  std::size_t apart = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (apart > 0 && wanted[i].first <= wanted[apart - 1].end) {
      wanted[apart - 1].end = std::max(wanted[apart - 1].end, wanted[i].end);
    } else {
      wanted[apart++] = wanted[i];
    }
  }
  below_.assign(wanted.begin(), wanted.begin() + static_cast<std::ptrdiff_t>(apart));
  std::int64_t from = 0;
  for (const Stretch& s : below_) {
    ReleaseBetween(from, std::min(s.first, floor_));
    from = std::max(from, s.end);
  }
  ReleaseBetween(from, floor_);
  const std::int64_t lowest = below_.empty() ? floor_ : below_.front().first;
  for (Runs* runs : {&notHeldRuns_, &lostRuns_})
    while (!runs->empty() && runs->begin()->second <= lowest) runs->erase(runs->begin());
}

void CHeldBlocks::ReleaseBetween(std::int64_t first, std::int64_t end) {
  if (end <= first) return;
  for (auto it = pages_.lower_bound((first + pageBlocks_ - 1) / pageBlocks_);
       it != pages_.end() && (it->first + 1) * pageBlocks_ <= end;) {
    const auto next = std::next(it);
    Release(it);
    it = next;
  }
}

bool CHeldBlocks::Wants(std::int64_t first, std::int64_t end) const {
  if (end > floor_) return true;
  for (const Stretch& s : below_)
    if (s.first < end && s.end > first) return true;
  return false;
}

void CHeldBlocks::AddRun(Runs& runs, std::int64_t first, std::int64_t end) {
  // Merged with the runs it touches: the runs stay disjoint, one per stretch.
  auto it = runs.upper_bound(first);
  if (it != runs.begin() && std::prev(it)->second >= first) {
    --it;
    first = it->first;
    end = std::max(end, it->second);
    it = runs.erase(it);
  }
  while (it != runs.end() && it->first <= end) {
    end = std::max(end, it->second);
    it = runs.erase(it);
  }
  runs.emplace(first, end);
}

bool CHeldBlocks::InRuns(const Runs& runs, std::int64_t block) {
  const auto next = runs.upper_bound(block);
  return next != runs.begin() && std::prev(next)->second > block;
}

void CHeldBlocks::NoteNotHeld(std::int64_t first, std::int64_t end) {
  notHeld_ += (end - first) * blockSize_;
  AddRun(notHeldRuns_, first, end);
}

bool CHeldBlocks::NotHeld(std::int64_t block) const {
  return Wants(block, block + 1) && InRuns(notHeldRuns_, block);
}

void CHeldBlocks::NoteLost(std::int64_t block) {
  if (!NotHeld(block) || InRuns(lostRuns_, block)) return;
  AddRun(lostRuns_, block, block + 1);
  lostBytes_ += blockSize_;
}

void CHeldBlocks::StopFile(const std::string& why) {
  if (spillStopped_) return;
  spillStopped_ = true;
  spillError_ = why;
  if (stopped_) stopped_(why);
}

bool CHeldBlocks::FileMayGrow() {
  if (spillStopped_) return false;
  std::int64_t free = 0, margin = 0;
  if (!RoomOf(spillFd_, &free, &margin) || free - pageBytes_ >= margin) return true;
  StopFile("its file system keeps " + std::to_string(margin) + " bytes free, " +
           std::to_string(free) + " were left");
  return false;
}

CHeldBlocks::Page* CHeldBlocks::PageFor(std::int64_t page) {
  auto it = pages_.find(page);
  if (it != pages_.end()) return &it->second;
  Page p;
  p.present.assign(static_cast<std::size_t>(pageBlocks_), false);
  bool inMemory = false;
  if (!freeMemory_.empty()) {
    p.slot = freeMemory_.back();
    freeMemory_.pop_back();
    inMemory = true;
  } else if (static_cast<std::int64_t>(memory_.size()) < memoryPages_) {
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow)
                                              std::uint8_t[static_cast<std::size_t>(pageBytes_)]);
    if (bytes) {
      p.slot = static_cast<std::int64_t>(memory_.size());
      memory_.push_back(std::move(bytes));
      inMemory = true;
    } else {
      memoryPages_ = static_cast<std::int64_t>(memory_.size());
    }
  }
  if (!inMemory) {
    // No memory left for it: the temporary file holds it.
    if (!spillTried_) {
      spillTried_ = true;
      if (openSpill_) spillFd_ = openSpill_(&spillError_);
      if (spillFd_ < 0 && spillError_.empty()) spillError_ = "no temporary file";
    }
    if (spillFd_ < 0) return nullptr;
    if (!freeFileSlots_.empty()) {
      p.slot = freeFileSlots_.back();
      freeFileSlots_.pop_back();
    } else if (FileMayGrow()) {
      p.slot = fileSlots_++;
    } else {
      return nullptr;
    }
    p.inFile = true;
    ++spilled_;
    peakSpilled_ = std::max(peakSpilled_, spilled_);
  }
  ++held_;
  peak_ = std::max(peak_, held_);
  peakInMemory_ = std::max(peakInMemory_, held_ - spilled_);
  return &pages_.emplace(page, std::move(p)).first->second;
}

void CHeldBlocks::Keep(std::int64_t first, std::int64_t count, const std::uint8_t* bytes) {
  const std::int64_t end = first + count;
  for (const Stretch& s : below_) {
    const std::int64_t from = std::max(first, s.first);
    const std::int64_t to = std::min({end, s.end, floor_});
    if (from < to) KeepWanted(from, to, bytes + (from - first) * blockSize_);
  }
  const std::int64_t from = std::max(first, floor_);
  if (from < end) KeepWanted(from, end, bytes + (from - first) * blockSize_);
}

void CHeldBlocks::KeepWanted(std::int64_t first, std::int64_t end, const std::uint8_t* bytes) {
  for (std::int64_t block = first; block < end;) {
    const std::int64_t page = block / pageBlocks_;
    const std::int64_t pageEnd = std::min(end, (page + 1) * pageBlocks_);
    const std::uint8_t* from = bytes + (block - first) * blockSize_;
    const std::int64_t offset = (block - page * pageBlocks_) * blockSize_;
    const std::int64_t length = (pageEnd - block) * blockSize_;
    Page* p = PageFor(page);
    bool kept = p != nullptr;
    if (p && !p->inFile) {
      std::memcpy(memory_[static_cast<std::size_t>(p->slot)].get() + offset, from,
                  static_cast<std::size_t>(length));
    } else if (p) {
      if (readBackPage_ == page) readBackPage_ = -1;
      kept = WriteWhole(spillFd_, from, length,
                        static_cast<off_t>(p->slot * pageBytes_ + offset));
      if (!kept) StopFile("a write into its temporary file failed: " + ErrorText(errno));
    }
    if (kept) {
      for (std::int64_t b = block; b < pageEnd; ++b)
        p->present[static_cast<std::size_t>(b - page * pageBlocks_)] = true;
    } else {
      NoteNotHeld(block, pageEnd);
      // A page that holds no block is none: its place goes back.
      if (p && std::find(p->present.begin(), p->present.end(), true) == p->present.end())
        Release(pages_.find(page));
    }
    block = pageEnd;
  }
}

const std::uint8_t* CHeldBlocks::Find(std::int64_t block) {
  if (pages_.empty() || !Wants(block, block + 1)) return nullptr;
  const std::int64_t page = block / pageBlocks_;
  const auto it = pages_.find(page);
  if (it == pages_.end()) return nullptr;
  const Page& p = it->second;
  const std::int64_t index = block - page * pageBlocks_;
  if (!p.present[static_cast<std::size_t>(index)]) return nullptr;
  if (!p.inFile) return memory_[static_cast<std::size_t>(p.slot)].get() + index * blockSize_;
  if (readBackPage_ != page) {
    readBack_.resize(static_cast<std::size_t>(pageBytes_));
    const std::int64_t read =
        ReadUpTo(spillFd_, readBack_.data(), pageBytes_, static_cast<off_t>(p.slot * pageBytes_));
    if (read < 0) {
      readBackPage_ = -1;
      return nullptr;
    }
    readBackPage_ = page;
    readBackBlocks_ = read / blockSize_;
  }
  return index < readBackBlocks_ ? readBack_.data() + index * blockSize_ : nullptr;
}

namespace {

// The whole disk of block device number device (itself, or the disk it is a
// partition of), as sysfs tells.
dev_t WholeDisk(dev_t device) {
  const std::string entry = "/sys/dev/block/" + std::to_string(major(device)) + ":" +
                            std::to_string(minor(device));
  struct stat st {};
  if (::stat((entry + "/partition").c_str(), &st) != 0) return device;
  std::ifstream in(entry + "/../dev");
  unsigned maj = 0, min = 0;
  char colon = 0;
  if (!(in >> maj >> colon >> min) || colon != ':') return device;
  return makedev(maj, min);
}

// Whether folder's file system lies on the disk of the block device that
// sourcePath names (false for an image file).
bool OnSourceDisk(const std::string& folder, const std::string& sourcePath) {
  struct stat source {}, place {};
  if (sourcePath.empty() || ::stat(sourcePath.c_str(), &source) != 0 || !S_ISBLK(source.st_mode))
    return false;
  if (::stat(folder.c_str(), &place) != 0) return false;
  return WholeDisk(place.st_dev) == WholeDisk(source.st_rdev);
}

// Why the open file fd in a folder will not do for held blocks: its file
// system keeps no more than its margin free, or it refuses the first write
// (a full file system still makes a file). Empty when it will; then the
// file is as it was, empty.
std::string Refusal(int fd) {
  std::int64_t free = 0, margin = 0;
  if (RoomOf(fd, &free, &margin) && free <= margin)
    return std::to_string(free) + " bytes free, no more than the " + std::to_string(margin) +
           " it keeps free";
  const std::uint8_t byte = 0;
  if (!WriteWhole(fd, &byte, 1, 0)) return "its first write failed: " + ErrorText(errno);
  if (::ftruncate(fd, 0) != 0) return std::string("cannot empty its file: ") + std::strerror(errno);
  return {};
}

}  // namespace

int OpenHeldBlocksFile(const std::string& sourcePath, std::string* folder, std::string* why) {
  std::vector<std::string> folders;
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') folders.push_back(tmp);
  folders.push_back("/var/tmp");
  folders.push_back("/tmp");
  std::string reasons;
  const auto refused = [&reasons](const std::string& f, const std::string& reason) {
    reasons += (reasons.empty() ? "" : "; ") + f + ": " + reason;
  };
  for (const std::string& f : folders) {
    if (OnSourceDisk(f, sourcePath)) {
      refused(f, "lies on the medium scanned");
      continue;
    }
    int fd = ::open(f.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC | O_EXCL, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
      std::string name = f + "/zv-held-XXXXXX";
      fd = ::mkostemp(name.data(), O_CLOEXEC);
      if (fd >= 0) ::unlink(name.c_str());
    }
    if (fd < 0) {
      refused(f, std::strerror(errno));
      continue;
    }
    const std::string refusal = Refusal(fd);
    if (refusal.empty()) {
      *folder = f;
      return fd;
    }
    ::close(fd);
    refused(f, refusal);
  }
  *why = reasons;
  return -1;
}

}  // namespace ZV
