#pragma once
// SpanReader: bounds-checked reads of little- and big-endian integers from a
// byte span. Every read that does not fit answers false and leaves the
// position where it was; nothing is ever read outside the span. The one
// implementation of byte-order decoding: the platform layer reads file
// formats with it, and plugin/span_reader.h hands it on to the plugins.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace plat {

class SpanReader {
 public:
  explicit SpanReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  SpanReader(const void* data, std::size_t size)
      : bytes_(static_cast<const std::uint8_t*>(data), size) {}

  std::size_t Position() const { return pos_; }
  std::size_t Size() const { return bytes_.size(); }
  std::size_t Remaining() const { return bytes_.size() - pos_; }

  // Moves to an absolute position within 0..size; false (no move) beyond.
  bool Seek(std::size_t position) {
    if (position > bytes_.size()) return false;
    pos_ = position;
    return true;
  }
  bool Skip(std::size_t count) {
    if (count > Remaining()) return false;
    pos_ += count;
    return true;
  }

  bool ReadU8(std::uint8_t* out) { return ReadUnsigned<1, false>(out); }
  bool ReadU16LE(std::uint16_t* out) { return ReadUnsigned<2, false>(out); }
  bool ReadU16BE(std::uint16_t* out) { return ReadUnsigned<2, true>(out); }
  bool ReadU32LE(std::uint32_t* out) { return ReadUnsigned<4, false>(out); }
  bool ReadU32BE(std::uint32_t* out) { return ReadUnsigned<4, true>(out); }
  bool ReadU64LE(std::uint64_t* out) { return ReadUnsigned<8, false>(out); }
  bool ReadU64BE(std::uint64_t* out) { return ReadUnsigned<8, true>(out); }
  // The byte order chosen at run time (a file that states its own order).
  bool ReadU16(bool bigEndian, std::uint16_t* out) {
    return bigEndian ? ReadU16BE(out) : ReadU16LE(out);
  }
  bool ReadU32(bool bigEndian, std::uint32_t* out) {
    return bigEndian ? ReadU32BE(out) : ReadU32LE(out);
  }

  // Copies count bytes out.
  bool ReadBytes(void* out, std::size_t count) {
    if (count > Remaining()) return false;
    if (count != 0) std::memcpy(out, bytes_.data() + pos_, count);
    pos_ += count;
    return true;
  }
  // A view of the next count bytes, consumed.
  bool ReadSpan(std::size_t count, std::span<const std::uint8_t>* out) {
    if (count > Remaining()) return false;
    *out = bytes_.subspan(pos_, count);
    pos_ += count;
    return true;
  }

  // Reads at an absolute offset without moving the position.
  template <typename T>
  static bool PeekAt(std::span<const std::uint8_t> bytes, std::size_t offset, bool bigEndian,
                     T* out) {
    if (offset > bytes.size() || sizeof(T) > bytes.size() - offset) return false;
    *out = Decode<T>(bytes.data() + offset, bigEndian);
    return true;
  }

  template <typename T>
  static T Decode(const std::uint8_t* p, bool bigEndian) {
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      std::size_t shift = bigEndian ? (sizeof(T) - 1 - i) * 8 : i * 8;
      value |= static_cast<T>(static_cast<T>(p[i]) << shift);
    }
    return value;
  }

 private:
  template <std::size_t N, bool BigEndian, typename T>
  bool ReadUnsigned(T* out) {
    static_assert(sizeof(T) == N);
    if (N > Remaining()) return false;
    *out = Decode<T>(bytes_.data() + pos_, BigEndian);
    pos_ += N;
    return true;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// Byte-order helpers for code that has checked its bounds already.
inline std::uint16_t LoadU16LE(const std::uint8_t* p) {
  return SpanReader::Decode<std::uint16_t>(p, false);
}
inline std::uint16_t LoadU16BE(const std::uint8_t* p) {
  return SpanReader::Decode<std::uint16_t>(p, true);
}
inline std::uint32_t LoadU32LE(const std::uint8_t* p) {
  return SpanReader::Decode<std::uint32_t>(p, false);
}
inline std::uint32_t LoadU32BE(const std::uint8_t* p) {
  return SpanReader::Decode<std::uint32_t>(p, true);
}
inline std::uint64_t LoadU64LE(const std::uint8_t* p) {
  return SpanReader::Decode<std::uint64_t>(p, false);
}
inline std::uint64_t LoadU64BE(const std::uint8_t* p) {
  return SpanReader::Decode<std::uint64_t>(p, true);
}

}  // namespace plat
