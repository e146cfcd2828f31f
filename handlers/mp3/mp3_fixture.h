#pragma once
// MPEG audio streams built in code for the MP3 handler's tests.

#include <cstdint>
#include <string>

#include "mpeg_audio_frame.h"
#include "tests/support/handler_checks.h"

namespace mp3test {

using zvtest::Bytes;

struct FrameSpec {
  int version = 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  int layer = 1;    // 1 layer III, 2 layer II, 3 layer I
  int rateIndex = 9;
  int sampleIndex = 0;
  int padding = 0;
  int emphasis = 0;
};

inline Bytes Header(const FrameSpec& f) {
  return {0xFF, static_cast<std::uint8_t>(0xE0 | f.version << 3 | f.layer << 1 | 1),
          static_cast<std::uint8_t>(f.rateIndex << 4 | f.sampleIndex << 2 | f.padding << 1),
          static_cast<std::uint8_t>(0x40 | f.emphasis)};
}

// n frames of the given kind, each of its standard length, the payload
// bytes 0x55 (never a sync byte). A header that is no frame (reserved
// emphasis) is spaced as the same frame with emphasis 0 would be.
inline Bytes Frames(int n, const FrameSpec& f = {}) {
  const Bytes header = Header(f);
  FrameSpec plain = f;
  plain.emphasis = 0;
  const int length = mp3::FrameLength(Header(plain).data(), 1, 1 << 20);
  Bytes out;
  for (int i = 0; i < n; ++i) {
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), static_cast<std::size_t>(length - 4), 0x55);
  }
  return out;
}

inline Bytes Id3v1() {
  Bytes tag;
  zvtest::Append(tag, "TAG");
  tag.resize(128, 'a');
  return tag;
}

// An ID3v2 tag whose size bytes are s6..s9 (7 bits each), filled with zeros.
inline Bytes Id3v2(std::uint8_t s6, std::uint8_t s7, std::uint8_t s8, std::uint8_t s9) {
  Bytes tag = {'I', 'D', '3', 3, 0, 0, s6, s7, s8, s9};
  const std::size_t size = std::size_t{s6} << 21 | std::size_t{s7} << 14 | std::size_t{s8} << 7 | s9;
  tag.resize(10 + size, 0);
  return tag;
}

// A small xorshift generator: the same numbers for the same seed everywhere.
class Random {
 public:
  explicit Random(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
  // A number in 0..n-1.
  std::uint32_t operator()(std::uint32_t n) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_ % n;
  }

 private:
  std::uint32_t state_;
};

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace mp3test
