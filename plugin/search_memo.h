#pragma once
// SearchMemo: what a handler's last long search learnt about the scan's
// stream, kept between FindStart calls, so that the later blocks that search
// already passed over are answered from it instead of being read again.
//
// Why: a handler that searches forward from a block up to "MaxSize" (for an
// end code, the last frame of an audio stream, the end of a text) is asked
// again at nearly every later block inside the same data. Where such a search
// is refused (nothing that qualifies lies within max), the scan goes on with
// the next block, and each of those searches reads up to max bytes again: the
// work grows with the square of the data's length. With a memo the search
// records where it started, how far it examined the stream (its frontier) and
// what it met on the way (Learnt, a type of the handler's own); a search from
// a block inside that extent takes those answers and reads only beyond the
// frontier, moving it on. The reads then stay linear in the medium.
//
// When a record applies: the scan asks each handler about the blocks of one
// stream in rising order, and every scan makes a new stream and starts again
// near block 0. Observe(), called at the top of every FindStart, therefore
// forgets the record when the stream is another object, has another size, or
// is asked about a position that does not lie beyond the last one observed.
// A new stream can be created at the old one's address with the same size;
// for that case the record keeps a seal, up to 16 bytes that the search read
// at a position of its choice (the block where the search began, say), and the
// handler compares them whenever it reads there again: a medium that changed
// under the same stream object is caught there, and the record is forgotten.
//
// One memo per handler object; it is not shared between threads (the scan
// calls a handler from one thread).

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>

class CDataStream;

namespace zv {

template <typename Learnt>
class SearchMemo {
 public:
  static constexpr std::size_t kMaxSeal = 16;

  // Called at the top of every FindStart with the scan's stream and the
  // block's position, before anything else.
  void Observe(const CDataStream* stream, std::int64_t size, std::int64_t position) {
    if (stream != stream_ || size != size_ || position <= lastObserved_) Forget();
    stream_ = stream;
    size_ = size;
    lastObserved_ = position;
  }

  // The record, when one was made on the observed stream and its extent
  // [Start(), Frontier()) holds position; null otherwise.
  Learnt* Covering(std::int64_t position) {
    if (!valid_ || position < start_ || position >= frontier_) return nullptr;
    return &learnt_;
  }

  // Replaces the record by a fresh one for a search that starts at start and
  // has examined nothing yet (frontier = start).
  Learnt& Begin(std::int64_t start) {
    valid_ = true;
    start_ = start;
    frontier_ = start;
    sealLength_ = 0;
    learnt_ = Learnt{};
    return learnt_;
  }

  // The record made by the last Begin, whatever it covers; null when there
  // is none (never made, or forgotten).
  Learnt* Record() { return valid_ ? &learnt_ : nullptr; }

  std::int64_t Start() const { return start_; }
  std::int64_t Frontier() const { return frontier_; }

  // Everything before frontier has been examined; the frontier never moves
  // back.
  void Advance(std::int64_t frontier) { frontier_ = std::max(frontier_, frontier); }

  // Keeps up to kMaxSeal bytes read at offset at.
  void SetSeal(std::int64_t at, std::span<const std::uint8_t> bytes) {
    sealAt_ = at;
    sealLength_ = std::min(bytes.size(), kMaxSeal);
    std::memcpy(seal_.data(), bytes.data(), sealLength_);
  }
  std::int64_t SealAt() const { return sealLength_ > 0 ? sealAt_ : -1; }
  std::size_t SealLength() const { return sealLength_; }
  // False, and the record forgotten, when bytes (read again at SealAt())
  // differ from the seal; true without a seal.
  bool SealHolds(std::span<const std::uint8_t> bytes) {
    if (sealLength_ == 0) return true;
    if (bytes.size() >= sealLength_ && std::memcmp(bytes.data(), seal_.data(), sealLength_) == 0)
      return true;
    Forget();
    return false;
  }

  void Forget() {
    valid_ = false;
    sealLength_ = 0;
  }

 private:
  const CDataStream* stream_ = nullptr;
  std::int64_t size_ = -1;
  std::int64_t lastObserved_ = -1;
  bool valid_ = false;
  std::int64_t start_ = 0;
  std::int64_t frontier_ = 0;
  std::int64_t sealAt_ = 0;
  std::size_t sealLength_ = 0;
  std::array<std::uint8_t, kMaxSeal> seal_{};
  Learnt learnt_{};
};

}  // namespace zv
