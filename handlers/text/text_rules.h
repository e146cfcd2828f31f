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

}  // namespace text
