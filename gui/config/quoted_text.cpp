/*
 * Turns any byte string into a quoted ASCII form and reads it back. QuoteText writes backslash,
 * quote, newline, carriage return and tab as letter escapes, and every other byte outside
 * 0x20–0x7E as \xHH with upper-case digits. ParseQuotedText undoes these escapes and accepts hex
 * digits of either case.
 */
#include "gui/config/quoted_text.h"

namespace {

// Gives 0–15 for a hexadecimal digit of either case and -1 for anything else, which makes the
// escape fail.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string QuoteText(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (char ch : bytes) {
    // Read as unsigned so that bytes from 0x80 up take the escape branch: 0xC3 gives kHex[12] and
    // kHex[3], that is \xC3.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

bool ParseQuotedText(std::string_view text, std::size_t* pos, std::string* out) {
  std::size_t i = *pos;
  if (i >= text.size() || text[i] != '"') return false;
  std::string result;
  for (++i; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      *pos = i + 1;
      *out = std::move(result);
      return true;
    }
    if (c != '\\') {
      result += c;
      continue;
    }
    // A backslash as the last character has nothing left to escape.
    if (++i >= text.size()) return false;
    switch (text[i]) {
      case '\\':
        result += '\\';
        break;
      case '"':
        result += '"';
        break;
      case 'n':
        result += '\n';
        break;
      case 'r':
        result += '\r';
        break;
      case 't':
        result += '\t';
        break;
      case 'x': {
        // The two digits are text[i+1] and text[i+2]; \x7F gives 7*16+15 = 127.
        if (i + 2 >= text.size()) return false;
        int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        result += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default:
        return false;
    }
  }
  // No closing quote was found; *out is left as it was as well.
  return false;
}
