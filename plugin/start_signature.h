#pragma once
// CStartSignature: one condition on the first bytes of a block, through which
// a content handler declares where its FindStart can answer. The scan looks
// up every block's first bytes in one table built from the enabled handlers'
// declarations and asks a declaring handler only at the blocks that pass one
// of its conditions; a handler that declares nothing is asked at every block.
//
// A declaration is a promise about FindStart with the stream positioned at a
// block's first byte: where none of its conditions holds, FindStart answers
// found = false, writes no log line and changes nothing that a later call
// would see. It may be wider than FindStart's own test, never narrower.
//
// The struct is plain data of fixed layout, filled by the handler's library
// and read by the core's.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <utility>

struct CStartSignature {
  // Kind: Pattern (under Mask) stands with its first byte at one of the
  // offsets Offset .. Offset + Range from the block's first byte.
  static constexpr std::int32_t kPattern = 1;
  // Kind: every byte at offsets Offset .. Offset + Range from the block's
  // first byte is one of the set ByteSet (Offset 0, Range 0: the first byte).
  static constexpr std::int32_t kByteSet = 2;
  static constexpr int kMaxPattern = 16;
  // Furthest a condition may look, in bytes from the block's first byte
  // (Offset + Range + Length); a declaration beyond it is not used.
  static constexpr std::int32_t kMaxReach = 4096;

  std::int32_t Kind = 0;
  // Offsets in bytes; for kPattern, Range 0 is one fixed offset.
  std::int32_t Offset = 0;
  std::int32_t Range = 0;
  // kPattern: bytes of Pattern and Mask used, 1 .. kMaxPattern. A byte b of
  // the block matches when (b & Mask[k]) == (Pattern[k] & Mask[k]).
  std::int32_t Length = 0;
  std::uint8_t Pattern[kMaxPattern] = {};
  std::uint8_t Mask[kMaxPattern] = {};
  // kByteSet: byte value v is in the set when bit (v & 7) of ByteSet[v >> 3]
  // is set.
  std::uint8_t ByteSet[32] = {};
};

namespace zv {

// Bytes from a block's first byte that the condition looks at; 0 for one the
// scan cannot use (unknown kind, sizes out of range).
inline std::int32_t SignatureReach(const CStartSignature& s) {
  if (s.Kind != CStartSignature::kPattern && s.Kind != CStartSignature::kByteSet) return 0;
  const std::int32_t length = s.Kind == CStartSignature::kByteSet ? 1 : s.Length;
  if (s.Offset < 0 || s.Range < 0 || length < 1 || length > CStartSignature::kMaxPattern ||
      s.Offset > CStartSignature::kMaxReach || s.Range > CStartSignature::kMaxReach)
    return 0;
  const std::int32_t reach = s.Offset + s.Range + length;
  return reach <= CStartSignature::kMaxReach ? reach : 0;
}

// Whether v is one of a kByteSet condition's bytes.
inline bool InByteSet(const CStartSignature& s, std::uint8_t v) {
  return (s.ByteSet[v >> 3] >> (v & 7)) & 1;
}

// Whether the condition holds for a block whose first bytes are bytes (at
// least SignatureReach(s) of them; fewer never match).
inline bool SignatureMatches(const CStartSignature& s, std::span<const std::uint8_t> bytes) {
  const std::int32_t reach = SignatureReach(s);
  if (reach == 0 || bytes.size() < static_cast<std::size_t>(reach)) return false;
  const std::uint8_t* data = bytes.data();
  if (s.Kind == CStartSignature::kByteSet) {
    for (std::int32_t at = s.Offset; at < reach; ++at)
      if (!InByteSet(s, data[at])) return false;
    return true;
  }
  const std::uint8_t first = s.Pattern[0] & s.Mask[0];
  const std::int32_t last = s.Offset + s.Range;
  for (std::int32_t at = s.Offset; at <= last; ++at) {
    if (s.Mask[0] == 0xFF) {
      // Most patterns start with a whole byte: skip to its next occurrence.
      const void* hit = std::memchr(data + at, first, static_cast<std::size_t>(last + 1 - at));
      if (hit == nullptr) return false;
      at = static_cast<std::int32_t>(static_cast<const std::uint8_t*>(hit) - data);
    } else if ((data[at] & s.Mask[0]) != first) {
      continue;
    }
    std::int32_t k = 1;
    while (k < s.Length && (data[at + k] & s.Mask[k]) == (s.Pattern[k] & s.Mask[k])) ++k;
    if (k == s.Length) return true;
  }
  return false;
}

// Builders for handlers' declarations.
// bytes at offsets offset .. offset + range, compared whole.
inline CStartSignature PatternSignature(std::span<const std::uint8_t> bytes, std::int32_t offset = 0,
                                        std::int32_t range = 0) {
  CStartSignature s;
  s.Kind = CStartSignature::kPattern;
  s.Offset = offset;
  s.Range = range;
  s.Length = static_cast<std::int32_t>(
      bytes.size() < CStartSignature::kMaxPattern ? bytes.size() : CStartSignature::kMaxPattern);
  for (std::int32_t k = 0; k < s.Length; ++k) {
    s.Pattern[k] = bytes[static_cast<std::size_t>(k)];
    s.Mask[k] = 0xFF;
  }
  return s;
}
// The bytes listed.
inline CStartSignature BytesSignature(std::initializer_list<std::uint8_t> bytes,
                                      std::int32_t offset = 0, std::int32_t range = 0) {
  return PatternSignature(std::span<const std::uint8_t>(bytes.begin(), bytes.size()), offset, range);
}
// The characters of text (no terminating zero).
inline CStartSignature TextSignature(const char* text, std::int32_t offset = 0,
                                     std::int32_t range = 0) {
  return PatternSignature(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text)),
      offset, range);
}
// bytes under mask (as many mask bytes as pattern bytes).
inline CStartSignature MaskedSignature(std::initializer_list<std::uint8_t> bytes,
                                       std::initializer_list<std::uint8_t> mask,
                                       std::int32_t offset = 0, std::int32_t range = 0) {
  CStartSignature s = BytesSignature(bytes, offset, range);
  std::int32_t k = 0;
  for (std::uint8_t m : mask)
    if (k < s.Length) s.Mask[k++] = m;
  return s;
}
// Every byte at offsets offset .. offset + range in [low, high] for one of
// the pairs of ranges (the defaults: the first byte).
inline CStartSignature ByteSetSignature(
    std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> ranges, std::int32_t offset = 0,
    std::int32_t range = 0) {
  CStartSignature s;
  s.Kind = CStartSignature::kByteSet;
  s.Offset = offset;
  s.Range = range;
  for (const auto& [low, high] : ranges)
    for (unsigned v = low; v <= high; ++v) s.ByteSet[v >> 3] |= std::uint8_t(1u << (v & 7));
  return s;
}

// Copies a declaration into the caller's list (GetStartSignatures): as many
// as capacity takes; returns how many there are.
inline int DeclareSignatures(std::span<const CStartSignature> declared, CStartSignature* list,
                             int capacity) {
  const int count = static_cast<int>(declared.size());
  for (int i = 0; i < count && i < capacity && list != nullptr; ++i) list[i] = declared[static_cast<std::size_t>(i)];
  return count;
}

}  // namespace zv
