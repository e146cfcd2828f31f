#pragma once
// Data of programs built in code, for the text handler's tests and the scan
// tests: none of it is a text file.
//
// - HelpStringTable: a program's table of long help strings, each aligned to
//   32 bytes and followed by its NUL and zero padding up to the next string,
//   as an assuan server keeps the help of its commands. Every other string is
//   so long that its NUL and padding end exactly at a sector's end with the
//   next string right behind, while the string began in an earlier sector:
//   read from that sector's start, the rest of the string looks like a short
//   text file followed by the slack of its last sector. Other strings begin
//   at a sector's start behind the padding of the one before, and some of
//   them end so too. The table is followed by the packed names of options.
// - NumberTable32: a table of 32-bit little-endian numbers that rise in small
//   steps (offsets into a data file of about 2 MB): every fourth byte is zero
//   and the third is a space, so that it reads as UTF-16 "CJK characters"
//   with a space between each two.
// - NumberTable16: a table of 16-bit numbers whose high byte is 09, read as
//   one letter after another between tabs.

#include <cstddef>
#include <cstdint>
#include <string>

namespace textfix {

// The next pseudo-random number (xorshift32) of the state.
inline std::uint32_t Next(std::uint32_t& state) {
  state ^= state << 13, state ^= state >> 17, state ^= state << 5;
  return state;
}

// A help text of a command, at least length bytes (printable ASCII and line
// ends), cut to length.
inline std::string HelpText(std::size_t length, std::uint32_t& state) {
  static const char* const kWords[] = {
      "the",   "key",     "cache",  "agent",    "passphrase", "option", "returns", "with",
      "card",  "command", "given",  "status",   "line",       "this",   "of",      "and",
      "error", "data",    "is",     "request",  "when",       "keygrip", "to",     "used"};
  constexpr std::size_t kCount = sizeof kWords / sizeof kWords[0];
  std::string text = "COMMAND" + std::to_string(Next(state) % 1000) + " [--options] <arg>\n\n";
  std::size_t column = 0;
  while (text.size() < length) {
    const std::string word = kWords[Next(state) % kCount];
    text += word;
    column += word.size() + 1;
    if (column > 70) {
      text += Next(state) % 4 == 0 ? ".\n\n" : "\n";
      column = 0;
    } else {
      text += ' ';
    }
  }
  text.resize(length);
  return text;
}

// A program's bytes: origin bytes of machine code (pseudo-random), then
// count help strings, the names of options and more code. Strings start at
// 32-byte offsets of the file; every other one (unless it starts at a
// sector's start) ends, NUL and padding, at the end of a 512-byte sector at
// least 600 bytes behind its start.
inline std::string HelpStringTable(std::size_t origin, int count, std::uint32_t seed) {
  std::uint32_t state = seed | 1u;
  std::string bytes;
  for (std::size_t i = 0; i < origin; ++i) bytes += static_cast<char>(Next(state) >> 24);
  bytes.resize((bytes.size() + 31) / 32 * 32, '\0');
  for (int i = 0; i < count; ++i) {
    const std::size_t start = bytes.size();
    std::size_t length = 300 + Next(state) % 1200;
    if (i % 2 == 1 && start % 512 != 0) {
      // The NUL within the last 32 bytes of a sector at least 600 bytes on.
      const std::size_t sectorEnd = (start + 600 + 511) / 512 * 512;
      length = sectorEnd - start - 1 - Next(state) % 31;
    }
    bytes += HelpText(length, state);
    bytes.resize((bytes.size() + 1 + 31) / 32 * 32, '\0');
  }
  // The names of the options, packed, then more code.
  for (int i = 0; i < 20; ++i) bytes += "--option-" + std::to_string(i) + std::string(1, '\0');
  for (int i = 0; i < 700; ++i) bytes += static_cast<char>(Next(state) >> 24);
  return bytes;
}

// count 32-bit little-endian numbers rising from 0x204E00 by 1 to 40.
inline std::string NumberTable32(int count, std::uint32_t seed) {
  std::uint32_t state = seed | 1u;
  std::string bytes;
  std::uint32_t value = 0x204E00;
  for (int i = 0; i < count; ++i) {
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(value >> shift);
    value += 1 + Next(state) % 40;
  }
  return bytes;
}

// A table of 16-bit little-endian numbers as a library keeps one: runs of
// one value rising from 0x0962 to 0x097E, with 0x0143 between them, then
// values past 0x097F. Every other byte is 09, a tab, so that the table reads
// as letters between tabs ("b\tb\tc\tc\t") with a control code (01) here
// and there, until the values leave the printable range.
inline std::string NumberTable16() {
  static constexpr struct {
    char low;
    int count;
  } kRuns[] = {{'b', 19}, {'C', 1},  {'b', 2},  {'C', 5}, {'c', 5},  {'d', 22}, {'e', 4},
               {'f', 2},  {'C', 3},  {'g', 1},  {'h', 27}, {'C', 5}, {'i', 1},  {'j', 34},
               {'k', 24}, {'C', 4},  {'l', 2},  {'k', 2},  {'l', 20}, {'C', 2}, {'l', 46},
               {'m', 1},  {'n', 3},  {'C', 1},  {'n', 2},  {'C', 5},  {'n', 1}, {'o', 1},
               {'n', 1},  {'p', 1},  {'m', 4},  {'C', 1},  {'m', 3},  {'C', 1}, {'m', 29},
               {'q', 2},  {'C', 2},  {'p', 1},  {'r', 1},  {'o', 1},  {'C', 4}, {'s', 1},
               {'t', 1},  {'u', 1},  {'v', 1},  {'w', 1},  {'x', 4},  {'y', 1}, {'C', 7},
               {'z', 6},  {'{', 2},  {'|', 1},  {'C', 7},  {'}', 29}, {'~', 2}, {'\x7f', 1},
               {'\x80', 40}};
  std::string bytes;
  for (const auto& run : kRuns)
    for (int i = 0; i < run.count; ++i)
      bytes += run.low == 'C' ? std::string("\x43\x01", 2) : std::string{run.low, '\x09'};
  return bytes;
}

}  // namespace textfix
