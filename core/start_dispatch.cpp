/*
 * Decides which content handlers to ask, at a block, whether a file starts there, from the start
 * signatures each handler declares. The constructor reads each declaration once. A handler whose
 * declaration is missing, unreadable or has a condition of no reach stays asked at every block.
 * The other signatures are filed into lookup tables: fixed patterns at offsets 0 and 1 by the
 * block's first two bytes, other fixed patterns by the byte at their offset, range-searched
 * patterns by their first byte, and the rest into a list tested one by one. Select walks those
 * tables over a block's first reach_ bytes, and SelectStrong checks only patterns with many fixed
 * bits over a buffer of any size. Both mark one flag per declaration index in ask.
 */
#include "core/start_dispatch.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace ZV {
namespace {

// Declarations longer than this are not asked for: the handler is asked at
// every block instead.
constexpr int kMaxSignatures = 1024;

// Only the mask's set bits are compared. With mask 0xF0 and pattern 0x47, bytes 0x40 to 0x4F
// match, and a mask of 0 matches any byte.
bool ByteMatches(std::uint8_t b, const CStartSignature& s, int k) {
  return (b & s.Mask[k]) == (s.Pattern[k] & s.Mask[k]);
}

// Whether the pattern's bytes after its first match at at.
bool RestMatches(const CStartSignature& s, const std::uint8_t* at) {
  // Starts at the second byte: each caller has already matched the first, by a filing's key, by
  // memchr or explicitly.
  for (std::int32_t k = 1; k < s.Length; ++k)
    if (!ByteMatches(at[k], s, k)) return false;
  return true;
}

bool FixedPattern(const CStartSignature& s) {
  return s.Kind == CStartSignature::kPattern && s.Range == 0;
}

// A pattern searched for over a range of offsets by its first byte, whole.
bool SearchedPattern(const CStartSignature& s) {
  // Select finds candidates with memchr for the exact first byte, so a partly masked first byte
  // would miss its other matching values.
  return s.Kind == CStartSignature::kPattern && s.Range > 0 && s.Mask[0] == 0xFF;
}

}  // namespace

bool CStartDispatch::Filed(const CStartSignature& s) { return FixedPattern(s) && s.Offset <= 1; }

bool CStartDispatch::MayHold(const CStartSignature& s, int index, std::uint8_t b) {
  // At offset 1 the pattern's first byte is the block's second, so the block's first byte is
  // unconstrained.
  if (s.Offset == 1) return index == 0 || ByteMatches(b, s, 0);
  if (index == 0) return ByteMatches(b, s, 0);
  // A one-byte pattern at offset 0 leaves the second byte free, so it is filed under all 256 of
  // its values.
  return s.Length < 2 || ByteMatches(b, s, 1);
}

template <typename ForEachValue>
void CStartDispatch::Fill(Filing& filing, const std::vector<std::uint32_t>& entries,
                          std::size_t values, ForEachValue&& forEachValue) {
  // Counted first, then placed.
  filing.first.assign(values + 1, 0);
  for (std::uint32_t e : entries) forEachValue(e, [&](std::size_t v) { ++filing.first[v + 1]; });
  for (std::size_t v = 1; v <= values; ++v) filing.first[v] += filing.first[v - 1];
  filing.list.resize(filing.first[values]);
  // next holds each value's next free slot, starting at its first.
  std::vector<std::uint32_t> next(filing.first.begin(), filing.first.end() - 1);
  for (std::uint32_t e : entries)
    forEachValue(e, [&](std::size_t v) { filing.list[next[v]++] = e; });
}

CStartDispatch::CStartDispatch(std::span<CStartDeclaration* const> declarations)
    : always_(declarations.size(), 1) {
  std::vector<CStartSignature> declared;
  for (std::size_t k = 0; k < declarations.size(); ++k) {
    if (declarations[k] == nullptr) continue;
    const int count = declarations[k]->GetStartSignatures(nullptr, 0);
    // A count of zero or less, a count over kMaxSignatures, or a second call returning a different
    // count leaves the handler asked everywhere.
    if (count <= 0 || count > kMaxSignatures) continue;
    declared.assign(static_cast<std::size_t>(count), CStartSignature{});
    if (declarations[k]->GetStartSignatures(declared.data(), count) != count) continue;
    // One condition the scan cannot read leaves the handler asked everywhere.
    if (std::any_of(declared.begin(), declared.end(),
                    [](const CStartSignature& s) { return zv::SignatureReach(s) == 0; }))
      continue;
    always_[k] = 0;
    for (const CStartSignature& s : declared) {
      Entry entry{s, static_cast<std::uint32_t>(k), 0};
      if (s.Kind == CStartSignature::kByteSet) {
        entry.byteSet = static_cast<std::uint32_t>(byteSets_.size());
        // Each byte set gets its own membership table, so Holds tests a byte with one lookup.
        std::array<std::uint8_t, 256>& table = byteSets_.emplace_back();
        for (unsigned v = 0; v < 256; ++v)
          table[v] = zv::InByteSet(s, static_cast<std::uint8_t>(v));
      }
      entries_.push_back(entry);
      // reach_ ends as the furthest reach of any accepted signature, which is the number of bytes
      // Select reads at each block.
      reach_ = std::max<std::int64_t>(reach_, zv::SignatureReach(s));
    }
  }
  // With no entries, Select returns before touching firstTwoUsed_, which stays empty.
  if (entries_.empty()) return;

  std::vector<std::uint32_t> firstTwo;
  std::vector<std::vector<std::uint32_t>> atOffset;  // parallel to byOffset_
  for (std::uint32_t e = 0; e < entries_.size(); ++e) {
    const CStartSignature& s = entries_[e].signature;
    if (Filed(s)) {
      firstTwo.push_back(e);
    } else if (FixedPattern(s)) {
      auto it = std::find_if(byOffset_.begin(), byOffset_.end(),
                             [&](const Filing& f) { return f.offset == s.Offset; });
      if (it == byOffset_.end()) {
        byOffset_.emplace_back().offset = s.Offset;
        atOffset.emplace_back();
        it = byOffset_.end() - 1;
      }
      atOffset[static_cast<std::size_t>(it - byOffset_.begin())].push_back(e);
    } else if (SearchedPattern(s)) {
      auto it = std::find_if(searches_.begin(), searches_.end(),
                             [&](const Search& f) { return f.byte == s.Pattern[0]; });
      if (it == searches_.end()) {
        // Searched patterns are grouped by their first byte. The group's span widens to cover each
        // member's offset through offset plus range.
        searches_.push_back({s.Pattern[0], s.Offset, s.Offset + s.Range, {}});
        it = searches_.end() - 1;
      }
      it->from = std::min(it->from, s.Offset);
      it->to = std::max(it->to, s.Offset + s.Range);
      it->entries.push_back(e);
    } else {
      unfiled_.push_back(e);
    }
  }

  // Under every (b0, b1) the entry may hold for.
  Fill(byFirstTwo_, firstTwo, 65536, [&](std::uint32_t e, auto&& visit) {
    const CStartSignature& s = entries_[e].signature;
    for (unsigned b0 = 0; b0 < 256; ++b0) {
      // An entry is filed under every key its two bytes allow. For example, a full-mask pattern at
      // offset 1 takes 256 keys, one per possible first byte.
      if (!MayHold(s, 0, static_cast<std::uint8_t>(b0))) continue;
      for (unsigned b1 = 0; b1 < 256; ++b1)
        if (MayHold(s, 1, static_cast<std::uint8_t>(b1))) visit(std::size_t{b0 << 8 | b1});
    }
  });
  // Sets one bit per key that has entries, so Select skips an empty key after a single bit test.
  firstTwoUsed_.assign(65536 / 64, 0);
  for (std::size_t v = 0; v < 65536; ++v)
    if (byFirstTwo_.first[v] != byFirstTwo_.first[v + 1])
      firstTwoUsed_[v / 64] |= std::uint64_t{1} << (v % 64);
  // Under every value its first byte may have.
  for (std::size_t g = 0; g < byOffset_.size(); ++g)
    Fill(byOffset_[g], atOffset[g], 256, [&](std::uint32_t e, auto&& visit) {
      for (unsigned b = 0; b < 256; ++b)
        if (ByteMatches(static_cast<std::uint8_t>(b), entries_[e].signature, 0))
          visit(std::size_t{b});
    });
  FileStrongStarts();
}

bool CStartDispatch::StrongStart(const CStartSignature& s) {
  if (s.Kind != CStartSignature::kPattern || zv::SignatureReach(s) == 0) return false;
  int bits = 0;
  for (std::int32_t k = 0; k < s.Length; ++k) bits += std::popcount(s.Mask[k]);
  // Counts fixed bits across the whole pattern. Four full-mask bytes at offset 8 give 32 and count
  // as strong. Three at offset 0 give 24 and count; three at offset 4 do not.
  return bits >= 32 || (bits >= 24 && s.Offset == 0);
}

void CStartDispatch::FileStrongStarts() {
  std::vector<std::vector<std::uint32_t>> atOffset;  // parallel to strongByOffset_
  for (std::uint32_t e = 0; e < entries_.size(); ++e) {
    const CStartSignature& s = entries_[e].signature;
    if (!StrongStart(s)) continue;
    strongEntries_.push_back(e);
    auto it = std::find_if(strongByOffset_.begin(), strongByOffset_.end(),
                           [&](const Filing& f) { return f.offset == s.Offset; });
    if (it == strongByOffset_.end()) {
      strongByOffset_.emplace_back().offset = s.Offset;
      atOffset.emplace_back();
      it = strongByOffset_.end() - 1;
    }
    atOffset[static_cast<std::size_t>(it - strongByOffset_.begin())].push_back(e);
  }
  for (std::size_t g = 0; g < strongByOffset_.size(); ++g)
    Fill(strongByOffset_[g], atOffset[g], 256, [&](std::uint32_t e, auto&& visit) {
      for (unsigned b = 0; b < 256; ++b)
        if (ByteMatches(static_cast<std::uint8_t>(b), entries_[e].signature, 0))
          visit(std::size_t{b});
    });
}

void CStartDispatch::SelectStrong(const std::uint8_t* bytes, std::int64_t size,
                                  std::vector<std::uint8_t>& ask) const {
  ask.assign(always_.size(), 0);
  for (const Filing& filing : strongByOffset_) {
    // Works on a buffer of size bytes, so a filing past its end or a pattern running past it is
    // skipped. ask starts all zero, so handlers that Select asks everywhere are marked here only
    // on a strong match.
    if (filing.offset >= size) continue;
    const std::size_t v = bytes[filing.offset];
    for (std::uint32_t i = filing.first[v]; i < filing.first[v + 1]; ++i) {
      const Entry& entry = entries_[filing.list[i]];
      const CStartSignature& s = entry.signature;
      // At the first offset only, and only with every byte it looks at there.
      if (!ask[entry.handler] && s.Offset + s.Length <= size && RestMatches(s, bytes + s.Offset))
        ask[entry.handler] = 1;
    }
  }
}

bool CStartDispatch::Holds(std::uint32_t e, const std::uint8_t* bytes) const {
  const Entry& entry = entries_[e];
  const CStartSignature& s = entry.signature;
  if (FixedPattern(s))
    return ByteMatches(bytes[s.Offset], s, 0) && RestMatches(s, bytes + s.Offset);
  if (s.Kind == CStartSignature::kByteSet) {
    const std::array<std::uint8_t, 256>& table = byteSets_[entry.byteSet];
    // Each byte from Offset to Offset + Range inclusive must be in the set; a Range of 0 tests one
    // byte.
    for (std::int32_t at = s.Offset; at <= s.Offset + s.Range; ++at)
      if (!table[bytes[at]]) return false;
    return true;
  }
  // Any other kind is left to zv::SignatureMatches over the first reach_ bytes.
  return zv::SignatureMatches(
      s, std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(reach_)));
}

void CStartDispatch::Select(const std::uint8_t* bytes, std::vector<std::uint8_t>& ask) const {
  ask.assign(always_.begin(), always_.end());
  if (entries_.empty()) return;
  // Every entry's bytes lie within the first reach_ bytes.
  const auto test = [&](std::uint32_t e) {
    std::uint8_t& asked = ask[entries_[e].handler];
    if (!asked && Holds(e, bytes)) asked = 1;
  };
  const auto testFiled = [&](const Filing& filing, std::size_t v) {
    for (std::uint32_t i = filing.first[v]; i < filing.first[v + 1]; ++i) test(filing.list[i]);
  };
  const std::size_t firstTwo =
      reach_ >= 2 ? (std::size_t{bytes[0]} << 8 | bytes[1]) : std::size_t{bytes[0]} << 8;
  if ((firstTwoUsed_[firstTwo / 64] >> (firstTwo % 64)) & 1) testFiled(byFirstTwo_, firstTwo);
  for (const Filing& filing : byOffset_) testFiled(filing, bytes[filing.offset]);
  for (const Search& search : searches_) {
    std::size_t open = 0;
    // open counts the group's entries whose handler is still unasked; the search stops once it
    // reaches 0.
    for (std::uint32_t e : search.entries) open += !ask[entries_[e].handler];
    for (std::int32_t at = search.from; open > 0 && at <= search.to; ++at) {
      const void* hit =
          std::memchr(bytes + at, search.byte, static_cast<std::size_t>(search.to + 1 - at));
      if (hit == nullptr) break;
      at = static_cast<std::int32_t>(static_cast<const std::uint8_t*>(hit) - bytes);
      for (std::uint32_t e : search.entries) {
        const Entry& entry = entries_[e];
        const CStartSignature& s = entry.signature;
        if (ask[entry.handler] || at < s.Offset || at > s.Offset + s.Range ||
            !RestMatches(s, bytes + at))
          continue;
        ask[entry.handler] = 1;
        open = 0;
        // Asking one handler can settle its other entries in this group, so open is recounted.
        for (std::uint32_t other : search.entries) open += !ask[entries_[other].handler];
      }
    }
  }
  // Signatures fitting no table are tested one by one at every block.
  for (std::uint32_t e : unfiled_) test(e);
}

}  // namespace ZV
