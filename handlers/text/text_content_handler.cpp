#include "text_content_handler.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "plugin/data_stream.h"
#include "plugin/stream_cursor.h"
#include "plugin/text_head.h"
#include "plugin/whole_file.h"
#include "plugin/zorvanta.h"
#include "text_judge.h"
#include "text_rules.h"

namespace {

constexpr const char* kPluginId = "CH_QUENNL_DOCUMENT_TEXT";
// The text is tested in pieces of this many bytes; the last bytes of a
// piece that a sequence may need (up to 4) move to the next.
constexpr int kPiece = 512;
constexpr int kCarry = 4;
// The smallest sector of the media: a file begins at a sector's start and
// the file system fills its last sector up with zeros.
constexpr std::int64_t kSector = 512;
// A byte repeated this often in a row (spaces and rule characters excepted)
// is no text.
constexpr int kMaxRepeats = 16;
// UTF-16 is chosen only on evidence: a byte-order mark, or zero high bytes
// in at least this share (1 / kZeroHighShare) of the lead-in's units, every
// one of them a character of text (line ends, printable ASCII, Latin-1
// letters). Text in Latin scripts has such units nearly everywhere; random
// data has a zero high byte in 1 of 256 units, and 16-bit samples of
// pictures and sound (small values with zero high bytes) have control codes
// among them.
constexpr int kZeroHighShare = 2;

bool TextUnitLow(std::uint8_t b) { return b == 9 || b == 10 || b == 13 || (b >= 32 && b != 127); }

// Behind a byte-order mark (which random data holds at 1 block in 65536)
// every unit of the lead-in must be a character of a written script.
bool CommonTextUnit(std::uint32_t u) {
  return u == 0x09 || u == 0x0A || u == 0x0D || (u >= 0x20 && u <= 0x7E) || text::ScriptUnit(u);
}
constexpr int kKindBytes = 299;
// Named from a file's first bytes, but not in the handler's list of types.
constexpr const char* kPostScript = "application/postscript";

// Rows of these underline headings, frame banners and rule off sections:
// "=====", "-----", "*****", "_____", "#####", "~~~~~", ".....", headings of
// reStructuredText ("^^^^^", '"""""'), banners of comments in TeX and groff
// ("%%%%%"), C ("/////") and Perl ("#@@@@"), and indentation of tabs. (Rows
// of box-drawing characters and every row in UTF-16 repeat no byte.)
bool RuleByte(std::uint8_t b) {
  return std::string_view(" =-*_#~.^\"%/@\t").find(static_cast<char>(b)) !=
         std::string_view::npos;
}

// Whether a byte other than a space or a rule character repeats kMaxRepeats
// times in a row after the one before it, among the bytes before the first
// NUL (the zeros behind a short text are the slack of its last sector).
bool Repetitive(const std::uint8_t* bytes, int n) {
  int repeats = 0;
  std::uint8_t previous = 0;
  for (int i = 0; i < n && bytes[i] != 0; ++i) {
    repeats = bytes[i] == previous ? repeats + 1 : 0;
    previous = bytes[i];
    if (repeats >= kMaxRepeats && !RuleByte(bytes[i])) return true;
  }
  return false;
}

// Whether zeros run from offset from to to (the stream's end counts as
// zeros). A file system fills a file's last sector up with zeros, so a text
// file that a NUL ends has nothing else behind it in its sector, while a
// string inside another file (an executable's string table, a record) has
// more data behind its NUL.
bool ZerosTo(CDataStream* stream, std::int64_t from, std::int64_t to, std::uint8_t* buffer) {
  StreamCursor cursor(stream, from);
  const std::int64_t got = cursor.ReadSome(buffer, to - from);
  return std::all_of(buffer, buffer + got, [](std::uint8_t b) { return b == 0; });
}

// The end of the sector (counted from a text's start p) that holds offset at.
std::int64_t SectorEnd(std::int64_t p, std::int64_t at) {
  return p + (at - p + kSector - 1) / kSector * kSector;
}

// nroff's overstrikes, in manual pages rendered for a terminal and in the
// help texts that programs keep so: "X\bX" prints X in bold and "_\bX"
// underlines it. The backspace at p is one when the byte before it is the
// printable character behind it, or an underscore.
bool Overstrike(std::uint8_t before, const std::uint8_t* p, std::size_t n) {
  return n >= 2 && p[0] == 0x08 && p[1] > 0x20 && p[1] < 0x7F && (before == p[1] || before == '_');
}

// formFeed: whether a form feed counts as a break (in the walk) or as
// invalid (in the lead-in, where the rule admits none). before: the byte
// in front of p (0 where there is none).
text::Char At(bool utf16, const std::uint8_t* p, std::size_t n, bool formFeed,
              std::uint8_t before) {
  if (utf16) return text::Utf16Char(p, n, formFeed);
  if (Overstrike(before, p, n)) return {text::Kind::kText, 1, 0x08};
  return text::Utf8Char(p, n, formFeed);
}

// Whether the bytes open with a markup declaration or root tag, in any case,
// followed by a space, a line end or the tag's end.
bool MarkupHead(const std::uint8_t* bytes, int n) {
  for (const std::string_view open : {"<?xml", "<svg", "<!doctype", "<html"}) {
    const auto size = static_cast<int>(open.size());
    if (n <= size) continue;
    bool same = true;
    for (int i = 0; i < size && same; ++i)
      same = std::tolower(bytes[i]) == static_cast<unsigned char>(open[i]);
    const std::uint8_t next = bytes[size];
    if (same && (next == ' ' || next == '\n' || next == '\r' || next == '\t' || next == '>'))
      return true;
  }
  return false;
}

// Whether the first piece opens with markup (MarkupHead): in UTF-16 behind a
// byte-order mark or none, as units of ASCII.
bool Markup(const std::uint8_t* bytes, int n, bool utf16) {
  if (!utf16) return MarkupHead(bytes, n);
  constexpr int kHead = 16;  // more than the longest opening and the byte behind it
  std::uint8_t head[kHead];
  int units = 0;
  for (int i = n >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE ? 2 : 0;
       units < kHead && i + 1 < n && bytes[i + 1] == 0; i += 2)
    head[units++] = bytes[i];
  return MarkupHead(head, units);
}

// The end of the text at p that the judge stopped, -2 when it is no text
// file, -3 (the NUL in *stringEnd) when it is a string inside other data: a
// text that a NUL stops is one only when zeros run from the NUL to the end
// of its sector (buffer: room for a piece). Such a text is kept however it
// opens, ends or falls in its sector: the rest of a program's string whose
// padding ends at a sector's end reads as a short text file and its slack,
// and nothing in its own bytes tells it from one (a Python source opening
// with "import", markup without a final line end). A string saved as a text
// costs a glance; a text refused costs the file.
//
// A string's own NUL follows its characters. A NUL that follows invalid
// sequences and stands alone lies in binary data behind the text: random or
// compressed data holds one in every 256 bytes, often before the walk has
// met enough invalid sequences to stop, and rarely two in a row. That text
// ended where the binary data began and is judged as any text that binary
// data ends (refused when shorter than a piece). A program's data holds its
// zeros in runs (the padding that aligns its tables, the high bytes of small
// numbers): a NUL followed by another one behind a length byte or a stray
// code still ends a string.
std::int64_t Ended(CDataStream* stream, std::int64_t p, const text::TextJudge& judge,
                   std::uint8_t* buffer, std::int64_t* stringEnd) {
  if (judge.Refused()) return -2;
  const std::int64_t nul = judge.Nul();
  if (nul < 0) return judge.End();
  if (ZerosTo(stream, nul, SectorEnd(p, nul), buffer)) return nul;
  if (judge.End() < nul && !ZerosTo(stream, nul, nul + 2, buffer))
    return judge.End() - p >= text::TextJudge::kStartPiece ? judge.End() : -2;
  *stringEnd = nul;
  return -3;
}

// Whether the data may give evidence of UTF-16 at all: a byte-order mark, or
// enough zero high bytes among the first leadIn units. ChooseUtf16 is false
// wherever this is; random data misses half the units within the first 17
// or so, long before a unit walk would end.
bool MayBeUtf16(const std::uint8_t* bytes, int n, int leadIn) {
  if (n >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return true;
  const int units = std::min(leadIn, n / 2);
  // Units without a zero high byte that still leave enough with one.
  int misses = units - (leadIn + kZeroHighShare - 1) / kZeroHighShare;
  for (int u = 0; u < units && misses >= 0; ++u)
    if (bytes[2 * u + 1] != 0) --misses;
  return misses >= 0;
}

// Whether the first leadIn UTF-16 units cover 2 × leadIn valid bytes and the
// data gives evidence of UTF-16 (a byte-order mark or zero high bytes).
bool ChooseUtf16(const std::uint8_t* bytes, int n, int leadIn) {
  const bool mark = n >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
  if (mark) {
    for (int u = 0; u < leadIn && 2 * u + 1 < n; ++u)
      if (!CommonTextUnit(bytes[2 * u] | std::uint32_t{bytes[2 * u + 1]} << 8)) return false;
  } else {
    int zeroHigh = 0;
    for (int u = 0; u < leadIn && 2 * u + 1 < n; ++u) {
      if (bytes[2 * u + 1] != 0) continue;
      if (!TextUnitLow(bytes[2 * u])) return false;
      ++zeroHigh;
    }
    if (zeroHigh * kZeroHighShare < leadIn) return false;
  }
  int index = 0;
  for (int units = 0; units < leadIn; ++units) {
    const text::Sequence s = text::Utf16At(bytes + index, static_cast<std::size_t>(n - index));
    if (s.verdict != text::Verdict::kValid) break;
    index += s.length;
  }
  return index >= 2 * leadIn;
}

// Whether the first invalid sequence comes after leadIn valid ones.
bool LeadInHolds(const std::uint8_t* bytes, int n, bool utf16, int leadIn) {
  int index = 0;
  for (int valid = 0; valid < leadIn; ++valid) {
    if (index >= n - kCarry) return true;  // the walk decides the rest
    const text::Char s = At(utf16, bytes + index, static_cast<std::size_t>(n - index), false,
                            index > 0 ? bytes[index - 1] : 0);
    if (s.kind != text::Kind::kText && s.kind != text::Kind::kBreak) return false;
    index += s.length;
  }
  return true;
}

// Whether the first piece reads as something a person wrote rather than a
// pattern of sample or pixel values (see FORMAT.md): over its first
// kPatternSpan bytes (up to a NUL) at least kMinDistinct different
// characters, and in UTF-16 a break (space, line end) for every
// kUnitsPerBreak units.
constexpr int kPatternSpan = 64;
constexpr int kMinDistinct = 12;
constexpr int kUnitsPerBreak = 16;

// Whether the first units of bytes, read as 32-bit little-endian numbers
// whose high halves are the units of the given parity, never fall.
bool Rising(const std::uint8_t* bytes, int units, int parity) {
  std::uint32_t last = 0;
  for (int u = 1 - parity; u + 1 < units; u += 2) {
    const std::uint32_t number = bytes[2 * u] | std::uint32_t{bytes[2 * u + 1]} << 8 |
                                 std::uint32_t{bytes[2 * u + 2]} << 16 |
                                 std::uint32_t{bytes[2 * u + 3]} << 24;
    if (number < last) return false;
    last = number;
  }
  return true;
}

// Whether the bytes (up to their first NUL) are a table of numbers: at least
// kTableRows whole lines behind the first line end, each holding the same
// number (one or more) of one separator (comma, semicolon, tab, vertical
// bar) and else only digits, signs, decimal points, spaces and a carriage
// return. Such a table holds no more than its 10 digits, a separator and a
// point or a sign, fewer different bytes than a pattern of samples may; but
// samples and pixels in the range of printable characters hold no line
// feed (a value of 10 comes with the control codes around it), and the
// numbers of a program's tables put control codes and letters among theirs.
constexpr int kTableRows = 4;
constexpr char kTableSeparators[] = {',', ';', '\t', '|'};

bool NumberTable(const std::uint8_t* bytes, int span) {
  const auto* end = bytes + span;
  const auto* line = std::find(bytes, end, '\n');
  if (line == end) return false;
  int rows = 0, separator = -1, perRow = 0;
  for (++line;;) {
    const auto* lineEnd = std::find(line, end, '\n');
    if (lineEnd == end) break;
    int counts[sizeof kTableSeparators] = {};
    for (const auto* b = line; b < lineEnd; ++b) {
      const auto* kind = std::find(std::begin(kTableSeparators), std::end(kTableSeparators),
                                   static_cast<char>(*b));
      if (kind != std::end(kTableSeparators)) {
        ++counts[kind - std::begin(kTableSeparators)];
      } else if (!std::isdigit(*b) && *b != '.' && *b != '-' && *b != '+' && *b != ' ' &&
                 *b != '\r') {
        return false;
      }
    }
    if (rows == 0) {
      for (int k = 0; k < static_cast<int>(sizeof kTableSeparators); ++k)
        if (counts[k] > 0 && (separator < 0 || counts[k] > perRow)) separator = k, perRow = counts[k];
      if (separator < 0) return false;
    } else if (counts[separator] != perRow) {
      return false;
    }
    ++rows;
    line = lineEnd + 1;
  }
  return rows >= kTableRows;
}

// markup: the piece opens with markup (Markup), which needs no breaks: a
// page's head of declarations and minified style has few spaces.
bool LooksWritten(const std::uint8_t* bytes, int n, bool utf16, bool markup) {
  if (!utf16) {
    // Breaks are left out: 512 spaces before a text are no pattern.
    const int span = static_cast<int>(std::find(bytes, bytes + n, 0) - bytes);
    bool seen[256] = {};
    int distinct = 0, others = 0;
    for (int i = 0; i < span; ++i) {
      const std::uint8_t b = bytes[i];
      if (b == ' ' || b == '\n' || b == '\r' || b == '\t' || b == '\f') continue;
      ++others;
      if (!seen[b]) seen[b] = true, ++distinct;
    }
    return others < kPatternSpan || distinct >= kMinDistinct || NumberTable(bytes, span);
  }
  // The units before the first zero unit: a zero unit ends the text, and the
  // zeros behind a short text are its sector's slack, not units of it (a
  // 106-byte list of 9 lines counted with its 203 zero units had too few
  // breaks).
  int units = 0;
  while (units < n / 2 && (bytes[2 * units] != 0 || bytes[2 * units + 1] != 0)) ++units;
  if (units < kPatternSpan / 2) return true;
  std::uint32_t seen[kMinDistinct] = {};
  int distinct = 0, breaks = 0;
  // By the parity of their index: units with a zero high byte, breaks, and
  // units.
  int zeroHigh[2] = {}, parityBreaks[2] = {}, parityUnits[2] = {};
  for (int u = 0; u < units; ++u) {
    const std::uint32_t unit = bytes[2 * u] | std::uint32_t{bytes[2 * u + 1]} << 8;
    if (distinct < kMinDistinct && std::find(seen, seen + distinct, unit) == seen + distinct)
      seen[distinct++] = unit;
    const bool isBreak = text::Utf16Char(bytes + 2 * u, 2, true).kind == text::Kind::kBreak;
    if (isBreak) ++breaks;
    ++parityUnits[u % 2];
    zeroHigh[u % 2] += bytes[2 * u + 1] == 0 ? 1 : 0;
    parityBreaks[u % 2] += isBreak ? 1 : 0;
  }
  // A table of 32-bit numbers below 2^24 holds a zero in every fourth byte:
  // read as UTF-16, every other unit has a zero high byte (and, as often, is a
  // space or one character), the units between mostly not; and the numbers
  // of such a table (offsets, sorted keys) rise. Latin text has zero high
  // bytes everywhere, other scripts put their spaces where the words end; a
  // list of CJK characters one to a line or between spaces alternates so,
  // but its characters do not run in the order of their codes.
  if (parityUnits[1] >= kPatternSpan / 4) {
    for (int parity = 0; parity < 2; ++parity) {
      const int other = 1 - parity;
      const bool alternate =
          (zeroHigh[parity] == parityUnits[parity] && zeroHigh[other] * 2 < parityUnits[other]) ||
          parityBreaks[parity] == parityUnits[parity];
      if (alternate && Rising(bytes, units, parity)) return false;
    }
  }
  return distinct >= kMinDistinct && (markup || breaks * kUnitsPerBreak >= units);
}

// The start tests of a block's first piece: the encoding (*utf16), the
// lead-in, repetition and the patterns of samples and pixels.
bool StartTests(const std::uint8_t* bytes, int n, int leadIn, bool* utf16) {
  // Random data fails the UTF-8 lead-in within its first bytes and gives no
  // evidence of UTF-16, which is settled without judging a unit; the
  // repetition test and the walk come after the lead-in (each refusal gives
  // the same answer).
  const bool utf8LeadIn = LeadInHolds(bytes, n, false, leadIn);
  if (!utf8LeadIn && !MayBeUtf16(bytes, n, leadIn)) return false;
  *utf16 = ChooseUtf16(bytes, n, leadIn);
  return (*utf16 ? LeadInHolds(bytes, n, true, leadIn) : utf8LeadIn) && !Repetitive(bytes, n) &&
         LooksWritten(bytes, n, *utf16, Markup(bytes, n, *utf16));
}

// Whether bytes may open a file: no comma first, and a first line that
// closes nothing it did not open (a bracket, a tag with "</", a comment with
// "*/", or the double quote that the line before left open: quoteOpen). A
// sector inside a long line of minified code, of a source map's mappings or
// of a table begins with the rest of that line, which closes what the line
// opened before it. Where the line before left no quote open, a first line
// with an odd number of them opens one: a comment of a Vim script (`"
// Vim syntax file`) or a Python docstring (`"""`).
bool OpensAsAFile(const std::uint8_t* bytes, int n, bool quoteOpen) {
  if (n == 0 || bytes[0] == ',') return false;
  int depth[3] = {};
  bool comment = false, quoted = false, escaped = false;
  int i = 0;
  for (; i < n && bytes[i] != '\n' && bytes[i] != 0; ++i) {
    const std::uint8_t b = bytes[i];
    const std::uint8_t next = i + 1 < n ? bytes[i + 1] : 0;
    // A backslash escapes the character behind it: "\"" or "\(" is no mark.
    if (escaped || b == '\\') {
      escaped = !escaped && b == '\\';
      continue;
    }
    if (b == '<' && next == '/') return false;
    if (b == '/' && next == '*') comment = true;
    if (b == '*' && next == '/' && !comment) return false;
    if (b == '"') quoted = !quoted;
    const int open = text::OpenerKind(b);
    const int close = text::CloserKind(b);
    if (open >= 0) ++depth[open];
    if (close >= 0 && depth[close]-- == 0) return false;
  }
  return i < n && !(quoted && quoteOpen);
}

// The line ends among the first piece's bytes, up to a NUL.
int LineEnds(const std::uint8_t* bytes, int n) {
  const auto* end = std::find(bytes, bytes + n, 0);
  return static_cast<int>(std::count(bytes, end, '\n'));
}

}  // namespace

CASCIIContentHandler::CASCIIContentHandler(CZorvanta* engine)
    : CContentHandlerBase(engine), piece_(kPiece), probe_(kPiece) {
  Name = kPluginId;
  SetTypes("text/plain;text/html;text/xml;application/x-adobeillustrator", "TXT;HTM;XML;AI");
  AddIntProp("MinSize", 0, 0, 4096, 512);
  AddIntProp("MaxSize", 4096, 1024, 65536, 512);
  AddIntProp("LeadInChars", 32, 16, 128, 1);
  AddIntProp("MaxConsecutiveInvalidSequences", 3, 2, 64, 1);
  if (Owner != nullptr) Owner->RegisterContentHandler(this);
}

std::int64_t CASCIIContentHandler::Walk(CDataStream* stream, std::int64_t p, int n, bool utf16,
                                        int leadIn, int maxRun, std::int64_t limit) {
  std::uint8_t* buffer = piece_.data();
  text::TextJudge judge(p, leadIn, maxRun);
  if (Markup(buffer, n, utf16)) judge.TakeAsMarkup();
  std::int64_t next = p + n;  // stream offset of the byte behind the piece
  bool dataEnds = n < kPiece;
  StreamCursor cursor(stream, next);
  std::uint8_t before = 0;  // the last byte of the last sequence taken
  // The next sector start inside the text.
  std::int64_t sector = p + kSector;
  for (;;) {
    const std::int64_t base = next - n;  // stream offset of buffer[0]
    // Up to kCarry bytes that a sequence may need move to the next piece,
    // unless the data ends with them.
    const int tested = dataEnds ? n : n - kCarry;
    int index = 0;
    while (index < tested) {
      const std::int64_t at = base + index;
      if (at >= sector) {
        // A line that fills its sector with brackets open may end before a
        // sector that starts a text of its own, should nothing behind close
        // them (TextJudge::Hold); a line of minified code ends before a
        // sector that starts a text of lines (TextJudge::MinifiedBefore).
        if (at == sector && !utf16) {
          const bool open = judge.MayEndAt(at);
          const bool minified = judge.MinifiedBefore(at);
          int lines = 0;
          if ((open || minified) &&
              StartsText(stream, at, leadIn, maxRun, judge.QuoteOpenAt(at), &lines)) {
            if (minified && lines >= text::TextJudge::kOwnLines) {
              const std::int64_t held = judge.HeldEnd();
              return held >= 0 ? held : at;
            }
            if (open) judge.Hold(at);
          }
        }
        sector = at - (at - p) % kSector + kSector;
      }
      const text::Char c =
          At(utf16, buffer + index, static_cast<std::size_t>(n - index), true, before);
      if (!judge.Take(c, at)) {
        std::int64_t held = judge.HeldEnd();
        // A text that ends as a file ends, never having closed the brackets
        // open at a start held, is no part of the file before that start,
        // however it nests itself.
        if (const std::int64_t nul = judge.Nul(); held < 0 && nul >= 0 && !judge.Refused() &&
                                                  ZerosTo(stream, nul, SectorEnd(p, nul), buffer))
          held = judge.HeldAtFileEnd();
        return held >= 0 ? held : Ended(stream, p, judge, buffer, &stringEnd_);
      }
      index += c.length;
      before = buffer[index - 1];
      // A text that cannot end within the limit is refused.
      if (limit >= 0 && judge.Bound() - p > limit) return -1;
    }
    if (dataEnds) {
      judge.DataEnds(base + n);
      if (const std::int64_t held = judge.HeldEnd(); held >= 0) return held;
      return judge.Refused() ? -2 : judge.End();
    }
    const int left = n - index;
    std::memmove(buffer, buffer + index, static_cast<std::size_t>(left));
    const std::int64_t got = cursor.ReadSome(buffer + left, kPiece - left);
    next += got;
    n = left + static_cast<int>(got);
    dataEnds = got < kPiece - left;
  }
}

bool CASCIIContentHandler::StartsText(CDataStream* stream, std::int64_t at, int leadIn,
                                      int maxRun, bool quoteOpen, int* lines) {
  std::uint8_t* bytes = probe_.data();
  StreamCursor cursor(stream, at);
  const int n = static_cast<int>(cursor.ReadSome(bytes, kPiece));
  bool utf16 = false;
  if (!StartTests(bytes, n, leadIn, &utf16) || !OpensAsAFile(bytes, n, quoteOpen)) return false;
  *lines = LineEnds(bytes, n);
  // The first piece as the walk from there would judge it.
  text::TextJudge judge(at, leadIn, maxRun);
  if (Markup(bytes, n, utf16)) judge.TakeAsMarkup();
  const int tested = n < kPiece ? n : n - kCarry;
  std::uint8_t before = 0;
  for (int index = 0; index < tested;) {
    const text::Char c =
        At(utf16, bytes + index, static_cast<std::size_t>(n - index), true, before);
    if (!judge.Take(c, at + index)) {
      if (judge.Refused()) return false;
      const std::int64_t nul = judge.Nul();
      // A NUL ends a text file only before zeros to its sector's end.
      return nul < 0 || ZerosTo(stream, nul, at + kSector, bytes);
    }
    index += c.length;
    before = bytes[index - 1];
  }
  return judge.Holds(at + tested);
}

bool CASCIIContentHandler::FindStart(CDataStream* stream, std::int64_t blockSize, bool* found,
                                     std::int64_t* start, std::int64_t* end) {
  const std::int64_t p = stream->GetPosition();
  memo_.Observe(stream, stream->GetSize(), p);
  // Inside a walked text or string the record answers: no string is a file,
  // and a long text's piece runs from here. The scan asks no text inside a
  // piece it took, so a block asked there follows a piece or a file that
  // hid the text's bytes before it.
  if (const TextEnd* known = memo_.Covering(p); known != nullptr)
    return !known->string && ReportPiece(stream, p, *known, found, start, end);
  std::int64_t minSize = 0, maxSize = 0;
  GetSizeLimits(stream, &minSize, &maxSize);
  int leadIn = 32, maxRun = 3;
  if (!GetIntProp("LeadInChars", &leadIn)) leadIn = 32;
  if (!GetIntProp("MaxConsecutiveInvalidSequences", &maxRun)) maxRun = 3;
  leadIn = std::clamp(leadIn, 1, kPiece / 2);

  StreamCursor cursor(stream, p);
  const int n = static_cast<int>(cursor.ReadSome(piece_.data(), kPiece));
  const std::uint8_t* bytes = piece_.data();
  bool utf16 = false;
  if (!StartTests(bytes, n, leadIn, &utf16)) return false;

  const std::int64_t e = Walk(stream, p, n, utf16, leadIn, maxRun, maxSize);
  if (e == -3) {
    // A long string (a PostScript or program text inside a file that goes
    // on behind its NUL): the blocks up to its NUL need no walk of their own.
    RememberString(p);
    return false;
  }
  if (e == -1) {
    // Longer than "MaxSize": walk this text to its end once and report it
    // in pieces from its first byte, so that none of it is lost and the
    // blocks inside it need no walk of their own.
    StreamCursor again(stream, p);
    const int first = static_cast<int>(again.ReadSome(piece_.data(), kPiece));
    const std::int64_t textEnd = Walk(stream, p, first, utf16, leadIn, maxRun, -1);
    if (textEnd == -3) RememberString(p);
    if (textEnd <= p) return false;
    if (textEnd - p <= maxSize)
      return zv::ReportWholeFile(stream, p, textEnd, maxSize, found, start, end);
    const std::int64_t block = blockSize > 0 && blockSize <= maxSize ? blockSize : kSector;
    TextEnd& known = memo_.Begin(p);
    known.end = textEnd;
    known.piece = maxSize / block * block;
    memo_.Advance(textEnd);
    return ReportPiece(stream, p, known, found, start, end);
  }
  if (e <= p || e - p < minSize) return false;
  return zv::ReportWholeFile(stream, p, e, maxSize, found, start, end);
}

bool CASCIIContentHandler::ReportPiece(CDataStream* stream, std::int64_t p, const TextEnd& known,
                                       bool* found, std::int64_t* start, std::int64_t* end) {
  if (known.piece <= 0) return false;
  const std::int64_t pieceEnd =
      memo_.Start() + ((p - memo_.Start()) / known.piece + 1) * known.piece;
  return zv::ReportWholeFile(stream, p, std::min(pieceEnd, known.end), known.piece, found, start,
                             end);
}

void CASCIIContentHandler::RememberString(std::int64_t p) {
  if (stringEnd_ <= p) return;
  TextEnd& known = memo_.Begin(p);
  known.end = stringEnd_;
  known.string = true;
  memo_.Advance(stringEnd_);
}

bool CASCIIContentHandler::GetMimeType(CDataStream* file, char* buffer) {
  std::strcpy(buffer, "text/plain");
  std::string text;
  if (!zv::ReadUpperTextHead(file, kKindBytes, &text)) return true;
  const char* kind = nullptr;
  if (text.find("<HTML") != std::string::npos) {
    kind = "text/html";
  } else if (text.find("XML") != std::string::npos) {
    kind = "text/xml";
  } else if (text.find("ADOBE ILLUSTRATOR") != std::string::npos) {
    kind = "application/x-adobeillustrator";
  } else if (text.rfind("%!PS", 0) == 0) {
    kind = kPostScript;
    // Encapsulated PostScript names its conformance on its first line:
    // "%!PS-Adobe-3.0 EPSF-3.0".
    const std::string first = text.substr(0, text.find_first_of("\r\n"));
    postScriptExtension_ = first.find(" EPSF-") != std::string::npos ? "EPS" : "PS";
  }
  if (kind != nullptr) std::strcpy(buffer, kind);
  return true;
}

bool CASCIIContentHandler::GetExtension(const char* mimeType, char* buffer) {
  if (std::strcmp(mimeType, kPostScript) != 0)
    return CContentHandlerBase::GetExtension(mimeType, buffer);
  std::strcpy(buffer, postScriptExtension_);
  return true;
}

bool CASCIIContentHandler::FindEnd(CDataStream*, std::int64_t, std::int64_t*) { return false; }

bool CASCIIContentHandler::FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) {
  return false;
}

int CASCIIContentHandler::GetStartSignatures(CStartSignature* list, int capacity) {
  // UTF-8: the lead-in's sequences are made of admitted single bytes, lead
  // bytes and continuation bytes, and cover at least its first leadIn bytes
  // (less the carried bytes the test leaves to the walk). UTF-16 needs a
  // byte-order mark, or zero high bytes in half the lead-in's units, so a
  // zero byte among its first 2 x leadIn bytes.
  int leadIn = 32;
  if (!GetIntProp("LeadInChars", &leadIn)) leadIn = 32;
  if (leadIn <= kCarry) return 0;
  const CStartSignature starts[] = {
      zv::ByteSetSignature(
          {{0x09, 0x0A}, {0x0D, 0x0D}, {0x1B, 0x1B}, {0x20, 0x7E}, {0x80, 0xBF}, {0xC2, 0xF4}}, 0,
          static_cast<std::int32_t>(leadIn - kCarry - 1)),
      zv::BytesSignature({0xFF, 0xFE}),
      zv::BytesSignature({0x00}, 1, static_cast<std::int32_t>(2 * leadIn - 2))};
  return zv::DeclareSignatures(starts, list, capacity);
}
