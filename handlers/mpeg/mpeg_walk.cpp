#include "mpeg_walk.h"

#include <algorithm>
#include <array>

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

bool StartsNewStream(const PackMet& pack, std::int64_t lastClock, bool lastMpeg1) {
  if (pack.mpeg1 != lastMpeg1) return true;
  const bool goesOn = pack.clock >= lastClock && pack.clock - lastClock <= kResumeClockGap;
  if (goesOn) return false;
  if (pack.afterPadding) return true;
  return pack.systemHeader && !pack.sameNavigation;
}

namespace {

// The last DVD navigation pack a walk passed: where it lies, its system
// header (a longer one than kept here is told from every other) and the
// sector number its PCI packet gives it (nv_pck_lbn: counted in sectors of
// 2048 bytes from the start of the disc's VOB files, which an authoring
// program fills in and ffmpeg leaves 0).
class LastNavigation {
 public:
  // Whether the navigation pack at offset at, with the system header h of
  // size bytes and the sector number sector, goes on from the last one:
  // the same system header, and a sector number that counts the sectors
  // between them. Keeps it as the last one.
  bool GoesOn(std::int64_t at, const std::uint8_t* h, std::int64_t size, std::uint32_t sector) {
    const std::int64_t apart = at - at_;
    const bool goesOn = size_ > 0 && size == size_ && std::equal(h, h + size, bytes_.begin()) &&
                        apart > 0 && apart % kSector == 0 &&
                        std::int64_t{sector} == std::int64_t{sector_} + apart / kSector;
    at_ = at;
    sector_ = sector;
    size_ = size <= static_cast<std::int64_t>(bytes_.size()) ? size : -1;
    if (size_ > 0) std::copy(h, h + size, bytes_.begin());
    return goesOn;
  }

 private:
  static constexpr std::int64_t kSector = 2048;
  std::array<std::uint8_t, 64> bytes_{};
  std::int64_t size_ = -1;  // -1: none kept
  std::int64_t at_ = 0;
  std::uint32_t sector_ = 0;
};

// How many zero bytes at b (n of them at hand) lie before a pack start code
// that follows them within kMostPackPadding; 0 when none does.
std::int64_t PaddingBeforePack(const std::uint8_t* b, std::int64_t n) {
  std::int64_t z = 0;
  while (z < n && b[z] == 0) ++z;
  // The start code's own two zeros end the run: 00 .. 00 00 00 01 BA.
  if (z < 3 || z + 1 >= n || b[z] != 0x01 || b[z + 1] != kPackCode) return 0;
  return z - 2 <= kMostPackPadding ? z - 2 : 0;
}

}  // namespace

std::int64_t WalkPacks(BufferedReader& reader, std::int64_t p, std::int64_t limit, WalkStop* how) {
  WalkStop stop;
  bool lastMpeg1 = false;  // the kind of the last pack header passed
  LastNavigation lastNavigation;
  bool afterPadding = false;  // zero bytes were crossed to the item at hand
  std::int64_t packPadding = 0;  // how many were crossed last
  std::int64_t runningEnd = p + kCodeSize;
  std::int64_t at = p;
  // Every item moves the walk forward by at least 4 bytes, a pack's padding
  // by at least 1, and no item may end past the limit.
  while (limit - at >= kCodeSize) {
    std::span<const std::uint8_t> b;
    if (!reader.Seek(at) || !reader.Peek(kCodeSize, &b)) break;
    if (!IsPrefix(b.data())) {
      // Zeros that end a pack, then the next pack.
      if (b[0] != 0 || afterPadding) break;
      reader.ClearError();
      if (!reader.Peek(std::min({kMostPackPadding + kCodeSize, limit - at, reader.Remaining()}), &b))
        break;
      const std::int64_t padding =
          PaddingBeforePack(b.data(), static_cast<std::int64_t>(b.size()));
      if (padding == 0) {
        // No pack follows: the last pack ends with as many zeros as the one
        // before it did, where they are there and the walk ended at its
        // last item (zeros after them are the file's slack).
        if (packPadding > 0 && runningEnd == at && static_cast<std::int64_t>(b.size()) >= packPadding &&
            std::all_of(b.begin(), b.begin() + packPadding, [](std::uint8_t x) { return x == 0; }))
          runningEnd = at + packPadding;
        break;
      }
      at += padding;
      packPadding = padding;
      afterPadding = true;
      continue;
    }
    const std::uint8_t code = b[3];
    std::int64_t size = 0;
    if (code == kPackCode) {
      if (!reader.Peek(std::min(kLongestPackHeader, limit - at), &b)) break;
      size = PackHeaderSize(b.data(), static_cast<std::int64_t>(b.size()));
      if (size == 0 || size > limit - at) break;
      PackMet pack;
      pack.mpeg1 = !IsMpeg2Pack(b.data());
      pack.clock = PackClock(b.data());
      pack.afterPadding = afterPadding;
      // The system header that follows at once, and the start code behind
      // it, when they are at hand.
      std::int64_t systemHeaderSize = 0;
      if (reader.Peek(std::min(size + kPesHeaderSize, reader.Remaining()), &b) &&
          static_cast<std::int64_t>(b.size()) == size + kPesHeaderSize) {
        const std::uint8_t* next = b.data() + size;
        pack.systemHeader = IsPrefix(next) && next[3] == kSystemHeaderCode;
        if (pack.systemHeader) systemHeaderSize = kPesHeaderSize + LoadU16BE(next + 4);
      }
      reader.ClearError();
      // A navigation pack: the PCI packet (its payload's first byte, the
      // substream, 0), and the first field behind it, the pack's sector
      // number.
      const std::int64_t navigation = size + systemHeaderSize + kPesHeaderSize + 1 + 4;
      if (pack.systemHeader &&
          reader.Peek(std::min(navigation, reader.Remaining()), &b) &&
          static_cast<std::int64_t>(b.size()) == navigation) {
        const std::uint8_t* header = b.data() + size;
        const std::uint8_t* pci = header + systemHeaderSize;
        if (IsPrefix(pci) && pci[3] == kPrivateStream2 && pci[kPesHeaderSize] == 0)
          pack.sameNavigation = lastNavigation.GoesOn(at, header, systemHeaderSize,
                                                      LoadU32BE(pci + kPesHeaderSize + 1));
      }
      reader.ClearError();
      if (stop.lastClock >= 0 && StartsNewStream(pack, stop.lastClock, lastMpeg1)) {
        // A later pack may begin the next stream: the running end stays
        // before it.
        stop.newStream = true;
        break;
      }
      stop.lastClock = pack.clock;
      lastMpeg1 = pack.mpeg1;
      afterPadding = false;
      at += size;
      continue;
    }
    if (afterPadding) break;  // zeros lead to pack start codes only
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
