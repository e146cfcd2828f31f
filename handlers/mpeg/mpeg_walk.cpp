#include "mpeg_walk.h"

#include <algorithm>

#include "mpeg_codes.h"
#include "plugin/buffered_reader.h"
#include "plugin/span_reader.h"

namespace mpeg {
namespace {

// Whether b (4 bytes) begins an item that the walk can follow.
bool IsItemStart(const std::uint8_t* b) {
  return IsPrefix(b) && (b[3] == kPackCode || b[3] == kEndCodeByte || b[3] >= kSystemHeaderCode);
}

}  // namespace

bool MayWalkPacks(std::span<const std::uint8_t> head) {
  const std::int64_t n = static_cast<std::int64_t>(head.size());
  const std::int64_t size = PackHeaderSize(head.data(), n);
  if (size == 0) return false;
  // Without the next item's start code at hand the walk decides; with it,
  // it must be an item.
  if (size + kCodeSize > n) return true;
  return IsItemStart(head.data() + size);
}

bool StartsNewStream(bool mpeg1, std::int64_t clock, bool systemHeader, std::int64_t lastClock,
                     bool lastMpeg1) {
  if (mpeg1 != lastMpeg1) return true;
  return systemHeader && (clock < lastClock || clock - lastClock > kResumeClockGap);
}

std::int64_t WalkPacks(BufferedReader& reader, std::int64_t p, std::int64_t limit, WalkStop* how) {
  WalkStop stop;
  bool lastMpeg1 = false;  // the kind of the last pack header passed
  std::int64_t runningEnd = p + kCodeSize;
  std::int64_t at = p;
  // Every item moves the walk forward by at least 4 bytes, and no item may
  // end past the limit.
  while (limit - at >= kCodeSize) {
    std::span<const std::uint8_t> b;
    if (!reader.Seek(at) || !reader.Peek(kCodeSize, &b) || !IsPrefix(b.data())) break;
    const std::uint8_t code = b[3];
    std::int64_t size = 0;
    if (code == kPackCode) {
      if (!reader.Peek(std::min(kLongestPackHeader, limit - at), &b)) break;
      size = PackHeaderSize(b.data(), static_cast<std::int64_t>(b.size()));
      if (size == 0 || size > limit - at) break;
      const bool mpeg1 = !IsMpeg2Pack(b.data());
      const std::int64_t clock = PackClock(b.data());
      if (stop.lastClock >= 0) {
        // A later pack may begin the next stream: the running end stays
        // before it.
        bool systemHeader = false;
        if (reader.Peek(std::min(size + kCodeSize, reader.Remaining()), &b) &&
            static_cast<std::int64_t>(b.size()) == size + kCodeSize) {
          const std::uint8_t* next = b.data() + size;
          systemHeader = IsPrefix(next) && next[3] == kSystemHeaderCode;
        }
        if (StartsNewStream(mpeg1, clock, systemHeader, stop.lastClock, lastMpeg1)) {
          stop.newStream = true;
          break;
        }
      }
      stop.lastClock = clock;
      lastMpeg1 = mpeg1;
      at += size;
      continue;
    }
    if (code == kEndCodeByte) {
      at += kCodeSize;
      runningEnd = at;
      // The stream goes on only where a pack start code follows at once.
      if (!reader.Seek(at) || !reader.Peek(kCodeSize, &b) || !IsPackStart(b.data())) {
        stop.ended = true;
        break;
      }
      continue;
    }
    if (code < kSystemHeaderCode || limit - at < kPesHeaderSize) break;
    if (!reader.Peek(kPesHeaderSize, &b)) break;
    size = kPesHeaderSize + LoadU16BE(b.data() + 4);
    if (size > limit - at) break;
    at += size;
    runningEnd = at;
  }
  reader.ClearError();
  if (how != nullptr) *how = stop;
  return runningEnd;
}

std::int64_t ResumeAfterBreaks(BufferedReader& reader, std::int64_t runningEnd,
                               std::int64_t lastClock, std::int64_t limit) {
  std::int64_t proven = runningEnd;  // past the last item a walk proved
  std::int64_t from = runningEnd;
  // Every round starts further on: at a pack start code past from, and the
  // next from lies past it.
  while (from < limit && lastClock >= 0) {
    reader.ClearError();
    if (!reader.Seek(from)) break;
    const std::int64_t q = reader.Find(kPackStart, std::min(proven + kResumeGap, limit));
    if (q < 0) break;
    from = q + kCodeSize;
    // The pack must go on with the stream's clock.
    std::span<const std::uint8_t> b;
    if (!reader.Seek(q) || !reader.Peek(std::min(kLongestPackHeader, limit - q), &b) ||
        PackHeaderSize(b.data(), static_cast<std::int64_t>(b.size())) == 0)
      continue;
    const std::int64_t clock = PackClock(b.data());
    if (clock <= lastClock || clock - lastClock > kResumeClockGap) continue;
    WalkStop how;
    const std::int64_t walked = WalkPacks(reader, q, limit, &how);
    if (walked <= q + kCodeSize) continue;  // a pack start code that leads nowhere
    if (how.ended) return walked;
    if (how.newStream) break;  // the packs went on into another stream
    lastClock = how.lastClock;
    proven = from = walked;
  }
  reader.ClearError();
  return runningEnd;
}

}  // namespace mpeg
