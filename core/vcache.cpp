/*
 * Keeps a fixed set of equal chunks and maps each registered key, the first block a chunk holds,
 * to its chunk number in an ordered map, so Lookup finds the chunk for any block under the
 * greatest key not above it. Chunks move between a free ring and an LRU list kept in index
 * vectors. Acquire takes from the ring's front, or first unregisters the list's tail when the ring
 * is empty; Discard and that eviction return chunks to the ring's back. All memory, map nodes
 * included, is set up in the constructor, so Lookup, Acquire and Discard never allocate.
 */
#include "core/vcache.h"

#include <malloc.h>

#include <limits>
#include <new>

namespace ZV {
namespace {

std::unique_ptr<std::uint8_t[]> AllocateFromHeap(std::size_t bytes) {
  // Uninitialised on purpose: a chunk is always filled before it is read.
  return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[bytes]);
}

}  // namespace

CVCache::CVCache(std::int64_t blockSize, std::int64_t blocksPerChunk, std::int64_t totalBytes,
                 ChunkAllocator allocate)
    : blocksPerChunk_(blocksPerChunk), blockSize_(blockSize) {
  // The large-page mapping is tried only with the heap allocator; with a caller's allocator every
  // chunk comes from it.
  const bool ownMemory = !allocate;
  if (!allocate) allocate = AllocateFromHeap;
  // Any non-positive size leaves the cache without chunks, and Acquire then always returns null.
  if (blockSize <= 0 || blocksPerChunk <= 0 || totalBytes <= 0) return;
  if (blockSize > std::numeric_limits<std::int64_t>::max() / blocksPerChunk) return;
  const std::int64_t chunkBytes = blockSize * blocksPerChunk;
  if (static_cast<std::uint64_t>(chunkBytes) > std::numeric_limits<std::size_t>::max()) return;
  // Only whole chunks count: 2 MiB in 64 KiB blocks, 4 per chunk (256 KiB), gives 8 chunks, and
  // leftover bytes stay unused.
  std::int64_t wanted = totalBytes / chunkBytes;
  // Chunk numbers are 32-bit; no real setting comes near this.
  if (wanted > std::numeric_limits<std::int32_t>::max()) wanted = std::numeric_limits<std::int32_t>::max();
  try {
    const std::size_t regionBytes =
        static_cast<std::size_t>(wanted) * static_cast<std::size_t>(chunkBytes);
    // The division check rejects a region size that wrapped in size_t; below one large page, or
    // when mapping fails, every chunk is allocated on its own.
    if (ownMemory &&
        regionBytes / static_cast<std::size_t>(chunkBytes) == static_cast<std::size_t>(wanted) &&
        regionBytes >= plat::LargePageRegion::kLargePage && region_.Map(regionBytes)) {
      chunks_.reserve(static_cast<std::size_t>(wanted));
      for (std::int64_t n = 0; n < wanted; ++n) chunks_.push_back(region_.Base() + n * chunkBytes);
    }
    // This starts after any chunks from the region, so it fills all chunks only when there was no
    // mapping; a failed allocation ends it and keeps the chunks made so far.
    for (std::int64_t n = static_cast<std::int64_t>(chunks_.size()); n < wanted; ++n) {
      std::unique_ptr<std::uint8_t[]> chunk = allocate(static_cast<std::size_t>(chunkBytes));
      if (!chunk) break;
      chunks_.push_back(chunk.get());
      owned_.push_back(std::move(chunk));
    }
    const std::size_t count = chunks_.size();
    prev_.assign(count, kNone);
    next_.assign(count, kNone);
    keyOf_.assign(count, 0);
    free_.resize(count);
    for (std::size_t c = 0; c < count; ++c) free_[c] = static_cast<std::int32_t>(c);
    freeCount_ = count;
    // One map node per chunk, made now so that registering a key later only
    // relinks a node.
    spareNodes_.reserve(count);
    // Emplace then extract leaves the map empty, with one spare node per chunk for Acquire.
    for (std::size_t c = 0; c < count; ++c) {
      map_.emplace(static_cast<std::int64_t>(c), static_cast<std::int32_t>(c));
      spareNodes_.push_back(map_.extract(static_cast<std::int64_t>(c)));
    }
  } catch (const std::bad_alloc&) {
    // The bookkeeping did not fit: a cache without chunks still works.
    chunks_.clear();
    owned_.clear();
    region_.Release();
    prev_.clear();
    next_.clear();
    keyOf_.clear();
    free_.clear();
    freeCount_ = 0;
    map_.clear();
    spareNodes_.clear();
  }
}

CVCache::~CVCache() {
  // Only separately allocated chunks came from the heap; a mapped region is released on its own.
  const bool hadChunks = !owned_.empty();
  map_.clear();
  spareNodes_.clear();
  chunks_.clear();
  owned_.clear();
  region_.Release();
  // Hand the chunk memory back to the system now rather than keeping it in
  // the heap for a scan that may never come.
  if (hadChunks) malloc_trim(0);
}

void CVCache::Unlink(std::int32_t chunk) {
  const std::int32_t p = prev_[chunk];
  const std::int32_t n = next_[chunk];
  if (p != kNone) next_[p] = n; else head_ = n;
  if (n != kNone) prev_[n] = p; else tail_ = p;
  prev_[chunk] = next_[chunk] = kNone;
}

void CVCache::PushFront(std::int32_t chunk) {
  prev_[chunk] = kNone;
  next_[chunk] = head_;
  if (head_ != kNone) prev_[head_] = chunk; else tail_ = chunk;
  head_ = chunk;
}

void CVCache::Touch(std::int32_t chunk) {
  if (head_ == chunk) return;
  Unlink(chunk);
  PushFront(chunk);
}

std::uint8_t* CVCache::Lookup(std::int64_t block) {
  std::int32_t chunk = kNone;
  if (lastHit_ != kNone && block >= keyOf_[lastHit_] &&
      block - keyOf_[lastHit_] < blocksPerChunk_) {
    chunk = lastHit_;
  } else {
    // upper_bound finds the first key above block, and the entry before it has the greatest key
    // not above it. With keys 0 and 16 and 8 blocks per chunk, block 10 lands on key 0 and misses,
    // since 10 - 0 >= 8.
    auto it = map_.upper_bound(block);
    if (it == map_.begin()) return nullptr;
    --it;
    // Compared as a difference: key + blocksPerChunk could overflow.
    if (block - it->first >= blocksPerChunk_) return nullptr;
    chunk = it->second;
    lastHit_ = chunk;
  }
  Touch(chunk);
  return chunks_[chunk] + (block - keyOf_[chunk]) * blockSize_;
}

void CVCache::Unregister(std::map<std::int64_t, std::int32_t>::iterator entry) {
  const std::int32_t chunk = entry->second;
  Unlink(chunk);
  spareNodes_.push_back(map_.extract(entry));
  // This puts the chunk at the ring's back: with 4 chunks, front 3 and 2 free, it goes to slot 1.
  free_[(freeFront_ + freeCount_) % free_.size()] = chunk;
  ++freeCount_;
  // lastHit_ must not name a free chunk, whose keyOf_ entry no longer answers for any block.
  if (lastHit_ == chunk) lastHit_ = kNone;
}

std::uint8_t* CVCache::Acquire(std::int64_t key) {
  if (chunks_.empty()) return nullptr;
  auto registered = map_.find(key);
  if (registered != map_.end()) {
    // Outside the calling order; answer with the chunk that holds the key.
    Touch(registered->second);
    return chunks_[registered->second];
  }
  // With no free chunk every chunk is registered, so tail_ is the least recently used one and its
  // key is in the map.
  if (freeCount_ == 0) Unregister(map_.find(keyOf_[tail_]));
  const std::int32_t chunk = free_[freeFront_];
  freeFront_ = (freeFront_ + 1) % free_.size();
  --freeCount_;
  PushFront(chunk);
  keyOf_[chunk] = key;
  // A spare node exists here, since fewer chunks are registered than there are chunks and each
  // unregistered one left its node.
  auto node = std::move(spareNodes_.back());
  spareNodes_.pop_back();
  node.key() = key;
  node.mapped() = chunk;
  map_.insert(std::move(node));
  return chunks_[chunk];
}

bool CVCache::NextRecycled(std::int64_t* key, const std::uint8_t** bytes) const {
  // This matches Acquire, which recycles tail_ only when the ring is empty.
  if (freeCount_ != 0 || tail_ == kNone) return false;
  *key = keyOf_[tail_];
  *bytes = chunks_[tail_];
  return true;
}

void CVCache::Discard(std::int64_t key) {
  auto it = map_.find(key);
  // A key that is not registered is ignored.
  if (it != map_.end()) Unregister(it);
}

}  // namespace ZV
