#pragma once
// CVCache: blocks of a data source kept in memory for one scan. The memory is a
// fixed number of equal chunks, each holding blocksPerChunk consecutive blocks,
// all allocated when the cache is built; no block memory is allocated while a
// scan runs. A cache of 2 MiB or more is one mapping that the kernel may back
// with large pages: a large cache's memory is then taken at a small part of
// the cost of its 4 KiB pages (each page a fault when first filled). The cache
// never reads or writes block data itself: its owner (the data-source stream)
// asks which chunk holds a block (Lookup), asks for a chunk to fill with a run
// (Acquire) and hands one back when filling failed
// (Discard). When no chunk is free the least recently used one is recycled.
//
// A chunk registered under key k answers for blocks k .. k + blocksPerChunk - 1.
// Pointers returned by Lookup and Acquire stay valid until that chunk is
// recycled by a later Acquire, discarded, or the cache is destroyed. Chunk
// contents are never cleared by the cache.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/large_pages.h"

namespace ZV {

class CVCache {
 public:
  // Allocates one chunk of chunk bytes; null when the memory is not there.
  using ChunkAllocator = std::unique_ptr<std::uint8_t[]> (*)(std::size_t bytes);

  // blockSize in bytes, blocksPerChunk in blocks, totalBytes the memory the
  // cache may use: totalBytes / (blockSize × blocksPerChunk) whole chunks. A
  // chunk size of 0 gives no chunks. When an allocation fails the cache keeps
  // the chunks it already has.
  CVCache(std::int64_t blockSize, std::int64_t blocksPerChunk, std::int64_t totalBytes,
          ChunkAllocator allocate = nullptr);
  ~CVCache();
  CVCache(const CVCache&) = delete;
  CVCache& operator=(const CVCache&) = delete;

  // The first byte of block in the chunk that answers for it, or null. A hit
  // makes that chunk the most recently used.
  std::uint8_t* Lookup(std::int64_t block);
  // Registers a chunk under key (a key that is not registered) as the most
  // recently used and returns its start; it still holds its previous bytes.
  // Null only when the cache has no chunks at all.
  std::uint8_t* Acquire(std::int64_t key);
  // Forgets the chunk registered under key and makes it free again.
  void Discard(std::int64_t key);
  // The chunk that the next Acquire of a key not registered recycles: its
  // key and its bytes; false while a chunk is free (or there is none).
  bool NextRecycled(std::int64_t* key, const std::uint8_t** bytes) const;

  std::int64_t ChunkCount() const { return static_cast<std::int64_t>(chunks_.size()); }
  std::int64_t BlocksPerChunk() const { return blocksPerChunk_; }

 private:
  static constexpr std::int32_t kNone = -1;

  // Moves a registered chunk to the front of the LRU order.
  void Touch(std::int32_t chunk);
  void Unlink(std::int32_t chunk);
  void PushFront(std::int32_t chunk);
  // Takes a chunk's map entry out and keeps its node for reuse, so that
  // registering keys never allocates once the cache is built.
  void Unregister(std::map<std::int64_t, std::int32_t>::iterator entry);

  // Chunk memory, by chunk number: in region_, or allocated one by one
  // (owned_).
  std::vector<std::uint8_t*> chunks_;
  std::vector<std::unique_ptr<std::uint8_t[]>> owned_;
  plat::LargePageRegion region_;
  // LRU order as an intrusive doubly linked list over chunk numbers, most
  // recently used first; and the key each registered chunk holds.
  std::vector<std::int32_t> prev_;
  std::vector<std::int32_t> next_;
  std::vector<std::int64_t> keyOf_;
  std::int32_t head_ = kNone;
  std::int32_t tail_ = kNone;
  // Free chunks as a ring: taken from the front, returned to the back.
  std::vector<std::int32_t> free_;
  std::size_t freeFront_ = 0;
  std::size_t freeCount_ = 0;
  // Key (first block of a chunk) → chunk number, ascending by signed key.
  std::map<std::int64_t, std::int32_t> map_;
  std::vector<std::map<std::int64_t, std::int32_t>::node_type> spareNodes_;
  // The chunk of the last hit: most lookups ask for the same chunk again.
  std::int32_t lastHit_ = kNone;
  std::int64_t blocksPerChunk_ = 0;
  std::int64_t blockSize_ = 0;
};

}  // namespace ZV
