#pragma once
// The memory of a scan's stream: the block cache and the read-ahead run that
// the engine's settings ask for, bounded so that no setting costs the machine
// more than the scan can use. A stored setting beyond what the options offer
// (a cache of 4095 MB, a read-ahead of 4 GB) would otherwise make a small
// scan take gigabytes of memory and one read of the whole source at a time.

#include <cstdint>

class CDataSource;

namespace ZV {

class CZorvanta;

struct ScanBuffers {
  std::int64_t cacheBytes = 0;
  std::int64_t readAheadBytes = 0;
};

// The most read-ahead a scan uses: the most the options offer (8192 KB).
inline constexpr std::int64_t kMaxScanReadAhead = 8192 * 1024;
// The most cache a scan uses. What the scan comes back to further behind is
// held below it, by the page cache or the source's own memory of the pieces
// it read (platform/direct_reads.h), and answered from there at a small part
// of what holding it here costs: every chunk of a larger cache is memory
// filled once, at a page fault per page (a cache of 4095 MB made a scan 5 to
// 7 times slower at the same bytes read).
inline constexpr std::int64_t kMaxScanCache = std::int64_t{64} << 20;

// The cache at most cacheCeiling bytes and kMaxScanCache; the read-ahead at most
// kMaxScanReadAhead, the source's size rounded up to whole blocks, and half
// the cache (so that the cache holds the run being read and the one before
// it). Negative values count as 0.
ScanBuffers BoundScanBuffers(std::int64_t cacheBytes, std::int64_t readAheadBytes,
                             std::int64_t blockSize, std::int64_t sourceBytes,
                             std::uint64_t cacheCeiling);

// The engine's settings for a scan of source, bounded by the source's size
// and by the memory class of what the process may use (plat::
// ScanCacheCeiling of plat::UsableMemory: the machine's memory, or its
// memory cgroup's limit where that is less). A value that
// had to be bounded for another reason than a source smaller than the
// read-ahead is logged at level 3, with the value used.
ScanBuffers ScanBuffersFor(CZorvanta& engine, CDataSource& source);

}  // namespace ZV
