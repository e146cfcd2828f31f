#pragma once
// The sequence rules of the text handler: each looks at bytes at an index
// and answers a valid sequence (with its length), an invalid one, or NUL.

#include <cstddef>
#include <cstdint>

namespace text {

enum class Verdict { kValid, kInvalid, kNul };

struct Sequence {
  Verdict verdict;
  int length;  // bytes a valid sequence takes; 1 otherwise
};

// UTF-8: NUL for 0x00; line feed, carriage return and 16..127 as single
// bytes (1..9, 11, 12, 14, 15 are invalid); well-formed multi-byte
// sequences by Unicode's table. n: bytes available from p.
Sequence Utf8At(const std::uint8_t* p, std::size_t n);

// UTF-16LE: a unit in a basic range, or a surrogate pair in a supplementary
// range. A unit that reaches past n is invalid.
Sequence Utf16At(const std::uint8_t* p, std::size_t n);

// How the handler takes the sequence at p: a character of text, a break
// between words (space, tab, line end; form feed when formFeed is true), an
// invalid sequence, or NUL (a zero byte, or in UTF-16 a zero unit, which
// the rule above takes for invalid). On top of the rules above it
// refuses what no person writes: control characters (UTF-8: 16..31 but
// escape, and 127, while the C1 codes of a mis-converted code page are
// text; UTF-16: C0 but tab, line feed, form feed and carriage return, and
// C1) and, in UTF-16, units outside the scripts of ScriptUnit.
enum class Kind { kText, kBreak, kInvalid, kNul };
struct Char {
  Kind kind;
  int length;      // bytes the sequence takes; 1 for an invalid one
  int ascii = -1;  // the character when it is one of 0..127
};
Char Utf8Char(const std::uint8_t* p, std::size_t n, bool formFeed);
Char Utf16Char(const std::uint8_t* p, std::size_t n, bool formFeed);

// Whether the unit (at 00A0 or above) lies in the blocks of the world's
// written scripts that texts are made of: Latin, Greek, Cyrillic, Armenian,
// Hebrew, Arabic, Indic, Thai, Georgian, Hangul, punctuation and symbols,
// kana, CJK and fullwidth forms. A random unit does so about 7 times in 10.
bool ScriptUnit(std::uint32_t u);

// The kind of a bracket character: 0 "(" or ")", 1 "[" or "]", 2 "{" or
// "}"; -1 for any other (ascii: a character of 0..127, or -1). Asked for
// every character a walk takes, so a switch rather than a search.
constexpr int OpenerKind(int ascii) {
  switch (ascii) {
    case '(': return 0;
    case '[': return 1;
    case '{': return 2;
    default: return -1;
  }
}
constexpr int CloserKind(int ascii) {
  switch (ascii) {
    case ')': return 0;
    case ']': return 1;
    case '}': return 2;
    default: return -1;
  }
}
// Brackets and double quotes: the marks of code.
constexpr bool CodeMark(int ascii) {
  return OpenerKind(ascii) >= 0 || CloserKind(ascii) >= 0 || ascii == '"';
}

}  // namespace text
