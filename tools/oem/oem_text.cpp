/*
 * Turns the readable branding text into a binary branding file and turns any branding file back
 * into that text. A Lexer splits the text into words, quoted texts and the marks { } =, counting
 * lines and skipping blanks and # comments. A Compiler reads one token ahead, tracks the group
 * depth and hands each group and typed value to a COEMFileWriter, stopping at the first fault and
 * keeping its message. Dumper goes the other way: ParseOEMFile calls it as a COEMFileVisitor, and
 * it appends one indented line per record, quoting names that are not bare and writing every blob
 * as hex.
 */
#include "tools/oem/oem_text.h"

#include <charconv>
#include <cstdlib>

#include "gui/config/oem_file.h"
#include "gui/config/quoted_text.h"

namespace {

// Both the Lexer's word token and IsBareName use this set, so a name that Dumper writes bare is
// read back by the Lexer as exactly one word.
bool IsBareNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-' || c == '|' || c == '*' || c == '$' || c == '+';
}

// Any character that is not a hex digit gives -1, which Blob reports as a bad hex digit.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A token of the text: a word (bare name or keyword), a quoted text, or one
// of the characters { } =.
struct Token {
  enum Kind { kEnd, kWord, kQuoted, kPunct } kind = kEnd;
  std::string text;
  // The line on which the token starts, after blanks and comments are skipped; Fail puts it in
  // front of every message.
  int line = 0;
};

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  // End of text is a success with kind kEnd, so callers read until kEnd. "A = int 1;" gives the
  // words A, int and 1 and the mark =, then fails on ';'.
  bool Next(Token* t, std::string* error) {
    SkipBlanks();
    t->line = line_;
    t->text.clear();
    if (pos_ >= text_.size()) {
      t->kind = Token::kEnd;
      return true;
    }
    char c = text_[pos_];
    if (c == '{' || c == '}' || c == '=') {
      t->kind = Token::kPunct;
      t->text = std::string(1, c);
      ++pos_;
      return true;
    }
    if (c == '"') {
      t->kind = Token::kQuoted;
      if (!ParseQuotedText(text_, &pos_, &t->text)) {
        *error = "line " + std::to_string(line_) + ": bad quoted text";
        return false;
      }
      return true;
    }
    if (IsBareNameChar(c)) {
      t->kind = Token::kWord;
      while (pos_ < text_.size() && IsBareNameChar(text_[pos_])) t->text += text_[pos_++];
      return true;
    }
    *error = "line " + std::to_string(line_) + ": unexpected character '" + std::string(1, c) + "'";
    return false;
  }

 private:
  // A comment stops before its newline, so that newline is still counted in line_.
  void SkipBlanks() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (c == '#') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else {
        return;
      }
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

class Compiler {
 public:
  Compiler(std::string_view text, const OEMFileSource& files) : lexer_(text), files_(files) {}

  // Grammar: a name (word or quoted text) followed by "{" opens a group and "= type value" makes a
  // record, while "}" closes the innermost group. Every failing step clears ok_, which ends the
  // loop, so only the first fault is reported. Finish runs only when nothing failed.
  bool Run(std::vector<std::uint8_t>* out, std::string* error) {
    if (!Advance()) return Done(error);
    int depth = 0;
    while (ok_) {
      if (tok_.kind == Token::kEnd) {
        if (depth != 0) Fail("the text ends inside a group");
        break;
      }
      if (tok_.kind == Token::kPunct && tok_.text == "}") {
        if (depth == 0) {
          Fail("\"}\" without a group");
          break;
        }
        --depth;
        Check(writer_.EndGroup());
        // The result is not needed here: a lexer fault clears ok_, and the loop then stops.
        Advance();
        continue;
      }
      if (tok_.kind != Token::kWord && tok_.kind != Token::kQuoted) {
        Fail("a name was expected");
        break;
      }
      // The name is copied because Advance overwrites tok_.
      std::string name = tok_.text;
      if (!Advance()) break;
      if (tok_.kind == Token::kPunct && tok_.text == "{") {
        ++depth;
        Check(writer_.BeginGroup(name));
        Advance();
      } else if (tok_.kind == Token::kPunct && tok_.text == "=") {
        // Value leaves tok_ on the token after the value, which the loop then reads as the next
        // name or "}".
        if (Advance()) Value(name);
      } else {
        Fail("\"{\" or \"=\" was expected after the name " + name);
      }
    }
    std::string writerError;
    if (ok_ && !writer_.Finish(out, &writerError)) Fail(writerError);
    return Done(error);
  }

 private:
  // Once ok_ is false nothing more is read, so error_ keeps the first fault's message.
  bool Advance() {
    if (ok_ && !lexer_.Next(&tok_, &error_)) ok_ = false;
    return ok_;
  }
  void Fail(const std::string& what) {
    if (!ok_) return;
    ok_ = false;
    error_ = "line " + std::to_string(tok_.line) + ": " + what;
  }
  // The writer's message is taken from Finish, which writes into a vector that is then discarded.
  void Check(bool writerOk) {
    if (!writerOk) {
      std::string e;
      std::vector<std::uint8_t> unused;
      writer_.Finish(&unused, &e);
      Fail(e);
    }
  }
  bool Done(std::string* error) {
    // error may be null; the message is then simply dropped.
    if (!ok_ && error != nullptr) *error = error_;
    return ok_;
  }

  void Value(const std::string& name) {
    // On entry tok_ is the type word that follows "=".
    if (tok_.kind != Token::kWord) return Fail("a type (string, int, flag, blob) was expected");
    std::string type = tok_.text;
    if (!Advance()) return;
    if (type == "string") {
      if (tok_.kind != Token::kQuoted) return Fail("a quoted text was expected");
      Check(writer_.String(name, tok_.text));
    } else if (type == "int") {
      std::int32_t n = 0;
      // Accepts "-3", and "0xFFFFFFFF", which becomes -1.
      if (tok_.kind != Token::kWord || !ParseInt(tok_.text, &n)) return Fail("bad integer");
      Check(writer_.Integer(name, n));
    } else if (type == "flag") {
      std::int32_t n = 0;
      if (tok_.kind == Token::kWord && (tok_.text == "true" || tok_.text == "false")) {
        // true stores 1 and false stores 0. Any other whole number from 0 to 255 is kept as the
        // raw byte, so "flag 7" stores 7.
        n = tok_.text == "true";
      } else if (tok_.kind != Token::kWord || !ParseInt(tok_.text, &n) || n < 0 || n > 255) {
        return Fail("a flag is true, false or a byte");
      }
      Check(writer_.Flag(name, static_cast<std::uint8_t>(n)));
    } else if (type == "blob") {
      // Blob reads past its own value, so the Advance at the end of this method is skipped.
      return Blob(name);
    } else {
      return Fail("unknown type " + type);
    }
    Advance();
  }

  void Blob(const std::string& name) {
    if (tok_.kind != Token::kWord || (tok_.text != "file" && tok_.text != "hex")) {
      return Fail("\"file\" or \"hex\" was expected after blob");
    }
    bool fromFile = tok_.text == "file";
    if (!Advance()) return;
    if (tok_.kind != Token::kQuoted) return Fail("a quoted text was expected");
    std::string bytes;
    if (fromFile) {
      // An empty source fails the same way a missing file does.
      std::optional<std::string> content = files_ ? files_(tok_.text) : std::nullopt;
      if (!content) return Fail("cannot read the file " + tok_.text);
      bytes = std::move(*content);
      Advance();
    } else {
      std::string digits;
      // Consecutive quoted pieces are joined and their blanks dropped, so "00 ff" "10" becomes
      // "00ff10", three bytes. An empty piece adds nothing and gives an empty blob.
      while (ok_ && tok_.kind == Token::kQuoted) {
        for (char c : tok_.text) {
          if (c != ' ' && c != '\n' && c != '\t') digits += c;
        }
        Advance();
      }
      // "abc" is rejected here, before any digit is checked.
      if (digits.size() % 2 != 0) return Fail("odd number of hex digits");
      for (std::size_t i = 0; i < digits.size(); i += 2) {
        int hi = HexValue(digits[i]), lo = HexValue(digits[i + 1]);
        if (hi < 0 || lo < 0) return Fail("bad hex digit");
        // "ff" gives 15 * 16 + 15 = 255.
        bytes += static_cast<char>(hi * 16 + lo);
      }
    }
    // A lexer fault while reading the hex pieces clears ok_, and then nothing is written.
    if (ok_) {
      Check(writer_.Blob(
          name, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
    }
  }

  // A 0x prefix is read as an unsigned 32-bit value and reinterpreted, so 0xFFFFFFFF is -1.
  // Decimal text must fit int32, so 99999999999 fails. Any leftover character fails because of the
  // end check. "0x" by itself takes the decimal path and fails at the 'x'.
  static bool ParseInt(const std::string& s, std::int32_t* out) {
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
      std::uint32_t u = 0;
      auto [end, ec] = std::from_chars(s.data() + 2, s.data() + s.size(), u, 16);
      if (ec != std::errc() || end != s.data() + s.size()) return false;
      *out = static_cast<std::int32_t>(u);
      return true;
    }
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
    return ec == std::errc() && end == s.data() + s.size();
  }

  Lexer lexer_;
  // Only a reference is held, so the source must outlive the Compiler; CompileOEMText keeps both
  // within one call.
  const OEMFileSource& files_;
  COEMFileWriter writer_;
  Token tok_;
  bool ok_ = true;
  std::string error_;
};

bool IsBareName(std::string_view name) {
  // An empty name gives no word token, so it has to be quoted.
  if (name.empty()) return false;
  for (char c : name) {
    if (!IsBareNameChar(c)) return false;
  }
  // Words the compiler reads as keywords stay bare; a name never stands
  // where a keyword is expected.
  return true;
}

std::string NameText(std::string_view name) {
  return IsBareName(name) ? std::string(name) : QuoteText(name);
}

class Dumper : public COEMFileVisitor {
 public:
  explicit Dumper(std::string* out) : out_(*out) {}

  // The second argument is not used.
  bool BeginGroup(std::string_view name, std::uint16_t) override {
    Indent();
    out_ += NameText(name) + " {\n";
    ++depth_;
    return true;
  }
  bool EndGroup() override {
    // The depth is lowered before indenting, so "}" lines up with the group's name.
    --depth_;
    Indent();
    out_ += "}\n";
    return true;
  }
  bool String(std::string_view name, std::string_view text) override {
    return Line(name, "string " + QuoteText(text));
  }
  bool Integer(std::string_view name, std::int32_t number) override {
    return Line(name, "int " + std::to_string(number));
  }
  bool Flag(std::string_view name, std::uint8_t raw) override {
    // The compiler maps true and false back to 1 and 0, and a number back to the same byte, so
    // dumping and compiling again keeps the raw value.
    return Line(name, raw == 0   ? "flag false"
                      : raw == 1 ? "flag true"
                                 : "flag " + std::to_string(raw));
  }
  bool Blob(std::string_view name, std::span<const std::uint8_t> bytes) override {
    static const char kHex[] = "0123456789abcdef";
    std::string text = "blob hex";
    // An empty blob still needs one quoted piece for the compiler to read.
    if (bytes.empty()) text += " \"\"";
    // Each quoted piece holds 32 bytes, or 64 hex digits, and sits on its own line two levels
    // deeper than the record. A 33-byte blob gives one piece of 64 digits and one of 2.
    for (std::size_t i = 0; i < bytes.size(); i += 32) {
      text += "\n" + std::string(2 * (depth_ + 2), ' ') + "\"";
      for (std::size_t j = i; j < bytes.size() && j < i + 32; ++j) {
        text += kHex[bytes[j] >> 4];
        text += kHex[bytes[j] & 15];
      }
      text += "\"";
    }
    return Line(name, text);
  }

 private:
  void Indent() { out_.append(2 * depth_, ' '); }
  bool Line(std::string_view name, const std::string& value) {
    Indent();
    out_ += NameText(name) + " = " + value + "\n";
    return true;
  }

  std::string& out_;
  int depth_ = 0;
};

}  // namespace

bool CompileOEMText(std::string_view text, const OEMFileSource& files,
                    std::vector<std::uint8_t>* out, std::string* error) {
  return Compiler(text, files).Run(out, error);
}

bool DumpOEMFile(const std::vector<std::uint8_t>& bytes, std::string* text, std::string* error) {
  // The text is cleared first, so after a failure it holds only what was read before the fault.
  text->clear();
  Dumper dumper(text);
  switch (ParseOEMFile(bytes, dumper, error)) {
    case OEMParseResult::kOk:
      return true;
    case OEMParseResult::kBadHeader:
      if (error != nullptr) *error = "not a branding file (magic or format version)";
      return false;
    // Other failures keep the message that ParseOEMFile put in *error.
    default:
      return false;
  }
}
