#pragma once
// CHeldBlocks: what the scan has read of a medium and still comes back to,
// kept by the scan itself rather than left to the system's cache.
//
// A handler's search reads ahead of the scan's pass (a document's end sought
// many MiB on, a movie read to the end its header declares), and the files
// lying there are found, and saved, only when the pass gets to them; the
// file whose end was sought is saved when its end is found. Between the two
// reads the bytes lived in the kernel's page cache, which lets them go under
// memory pressure, and drops a block device's pages when its last
// descriptor closes: a drive that died in between was then asked again for
// them, and the files were lost. The stream hands this store every block at
// or past the floor that it would otherwise let go: a read-ahead chunk it
// recycles, a block read outside the read-ahead cache. What it keeps is what
// a save or the pass may still read, and no more: the blocks from the
// floor on (the pass's block: what the pass still goes through, and what a
// search read ahead of it), and below the floor only the stretches the scan
// names, each the bytes a file whose end is still open may still take (its
// start up to its handler's "MaxSize"). A file open from the medium's start
// thus holds its own bytes, never the medium behind them. Blocks wanted no
// more are let go as the floor moves on.
//
// Blocks are held in pages of pageBlocks aligned blocks (one read-ahead run
// of the stream): in memory up to memoryBytes, the rest in a temporary file
// opened on first need (its pages are the system's to write to disk and read
// back, never to drop). The file never takes its file system's last free
// space: it grows only while the file system keeps FreeMargin bytes free
// besides the page it grows by. Where no such file can be had, or it has
// grown to the margin, or a write into it fails, the blocks past the memory
// are not held (counted: NotHeldBytes, and which: NotHeld) and are read as
// before, and SpillError tells why.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ZV {

class CHeldBlocks {
 public:
  // Opens the temporary file for the pages past the memory: a descriptor
  // open for reading and writing (this store closes it), or -1 with why set.
  using SpillOpener = std::function<int(std::string* why)>;
  // Told once, when the file stops taking pages (the margin met, a write
  // refused): why.
  using Notice = std::function<void(const std::string& why)>;

  CHeldBlocks(std::int64_t blockSize, std::int64_t pageBlocks, std::int64_t memoryBytes,
              SpillOpener openSpill, Notice stopped = {});
  ~CHeldBlocks();
  CHeldBlocks(const CHeldBlocks&) = delete;
  CHeldBlocks& operator=(const CHeldBlocks&) = delete;

  // The blocks [first, end).
  struct Stretch {
    std::int64_t first;
    std::int64_t end;
  };
  // The blocks still wanted: those at or past floor, and below it those of
  // the stretches below (at most kMostBelow; any order, may overlap).
  // Pages none of whose blocks is wanted are let go.
  static constexpr std::size_t kMostBelow = 4;
  void SetWanted(std::int64_t floor, std::span<const Stretch> below) {
    // Called at every block, mostly with the stretches asked before: a
    // floor that stays in its page, below the same stretches, lets nothing
    // go and costs no more than this comparison.
    if (floor >= floor_ && floor < floorPageEnd_ && SameAsked(below)) {
      floor_ = floor;
      return;
    }
    Rewant(floor, below);
  }
  void SetFloor(std::int64_t block) { SetWanted(block, {}); }
  std::int64_t Floor() const { return floor_; }
  // Whether a block of [first, end) is wanted.
  bool Wants(std::int64_t first, std::int64_t end) const;
  // Keeps those of the count blocks from first (bytes: count × block size)
  // that are wanted.
  void Keep(std::int64_t first, std::int64_t count, const std::uint8_t* bytes);
  // The held block's bytes (valid until the next call of this store), or
  // null when it is not held (nor wanted).
  const std::uint8_t* Find(std::int64_t block);

  // Bytes held now, the most held at once, the most of those in memory and
  // in the temporary file, and bytes that could not be held.
  std::int64_t HeldBytes() const { return held_ * pageBytes_; }
  std::int64_t PeakBytes() const { return peak_ * pageBytes_; }
  std::int64_t PeakMemoryBytes() const { return peakInMemory_ * pageBytes_; }
  std::int64_t PeakSpilledBytes() const { return peakSpilled_ * pageBytes_; }
  std::int64_t NotHeldBytes() const { return notHeld_; }
  // Whether block was given to Keep at or past the floor and could not be
  // held (it stays so while the floor has not passed it).
  bool NotHeld(std::int64_t block) const;
  // The reader was asked for block again and could not give it: a block not
  // held is lost. LostBytes counts each block once.
  void NoteLost(std::int64_t block);
  std::int64_t LostBytes() const { return lostBytes_; }
  // Why blocks could not be held (empty while every block was).
  const std::string& SpillError() const { return spillError_; }

  // The bytes a file system keeps free of held blocks: a twentieth of its
  // size, and never less than kLeastFreeBytes.
  static constexpr std::int64_t kLeastFreeBytes = std::int64_t{256} << 20;
  static std::int64_t FreeMargin(std::int64_t fileSystemBytes) {
    return std::max(kLeastFreeBytes, fileSystemBytes / 20);
  }

 private:
  struct Page {
    bool inFile = false;
    std::int64_t slot = 0;         // memory slot, or page number in the file
    std::vector<bool> present;     // per block of the page
  };
  bool SameAsked(std::span<const Stretch> below) const {
    if (std::min(below.size(), kMostBelow) != askedCount_) return false;
    for (std::size_t i = 0; i < askedCount_; ++i)
      if (below[i].first != asked_[i].first || below[i].end != asked_[i].end) return false;
    return true;
  }
  // SetWanted where pages may be let go.
  void Rewant(std::int64_t floor, std::span<const Stretch> below);
  Page* PageFor(std::int64_t page);
  void Release(std::map<std::int64_t, Page>::iterator it);
  // Lets go of the pages wholly inside the blocks [first, end).
  void ReleaseBetween(std::int64_t first, std::int64_t end);
  // Keeps the blocks [first, end), all wanted.
  void KeepWanted(std::int64_t first, std::int64_t end, const std::uint8_t* bytes);
  // Whether the file may grow by a page (its file system keeps the margin);
  // else stops it.
  bool FileMayGrow();
  // The file takes no page more, for why; told once.
  void StopFile(const std::string& why);
  void NoteNotHeld(std::int64_t first, std::int64_t end);
  using Runs = std::map<std::int64_t, std::int64_t>;
  // Adds [first, end) to runs, merged with the runs it touches.
  static void AddRun(Runs& runs, std::int64_t first, std::int64_t end);
  static bool InRuns(const Runs& runs, std::int64_t block);

  std::int64_t blockSize_;
  std::int64_t pageBlocks_;
  std::int64_t pageBytes_;
  std::int64_t memoryPages_;
  SpillOpener openSpill_;
  Notice stopped_;
  std::int64_t floor_ = 0;
  std::int64_t floorPageEnd_ = 0;  // the first block of the page after the floor's
  // The stretches wanted below the floor, apart and in order; they may
  // reach past it, where every block is wanted anyway.
  std::vector<Stretch> below_;
  // The stretches last asked for, as they were asked.
  std::array<Stretch, kMostBelow> asked_{};
  std::size_t askedCount_ = 0;
  std::map<std::int64_t, Page> pages_;
  std::vector<std::unique_ptr<std::uint8_t[]>> memory_;  // by memory slot
  std::vector<std::int64_t> freeMemory_;
  std::vector<std::int64_t> freeFileSlots_;
  std::int64_t fileSlots_ = 0;
  int spillFd_ = -1;
  bool spillTried_ = false;
  bool spillStopped_ = false;
  std::string spillError_;
  // The page of the file last read back (-1: none).
  std::int64_t readBackPage_ = -1;
  std::vector<std::uint8_t> readBack_;
  // The blocks of the page read back that the file gave: those past them
  // were never written.
  std::int64_t readBackBlocks_ = 0;
  std::int64_t held_ = 0;
  std::int64_t spilled_ = 0;
  std::int64_t peak_ = 0;
  std::int64_t peakInMemory_ = 0;
  std::int64_t peakSpilled_ = 0;
  std::int64_t notHeld_ = 0;
  // The blocks that could not be held, and those of them lost, as disjoint
  // ranges [first, end) by first, let go with the floor.
  Runs notHeldRuns_;
  Runs lostRuns_;
  std::int64_t lostBytes_ = 0;
};

// Opens an unnamed temporary file for held blocks in $TMPDIR, else /var/tmp,
// else /tmp: the first of them that does not lie on the disk of the block
// device sourcePath names (a scan never writes to the medium it scans),
// keeps more than its CHeldBlocks::FreeMargin free, and takes the file's
// first write (a folder may make a file and refuse its every byte). -1 with
// why set, each folder's reason in turn, when none will do.
int OpenHeldBlocksFile(const std::string& sourcePath, std::string* folder, std::string* why);

}  // namespace ZV
