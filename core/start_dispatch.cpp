#include "core/start_dispatch.h"

#include <algorithm>

#include "plugin/content_handler.h"

namespace ZV {
namespace {

// Declarations longer than this are not asked for: the handler is asked at
// every block instead.
constexpr int kMaxSignatures = 1024;

bool ByteMatches(std::uint8_t b, const CStartSignature& s, int k) {
  return (b & s.Mask[k]) == (s.Pattern[k] & s.Mask[k]);
}

// A pattern at one fixed offset, compared in place: most declarations are
// of this kind, and the general matcher's search costs a call per entry.
bool FixedPatternMatches(const CStartSignature& s, const std::uint8_t* bytes) {
  const std::uint8_t* at = bytes + s.Offset;
  for (std::int32_t k = 0; k < s.Length; ++k)
    if (!ByteMatches(at[k], s, k)) return false;
  return true;
}

}  // namespace

bool CStartDispatch::Filed(const CStartSignature& s) {
  if (s.Kind == CStartSignature::kByteSet) return s.Offset <= 1;
  return s.Range == 0 && s.Offset <= 1;
}

bool CStartDispatch::MayHold(const CStartSignature& s, int index, std::uint8_t b) {
  if (s.Kind == CStartSignature::kByteSet)
    return index < s.Offset || index > s.Offset + s.Range || zv::InByteSet(s, b);
  if (s.Offset == 1) return index == 0 || ByteMatches(b, s, 0);
  if (index == 0) return ByteMatches(b, s, 0);
  return s.Length < 2 || ByteMatches(b, s, 1);
}

CStartDispatch::CStartDispatch(std::span<CContentHandler* const> handlers)
    : always_(handlers.size(), 1) {
  std::vector<CStartSignature> declared;
  for (std::size_t k = 0; k < handlers.size(); ++k) {
    const int count = handlers[k]->GetStartSignatures(nullptr, 0);
    if (count <= 0 || count > kMaxSignatures) continue;
    declared.assign(static_cast<std::size_t>(count), CStartSignature{});
    if (handlers[k]->GetStartSignatures(declared.data(), count) != count) continue;
    // One condition the scan cannot read leaves the handler asked everywhere.
    if (std::any_of(declared.begin(), declared.end(),
                    [](const CStartSignature& s) { return zv::SignatureReach(s) == 0; }))
      continue;
    always_[k] = 0;
    for (const CStartSignature& s : declared) {
      entries_.push_back({s, static_cast<std::uint32_t>(k)});
      reach_ = std::max<std::int64_t>(reach_, zv::SignatureReach(s));
    }
  }
  if (entries_.empty()) return;

  // Each filed entry goes under every (b0, b1) it may hold for: counted
  // first, then placed.
  std::vector<std::uint32_t> filedEntries;
  for (std::uint32_t e = 0; e < entries_.size(); ++e)
    (Filed(entries_[e].signature) ? filedEntries : unfiled_).push_back(e);
  const auto forEachValue = [&](std::uint32_t e, auto&& visit) {
    const CStartSignature& s = entries_[e].signature;
    for (unsigned b0 = 0; b0 < 256; ++b0) {
      if (!MayHold(s, 0, static_cast<std::uint8_t>(b0))) continue;
      for (unsigned b1 = 0; b1 < 256; ++b1)
        if (MayHold(s, 1, static_cast<std::uint8_t>(b1))) visit(b0 << 8 | b1);
    }
  };
  first_.assign(65537, 0);
  for (std::uint32_t e : filedEntries) forEachValue(e, [&](unsigned v) { ++first_[v + 1]; });
  for (std::size_t v = 1; v < first_.size(); ++v) first_[v] += first_[v - 1];
  filed_.resize(first_[65536]);
  std::vector<std::uint32_t> next(first_.begin(), first_.end() - 1);
  for (std::uint32_t e : filedEntries) forEachValue(e, [&](unsigned v) { filed_[next[v]++] = e; });
}

void CStartDispatch::Select(const std::uint8_t* bytes, std::vector<std::uint8_t>& ask) const {
  ask = always_;
  if (entries_.empty()) return;
  const std::span<const std::uint8_t> block(bytes, static_cast<std::size_t>(reach_));
  const std::uint32_t v = reach_ >= 2 ? (std::uint32_t{bytes[0]} << 8 | bytes[1])
                                      : std::uint32_t{bytes[0]} << 8;
  // Every entry's bytes lie within the first reach_ bytes.
  const auto test = [&](std::uint32_t e) {
    const Entry& entry = entries_[e];
    if (ask[entry.handler]) return;
    const CStartSignature& s = entry.signature;
    const bool holds = s.Kind == CStartSignature::kPattern && s.Range == 0
                           ? FixedPatternMatches(s, bytes)
                           : zv::SignatureMatches(s, block);
    if (holds) ask[entry.handler] = 1;
  };
  for (std::uint32_t i = first_[v]; i < first_[v + 1]; ++i) test(filed_[i]);
  for (std::uint32_t e : unfiled_) test(e);
}

}  // namespace ZV
