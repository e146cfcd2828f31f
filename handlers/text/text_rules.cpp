#include "text_rules.h"

namespace text {
namespace {

struct Range {
  std::uint32_t first, last;
};

constexpr Range kBasic[] = {{0x0001, 0x07BF}, {0x0900, 0x18AF}, {0x1900, 0x1A1F}, {0x1D00, 0x2C5F},
                            {0x2C80, 0x2DDF}, {0x2E00, 0x2FDF}, {0x2FF0, 0xA4CF}, {0xA700, 0xA71F},
                            {0xA800, 0xA82F}, {0xAC00, 0xFFFF}};
constexpr Range kSupplementary[] = {{0x10000, 0x1018F}, {0x10300, 0x1034F}, {0x10380, 0x103DF},
                                    {0x10400, 0x104AF}, {0x10800, 0x1083F}, {0x10A00, 0x10A5F},
                                    {0x1D000, 0x1D24F}, {0x1D300, 0x1D35F}, {0x1D400, 0x1D7FF},
                                    {0x20000, 0x2A6DF}, {0x2F800, 0x2FA1F}, {0xE0000, 0xE007F},
                                    {0xE0100, 0xE01EF}};

template <std::size_t N>
bool In(const Range (&ranges)[N], std::uint32_t v) {
  for (const Range& r : ranges)
    if (v >= r.first && v <= r.last) return true;
  return false;
}

bool Continuation(std::uint8_t b) { return b >= 0x80 && b <= 0xBF; }

constexpr Sequence kInvalid{Verdict::kInvalid, 1};

}  // namespace

Sequence Utf8At(const std::uint8_t* p, std::size_t n) {
  const std::uint8_t b = p[0];
  if (b == 0x00) return {Verdict::kNul, 1};
  if (b < 0x80) {
    const bool admitted = b == 10 || b == 13 || b >= 16;
    return admitted ? Sequence{Verdict::kValid, 1} : kInvalid;
  }
  // Second byte's range and the sequence length, by lead byte.
  std::uint8_t low = 0x80, high = 0xBF;
  int length = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b == 0xE0) {
    length = 3, low = 0xA0;
  } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
    length = 3;
  } else if (b == 0xED) {
    length = 3, high = 0x9F;
  } else if (b == 0xF0) {
    length = 4, low = 0x90;
  } else if (b >= 0xF1 && b <= 0xF3) {
    length = 4;
  } else if (b == 0xF4) {
    length = 4, high = 0x8F;
  } else {
    return kInvalid;
  }
  if (n < static_cast<std::size_t>(length) || p[1] < low || p[1] > high) return kInvalid;
  for (int i = 2; i < length; ++i)
    if (!Continuation(p[i])) return kInvalid;
  return {Verdict::kValid, length};
}

Sequence Utf16At(const std::uint8_t* p, std::size_t n) {
  if (n < 2) return kInvalid;
  const std::uint32_t u = p[0] | std::uint32_t{p[1]} << 8;
  if (u >= 0xD800 && u <= 0xDBFF) {
    if (n < 4) return kInvalid;
    const std::uint32_t v = p[2] | std::uint32_t{p[3]} << 8;
    if (v < 0xDC00 || v > 0xDFFF) return kInvalid;
    const std::uint32_t code = 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
    if (In(kSupplementary, code)) return {Verdict::kValid, 4};
    // Outside the supplementary ranges the unit is judged alone.
  }
  return In(kBasic, u) ? Sequence{Verdict::kValid, 2} : kInvalid;
}

bool ScriptUnit(std::uint32_t u) {
  static constexpr Range kScripts[] = {
      {0x00A0, 0x058F}, {0x0590, 0x06FF}, {0x0900, 0x0EFF}, {0x10A0, 0x11FF}, {0x1E00, 0x1FFF},
      {0x2000, 0x2BFF}, {0x3000, 0x31FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xAC00, 0xD7AF},
      {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFEFF, 0xFEFF}, {0xFF00, 0xFFEF}};
  return In(kScripts, u);
}

namespace {

// Ideographic space and the fullwidth punctuation that parts CJK text,
// which writes no spaces between words.
bool CjkBreak(std::uint32_t u) {
  return (u >= 0x3000 && u <= 0x3003) || (u >= 0xFF01 && u <= 0xFF0F) ||
         (u >= 0xFF1A && u <= 0xFF1F);
}

// The tab parts words as the space does: tables, program sources, makefiles
// and indented prose are full of them.
Kind AsciiKind(std::uint32_t u, bool formFeed) {
  if (u == ' ' || u == '\t' || u == '\n' || u == '\r') return Kind::kBreak;
  if (u == '\f') return formFeed ? Kind::kBreak : Kind::kInvalid;
  if (u == 0x1B || (u > 0x20 && u < 0x7F)) return Kind::kText;
  return Kind::kInvalid;
}

}  // namespace

Char Utf8Char(const std::uint8_t* p, std::size_t n, bool formFeed) {
  const Sequence s = Utf8At(p, n);
  if (s.verdict == Verdict::kNul) return {Kind::kNul, 1};
  if (p[0] < 0x80) return {AsciiKind(p[0], formFeed), 1, p[0]};
  if (s.verdict != Verdict::kValid) return {Kind::kInvalid, 1};
  // E3 80 80..83: U+3000..3003; EF BC 81..8F and 9A..9F: U+FF01..FF0F, FF1A..FF1F.
  const bool cjkBreak =
      s.length == 3 && ((p[0] == 0xE3 && p[1] == 0x80 && p[2] <= 0x83) ||
                        (p[0] == 0xEF && p[1] == 0xBC &&
                         ((p[2] >= 0x81 && p[2] <= 0x8F) || p[2] >= 0x9A) && p[2] <= 0x9F));
  // C2 80..9F, the C1 codes, are text: a text converted from a Windows code
  // page as if it were Latin-1 keeps its quotes, apostrophes and dashes so
  // (C2 93 and C2 94 for its double quotes), and random or binary data makes
  // a valid sequence of them as rarely as of any other character.
  return {cjkBreak ? Kind::kBreak : Kind::kText, s.length};
}

Char Utf16Char(const std::uint8_t* p, std::size_t n, bool formFeed) {
  if (n >= 2 && p[0] == 0 && p[1] == 0) return {Kind::kNul, 2};
  const Sequence s = Utf16At(p, n);
  if (s.verdict != Verdict::kValid) return {Kind::kInvalid, 1};
  if (s.length == 4) return {Kind::kText, 4};
  const std::uint32_t u = p[0] | std::uint32_t{p[1]} << 8;
  if (u < 0x80) return {AsciiKind(u, formFeed), 2, static_cast<int>(u)};
  if (!ScriptUnit(u)) return {Kind::kInvalid, 1};
  return {CjkBreak(u) || u == 0x00A0 ? Kind::kBreak : Kind::kText, 2};
}

}  // namespace text
