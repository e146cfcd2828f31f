// The memory a scan's stream takes: settings beyond what the scan can use
// (a stored cache of 4095 MB, a read-ahead of 4,194,303 KB) are bounded by
// the machine's memory class, the most a scan uses, the source's size and
// the cache, and the bounded values are logged.
#include "core/scan_buffers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/memory.h"
#include "tests/scan/scan_fixture.h"

namespace zvtest {
namespace {

constexpr std::int64_t MiB = 1 << 20;
constexpr std::int64_t kStoredCache = 4095 * MiB;
constexpr std::int64_t kStoredReadAhead = 4194303LL * 1024;

TEST(ScanBuffers, BoundsEachSettingByWhatTheScanCanUse) {
  struct Case {
    const char* what;
    std::int64_t cache, readAhead, blockSize, sourceBytes;
    std::uint64_t ceiling;
    std::int64_t wantCache, wantReadAhead;
  } cases[] = {
      {"defaults stay", 64 * MiB, 1 * MiB, 512, 1LL << 40, 512 * MiB, 64 * MiB, 1 * MiB},
      {"stored extremes, 64 MiB source", kStoredCache, kStoredReadAhead, 512, 64 * MiB, 512 * MiB,
       64 * MiB, 8 * MiB},
      {"stored extremes, small source", kStoredCache, kStoredReadAhead, 512, 40000, 512 * MiB,
       64 * MiB, 40448},
      {"the most the options offer", 512 * MiB, 8 * MiB, 512, 1LL << 40, 512 * MiB, 64 * MiB,
       8 * MiB},
      {"small machine", kStoredCache, 1 * MiB, 512, 1LL << 40, 16 * MiB, 16 * MiB, 1 * MiB},
      {"read-ahead at most half the cache", 1 * MiB, 1 * MiB, 512, 1LL << 40, 512 * MiB, 1 * MiB,
       512 * 1024},
      {"no cache", 0, 16384, 512, 1LL << 40, 512 * MiB, 0, 0},
      {"negative settings", -5, -5, 512, 1LL << 40, 512 * MiB, 0, 0},
      {"no geometry", 2 * MiB, 256 * 1024, 0, 0, 512 * MiB, 2 * MiB, 256 * 1024},
      {"source size unknown", 2 * MiB, 256 * 1024, 512, -1, 512 * MiB, 2 * MiB, 256 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ZV::ScanBuffers b =
        ZV::BoundScanBuffers(c.cache, c.readAhead, c.blockSize, c.sourceBytes, c.ceiling);
    EXPECT_EQ(b.cacheBytes, c.wantCache);
    EXPECT_EQ(b.readAheadBytes, c.wantReadAhead);
  }
}

TEST(ScanBuffers, TheCacheCeilingFollowsTheMemoryClass) {
  struct Case {
    std::uint64_t memory;
    std::uint64_t ceiling;
  } cases[] = {
      {0, 16 * MiB},  // memory unknown: the smallest class
      {48 * MiB, 16 * MiB},    {64 * MiB, 32 * MiB},     {200 * MiB, 64 * MiB},
      {256 * MiB, 128 * MiB},  {512 * MiB, 256 * MiB},  // half the memory
      {1024 * MiB, 512 * MiB}, {64ULL << 30, 512 * MiB},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::ScanCacheCeiling(c.memory), c.ceiling) << c.memory;
  }
}

// A scan with the stored extremes reads and delivers as with the defaults,
// and says what it bounded.
TEST_F(ScanTest, TheStoredExtremesAreBoundedAndLogged) {
  Source(64);
  ScriptedContentHandler& a = Handler("A");
  a.starts[3] = {true, true, 3 * kBs, 10 * kBs};
  engine.SetScanCacheSize(static_cast<std::uint32_t>(kStoredCache));
  engine.SetScanReadAhead(static_cast<std::uint32_t>(kStoredReadAhead));
  EXPECT_TRUE(Scan());
  ASSERT_EQ(Recovered().size(), 1u);
  EXPECT_EQ(events.recoveredBytes[0], source->Slice(3 * kBs, 10 * kBs));
  const std::uint64_t ceiling = std::min<std::uint64_t>(
      plat::ScanCacheCeiling(plat::TotalPhysicalMemory()), ZV::kMaxScanCache);
  EXPECT_TRUE(HasLine("3:Scan cache size of 4293918720 bytes bounded to " +
                      std::to_string(ceiling) + " bytes"));
  EXPECT_TRUE(HasLine("3:Scan read-ahead of 4294966272 bytes bounded to 32768 bytes"));
  // One read of the whole small source, not of gigabytes.
  ASSERT_FALSE(source->reads.empty());
  EXPECT_EQ(source->reads[0], std::make_pair(std::int64_t{0}, std::int64_t{64}));
}

}  // namespace
}  // namespace zvtest
