#pragma once
// MPEG program stream packs, packets and end codes built in code for the handler's tests and the
// scan tests.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/handler_checks.h"

namespace mpegfix {

using zvtest::Bytes;

inline void Append(Bytes& out, const Bytes& more) {
  out.insert(out.end(), more.begin(), more.end());
}

// An MPEG-2 pack header (14 bytes + stuffing), as ffmpeg writes it.
inline Bytes Pack2(int stuffing = 0) {
  Bytes b = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04,
             0x00, 0x04, 0x01, 0x43, 0x43, 0x5B, static_cast<std::uint8_t>(0xF8 | stuffing)};
  b.insert(b.end(), static_cast<std::size_t>(stuffing), 0xFF);
  return b;
}
// An MPEG-2 pack header whose system clock reference is clock (90 kHz).
inline Bytes Pack2At(std::int64_t clock) {
  const auto bits = [clock](int shift, int mask) {
    return static_cast<int>(clock >> shift) & mask;
  };
  Bytes b = Pack2();
  b[4] = static_cast<std::uint8_t>(0x44 | bits(30, 7) << 3 | bits(28, 3));
  b[5] = static_cast<std::uint8_t>(bits(20, 0xFF));
  b[6] = static_cast<std::uint8_t>(bits(15, 0x1F) << 3 | 0x04 | bits(13, 3));
  b[7] = static_cast<std::uint8_t>(bits(5, 0xFF));
  b[8] = static_cast<std::uint8_t>(bits(0, 0x1F) << 3 | 0x04);
  return b;
}
// An MPEG-1 pack header (12 bytes).
inline Bytes Pack1() {
  return {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0xA1, 0xA1, 0xAD};
}
inline Bytes SystemHeader() {
  Bytes b = {0x00, 0x00, 0x01, 0xBB, 0x00, 0x0C};
  b.insert(b.end(), 12, 0xE0);
  return b;
}
// A PES packet of the stream id with a payload of length bytes (none of
// them a start code prefix).
inline Bytes Pes(std::uint8_t id, std::uint16_t length) {
  Bytes b = {0x00, 0x00, 0x01, id};
  zvtest::AppendU16BE(b, length);
  b.insert(b.end(), length, 0x5A);
  return b;
}
inline const Bytes kEndCode = {0x00, 0x00, 0x01, 0xB9};

// A whole pack: header, system header, a video and an audio packet.
inline Bytes WholePack(bool mpeg1 = false) {
  Bytes b = mpeg1 ? Pack1() : Pack2();
  Append(b, SystemHeader());
  Append(b, Pes(0xE0, 300));
  Append(b, Pes(0xC0, 100));
  return b;
}

// Bytes that are no start code prefix (and hold no end code).
inline Bytes Random(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(gen() | 0x10);
  return b;
}

// A pack start code whose header the walk cannot follow, then bytes: the
// stream is left to the end-code search.
inline Bytes Unfollowable(std::size_t n = 200) {
  Bytes b = {0x00, 0x00, 0x01, 0xBA};
  Append(b, Random(n, 7));
  return b;
}

}  // namespace mpegfix
