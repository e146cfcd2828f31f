/*
 * Turns the engine's scan cache and read-ahead settings into the sizes a scan uses.
 * BoundScanBuffers does the arithmetic on plain numbers. ScanBuffersFor gathers the settings, the
 * source's geometry and the platform's memory ceiling, bounds them, and logs a setting only when
 * it was cut for a reason other than a small source.
 */
#include "core/scan_buffers.h"

#include <algorithm>
#include <limits>
#include <string>

#include "core/zorvanta.h"
#include "platform/memory.h"
#include "plugin/data_source.h"

namespace ZV {

ScanBuffers BoundScanBuffers(std::int64_t cacheBytes, std::int64_t readAheadBytes,
                             std::int64_t blockSize, std::int64_t sourceBytes,
                             std::uint64_t cacheCeiling) {
  constexpr std::uint64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
  ScanBuffers b;
  b.cacheBytes = std::max<std::int64_t>(cacheBytes, 0);
  // The ceiling is unsigned, so the cache (already made non-negative) is compared as unsigned. The
  // bound also stays at or below INT64_MAX, so the cast back cannot turn negative. For example, a
  // 4095 MB setting leaves 64 MB.
  b.cacheBytes = static_cast<std::int64_t>(std::min<std::uint64_t>(
      static_cast<std::uint64_t>(b.cacheBytes),
      std::min({cacheCeiling, kInt64Max, static_cast<std::uint64_t>(kMaxScanCache)})));
  b.readAheadBytes = std::clamp<std::int64_t>(readAheadBytes, 0, kMaxScanReadAhead);
  if (blockSize > 0 && sourceBytes >= 0) {
    // The source in whole blocks; kMaxScanReadAhead keeps this from overflowing.
    const std::int64_t wholeBlocks = sourceBytes >= kMaxScanReadAhead
                                         ? kMaxScanReadAhead
                                         : (sourceBytes + blockSize - 1) / blockSize * blockSize;
    // For example, a 10000-byte source of 4096-byte blocks rounds up to 12288 bytes, so an 8 MB
    // read-ahead becomes 12288.
    b.readAheadBytes = std::min(b.readAheadBytes, wholeBlocks);
  }
  // Rounds down, so a cache of 0 or 1 byte forces a read-ahead of 0.
  b.readAheadBytes = std::min(b.readAheadBytes, b.cacheBytes / 2);
  return b;
}

ScanBuffers ScanBuffersFor(CZorvanta& engine, CDataSource& source) {
  const std::int64_t blockSize = source.GetBlockSize();
  const std::int64_t blockCount = source.GetBlockCount();
  std::int64_t sourceBytes = -1;  // unknown: a geometry beyond 64 bits
  if (blockSize > 0 && blockCount >= 0 &&
      __builtin_mul_overflow(blockSize, blockCount, &sourceBytes)) {
    sourceBytes = -1;
  }
  const std::uint64_t ceiling = plat::ScanCacheCeiling(plat::UsableMemory());
  const std::int64_t cache = engine.ScanCacheSize();
  const std::int64_t readAhead = engine.ScanReadAhead();
  const ScanBuffers b = BoundScanBuffers(cache, readAhead, blockSize, sourceBytes, ceiling);
  // A read-ahead cut to a small source costs nothing and says nothing; a
  // setting the machine or the cache could not afford is logged with the
  // value used.
  const ScanBuffers affordable = BoundScanBuffers(cache, readAhead, blockSize, -1, ceiling);
  const auto log = [&engine](const char* what, std::int64_t asked, std::int64_t used) {
    const std::string text = std::string(what) + " of " + std::to_string(asked) +
                             " bytes bounded to " + std::to_string(used) + " bytes";
    engine.Log(kCoreCategory, 3, text.c_str());
  };
  // Comparing with the source-free bounds logs only cuts made by memory or fixed maxima, yet
  // reports the value actually used.
  if (affordable.cacheBytes != cache) log("Scan cache size", cache, b.cacheBytes);
  if (affordable.readAheadBytes != readAhead) log("Scan read-ahead", readAhead, b.readAheadBytes);
  return b;
}

}  // namespace ZV
