// The block cache: chunk counts, lookups inside and outside chunks, LRU
// recycling, discarding, and a cache whose memory runs out while it is built.
#include <cstring>
#include <memory>
#include <new>

#include <gtest/gtest.h>

#include "core/vcache.h"

namespace {

using ZV::CVCache;

// One cache geometry and the chunk count it should yield: the whole chunks of blockSize ×
// blocksPerChunk bytes that fit in totalBytes, or none when either size is zero.
struct ChunkCountCase {
  std::int64_t blockSize;
  std::int64_t blocksPerChunk;
  std::int64_t totalBytes;
  std::int64_t chunks;
};

class CacheSize : public testing::TestWithParam<ChunkCountCase> {};

// With no chunks the cache still answers: Acquire and Lookup return null rather than handing out
// memory.
TEST_P(CacheSize, HoldsTheWholeChunksThatFit) {
  const ChunkCountCase& c = GetParam();
  CVCache cache(c.blockSize, c.blocksPerChunk, c.totalBytes);
  EXPECT_EQ(cache.ChunkCount(), c.chunks);
  if (c.chunks == 0) {
    EXPECT_EQ(cache.Acquire(0), nullptr);
    EXPECT_EQ(cache.Lookup(0), nullptr);
  }
}

// Worked counts: 512 × 4 = 2048 bytes a chunk, so 2047 bytes hold none and 5120 hold 2; 2097152 /
// (512 × 32) = 128; 16384 / 512 = 32.
INSTANTIATE_TEST_SUITE_P(Cases, CacheSize,
                         testing::Values(ChunkCountCase{512, 4, 2047, 0},        // below one chunk
                                         ChunkCountCase{0, 4, 1 << 20, 0},       // block size 0
                                         ChunkCountCase{512, 0, 1 << 20, 0},     // no blocks per chunk
                                         ChunkCountCase{512, 4, 5 * 1024, 2},    // 2.5 chunks
                                         ChunkCountCase{512, 32, 2097152, 128},  // read-ahead default
                                         ChunkCountCase{512, 1, 16384, 32}));    // single blocks

// Three chunks of four 512-byte blocks; a chunk acquired for key 8 covers blocks 8 to 11, and
// Lookup returns the chunk plus (block − 8) × 512, so block 10 is at chunk + 1024.
TEST(Cache, ChunkAnswersForItsBlocksOnly) {
  CVCache cache(512, 4, 4 * 512 * 3);
  EXPECT_EQ(cache.Lookup(8), nullptr) << "empty cache";
  std::uint8_t* chunk = cache.Acquire(8);
  ASSERT_NE(chunk, nullptr);
  EXPECT_EQ(cache.Lookup(8), chunk);
  EXPECT_EQ(cache.Lookup(10), chunk + 2 * 512);
  EXPECT_EQ(cache.Lookup(11), chunk + 3 * 512);
  EXPECT_EQ(cache.Lookup(7), nullptr);
  EXPECT_EQ(cache.Lookup(12), nullptr);
  // Blocks below the key or far past it, including the extremes of int64, must miss without
  // wrapping into the chunk.
  EXPECT_EQ(cache.Lookup(-1), nullptr);
  EXPECT_EQ(cache.Lookup(std::numeric_limits<std::int64_t>::max()), nullptr);
}

// With all three chunks taken, looking up block 1 makes A the most recent, leaving B (key 4) the
// least recently used and the one recycled.
TEST(Cache, LeastRecentlyUsedChunkIsRecycled) {
  CVCache cache(512, 4, 4 * 512 * 3);
  std::uint8_t* a = cache.Acquire(0);
  std::uint8_t* b = cache.Acquire(4);
  std::int64_t key = -1;
  const std::uint8_t* next = nullptr;
  // NextRecycled only reports a victim once no chunk is free.
  EXPECT_FALSE(cache.NextRecycled(&key, &next)) << "a chunk is still free";
  std::uint8_t* c = cache.Acquire(8);
  std::memset(b, 0xBB, 4 * 512);
  ASSERT_EQ(cache.Lookup(1), a + 512);  // A is now the most recently used
  // The owner is told which chunk goes before it goes.
  ASSERT_TRUE(cache.NextRecycled(&key, &next));
  EXPECT_EQ(key, 4);
  EXPECT_EQ(next, b);
  // The reused chunk keeps its old bytes, so the owner must overwrite the whole chunk before
  // trusting it.
  std::uint8_t* d = cache.Acquire(100);
  EXPECT_EQ(d, b) << "B's chunk is reused";
  EXPECT_EQ(d[0], 0xBB) << "with its old bytes";
  EXPECT_EQ(cache.Lookup(5), nullptr);
  EXPECT_EQ(cache.Lookup(2), a + 2 * 512);
  EXPECT_EQ(cache.Lookup(9), c + 512);
  EXPECT_EQ(cache.Lookup(103), d + 3 * 512);
}

// Discard returns a chunk to the free ones, so the next Acquire takes it instead of evicting key
// 1.
TEST(Cache, DiscardedChunkIsTakenNextWithoutRecycling) {
  CVCache cache(512, 1, 512 * 2);
  std::uint8_t* a = cache.Acquire(1);
  std::uint8_t* b = cache.Acquire(2);
  cache.Discard(2);
  EXPECT_EQ(cache.Lookup(2), nullptr);
  EXPECT_EQ(cache.Acquire(3), b);
  EXPECT_EQ(cache.Lookup(1), a) << "nothing was recycled";
  cache.Discard(3);
  EXPECT_EQ(cache.Acquire(3), b) << "a key can be acquired again after a discard";
}

// One chunk of two blocks: after Acquire(10) takes it, block 1, the last hit, must miss.
TEST(Cache, LookupsAfterRecyclingTheLastHitMiss) {
  CVCache cache(512, 2, 512 * 2);
  cache.Acquire(0);
  ASSERT_NE(cache.Lookup(1), nullptr);
  cache.Acquire(10);  // recycles key 0, the last hit
  EXPECT_EQ(cache.Lookup(1), nullptr);
  EXPECT_NE(cache.Lookup(11), nullptr);
}

// Eight one-block chunks; each key's lookups run oldest first so recency follows key order, and
// acquiring key 8 evicts key 0.
TEST(Cache, ManyKeysCycleThroughTheChunks) {
  CVCache cache(16, 1, 16 * 8);
  for (std::int64_t key = 0; key < 1000; ++key) {
    std::uint8_t* chunk = cache.Acquire(key);
    ASSERT_NE(chunk, nullptr);
    chunk[0] = static_cast<std::uint8_t>(key);
    // Oldest first, so that the oldest key stays the least recently used.
    for (std::int64_t back = key < 7 ? key : 7; back >= 0; --back) {
      std::uint8_t* hit = cache.Lookup(key - back);
      ASSERT_NE(hit, nullptr) << key << " " << back;
      EXPECT_EQ(hit[0], static_cast<std::uint8_t>(key - back));
    }
    if (key >= 8) {
      EXPECT_EQ(cache.Lookup(key - 8), nullptr);
    }
  }
}

// Counts down on each call: at 3, three allocations succeed and the fourth gets null.
int allocationsLeft = 0;
std::unique_ptr<std::uint8_t[]> FailingAllocator(std::size_t bytes) {
  if (allocationsLeft-- <= 0) return nullptr;
  return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[bytes]);
}

// Ten chunks are asked for but only three are allocated; the cache keeps those three, so a fourth
// key recycles the first.
TEST(Cache, KeepsTheChunksItGotWhenMemoryRunsOut) {
  allocationsLeft = 3;
  CVCache cache(512, 4, 512 * 4 * 10, FailingAllocator);
  EXPECT_EQ(cache.ChunkCount(), 3);
  std::uint8_t* first = cache.Acquire(0);
  cache.Acquire(4);
  cache.Acquire(8);
  EXPECT_EQ(cache.Acquire(12), first) << "the fourth key recycles";

  allocationsLeft = 0;
  CVCache none(512, 4, 512 * 4 * 10, FailingAllocator);
  EXPECT_EQ(none.ChunkCount(), 0);
  EXPECT_EQ(none.Acquire(0), nullptr);
  EXPECT_EQ(none.Lookup(0), nullptr);
}

}  // namespace
