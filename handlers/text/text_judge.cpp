#include "text_judge.h"

#include <array>
#include <bit>

namespace text {
namespace {

constexpr bool Punctuation(int c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}

// What the walk counts of each ASCII character, looked up once per
// character: punctuation; brackets and double quotes (the marks of code);
// braces and double quotes; a space or tab; a backslash; and what Nest acts
// on (marks and the backtick).
enum : std::uint8_t {
  kPunctuation = 1,
  kMark = 2,
  kBraceOrQuote = 4,
  kBlank = 8,
  kBackslash = 16,
  kNests = 32
};
constexpr std::array<std::uint8_t, 128> CharFlags() {
  std::array<std::uint8_t, 128> flags{};
  for (int c = 0; c < 128; ++c) {
    int f = Punctuation(c) ? kPunctuation : 0;
    if (CodeMark(c)) f |= kMark | kNests;
    if (c == '{' || c == '}' || c == '"') f |= kBraceOrQuote;
    if (c == ' ' || c == '\t') f |= kBlank;
    if (c == '\\') f |= kBackslash;
    if (c == '`') f |= kNests;
    flags[c] = static_cast<std::uint8_t>(f);
  }
  return flags;
}
constexpr std::array<std::uint8_t, 128> kCharFlags = CharFlags();

}  // namespace

bool TextJudge::Written(std::int64_t end) const {
  if (firstBreak_ < 0 || firstBreak_ > end || shape_.written < leadIn_) return false;
  if (longStartWord_ && LongWordAlone()) return false;
  if (LetterTable()) return false;
  const int others = shape_.characters - shape_.breaks;
  return markup_ || shape_.characters < kShapeChars ||
         shape_.punctuation * kPunctuationShare < others ||
         !FewBreaks(shape_.breaks, shape_.characters) || Table();
}

bool TextJudge::Periodic() const {
  // startWord_ holds the word's last kStartWord characters, the latest at
  // word_ % kStartWord.
  for (int period = 1; period <= kPadPeriod; ++period) {
    bool same = true;
    for (int i = 0; i + period < kStartWord && same; ++i)
      same = startWord_[(word_ - i) % kStartWord] == startWord_[(word_ - i - period) % kStartWord];
    if (same) return true;
  }
  return false;
}

void TextJudge::Tabulate(const Char& c) {
  if (c.ascii != '\n') {
    if (c.ascii == '"') quoted_ = !quoted_;
    for (int s = 0; s < kKinds; ++s) {
      const int separator = c.ascii == kSeparators[s] ? 1 : 0;
      lineSeparators_[kAll][s] += separator;
      lineSeparators_[kUnquoted][s] += quoted_ ? 0 : separator;
    }
    return;
  }
  // The line before the first line end may have begun before the piece. A
  // quote left open at a line end is taken for a stray one: each line starts
  // outside quotes.
  for (int count = kAll; count <= kUnquoted; ++count) {
    for (int s = 0; s < kKinds; ++s) {
      int& line = lineSeparators_[count][s];
      if (tableLines_ == 0) tableSeparators_[count][s] = line;
      if (tableLines_ > 0 && line != tableSeparators_[count][s]) sameSeparators_[count][s] = false;
      line = 0;
    }
  }
  quoted_ = false;
  ++tableLines_;
}

bool TextJudge::Table() const {
  if (tableLines_ < kTableLines) return false;
  for (int count = kAll; count <= kUnquoted; ++count)
    for (int s = 0; s < kKinds; ++s)
      if (sameSeparators_[count][s] && tableSeparators_[count][s] > 0) return true;
  return false;
}

bool TextJudge::Finish(std::int64_t end, bool byBinaryData) {
  if (!Written(end) || (byBinaryData && end - start_ < kStartPiece)) return Refuse();
  end_ = end;
  return false;
}

bool TextJudge::LineThrough(std::int64_t at, std::int64_t* line, bool* ended) const {
  const std::int64_t offset = at - start_;
  if (markup_ || offset <= 0 || offset % kStartPiece != 0 || sector_ != offset / kStartPiece - 1 ||
      tail_ >= 0 || refused_ || end_ >= 0 || !Written(at))
    return false;
  // The line that fills the sector, the line end behind it aside.
  *ended = line_ == at;
  *line = *ended ? lineBefore_ : line_;
  return *line <= at - kStartPiece;
}

bool TextJudge::MayEndAt(std::int64_t at) const {
  std::int64_t line = 0;
  bool ended = false;
  // Prose closes a list's "1)" and "2)" unopened; a walk that began inside
  // a file's line of code has the marks of code in its sector.
  return LineThrough(at, &line, &ended) &&
         ((ended ? lineOpenBefore_ : lineOpen_) > 0 || (!ended && lineQuoted_) ||
          (line < 0 && openBeforeWalk_ && sectorShape_.marks >= kCodeMarks));
}

bool TextJudge::MinifiedBefore(std::int64_t at) const {
  std::int64_t line = 0;
  bool ended = false;
  // line is -1 when the line began where the walk did.
  if (!LineThrough(at, &line, &ended) || line >= start_ + kStartPiece ||
      sectorShape_.marks < kCodeMarks || sectorShape_.bracesOrQuotes < kBracesOrQuotes ||
      sectorShape_.indented || (ended ? lineFirstBefore_ : lineFirst_) == '<')
    return false;
  return ended || !lineTicked_;
}

void TextJudge::Hold(std::int64_t at) {
  // A start held on the same line went on into this one: that line is one
  // text up to here.
  const std::int64_t line = line_ == at ? lineBefore_ : line_;
  int kept = 0;
  for (int i = 0; i < heldCount_; ++i)
    if (held_[i].line != line) held_[kept++] = held_[i];
  heldCount_ = kept;
  if (heldCount_ < kMaxHeld) held_[heldCount_++] = {at, nest_, line};
}

std::int64_t TextJudge::HeldEnd() const {
  // What follows a start held closes all it opens, up to the text's end: a
  // text of its own. A start held before it whose brackets nothing closed
  // ends a text too (a cut file behind a cut file), and the text ends at
  // the first.
  for (int i = 0; i < heldCount_; ++i)
    if (held_[i].nest == nest_) return held_[0].at;
  return -1;
}

void TextJudge::Nest(int ascii) {
  if (ascii == '"') lineQuoted_ = !lineQuoted_;
  if (ascii == '`') lineTicked_ = !lineTicked_;
  const int open = OpenerKind(ascii);
  const int close = CloserKind(ascii);
  if (open >= 0) {
    if (nest_ >= 0 && nest_ < kKindsKept) kinds_[nest_] = static_cast<std::uint8_t>(open);
    ++nest_;
    ++lineOpen_;
  } else if (close >= 0) {
    lineOpen_ = lineOpen_ > 0 ? lineOpen_ - 1 : 0;
    if (nest_ <= 0 && line_ < 0) openBeforeWalk_ = true;
    const bool below = heldCount_ > 0 && nest_ - 1 < held_[heldCount_ - 1].nest;
    // A closer of another kind than the bracket open before a held start
    // closes none of it (a pattern of a shell's case, "*CYGWIN*)").
    if (below && nest_ - 1 >= 0 && nest_ - 1 < kKindsKept && kinds_[nest_ - 1] != close) return;
    --nest_;
    // What follows a held start closed a bracket open there: it goes on.
    int kept = 0;
    for (int i = 0; i < heldCount_; ++i)
      if (nest_ >= held_[i].nest) held_[kept++] = held_[i];
    heldCount_ = kept;
  }
}

bool TextJudge::Take(const Char& c, std::int64_t at) {
  if (at >= sectorEnd_) {
    sector_ = (at - start_) / kStartPiece;
    sectorEnd_ = start_ + (sector_ + 1) * kStartPiece;
    sectorShape_ = {};
  }
  if (c.kind == Kind::kNul || c.kind == Kind::kInvalid) {
    if (characters_ < leadIn_) return Refuse();
    if (tail_ < 0) {
      tail_ = at;
      pending_ = {};
    }
    if (c.kind == Kind::kNul) {
      nul_ = at;
      return Finish(tail_, false);
    }
    inRow_ = 0;
    ++run_;
    last32_ = last32_ << 1 | 1u;
    if (run_ > maxRun_ || std::popcount(last32_) >= kMaxInvalidOf32) return Finish(tail_, true);
    return true;
  }
  ++characters_;
  // Breaks and the characters of other scripts (ascii -1) have no flags but
  // kBlank: a space or a tab is a break, never punctuation or a mark.
  const unsigned flags = c.ascii >= 0 ? kCharFlags[c.ascii & 0x7F] : 0;
  ++sectorShape_.characters;
  sectorShape_.breaks += c.kind == Kind::kBreak ? 1 : 0;
  sectorShape_.punctuation += flags & kPunctuation ? 1 : 0;
  sectorShape_.marks += flags & kMark ? 1 : 0;
  sectorShape_.bracesOrQuotes += flags & kBraceOrQuote ? 1 : 0;
  blanks_ = flags & kBlank ? blanks_ + 1 : 0;
  if (blanks_ >= kIndent) sectorShape_.indented = true;
  if (lineFirst_ < 0) lineFirst_ = c.ascii;
  const bool escaped = escaped_;
  escaped_ = (flags & kBackslash) != 0 && !escaped;
  run_ = 0;
  last32_ <<= 1;
  if (++inRow_ >= kConfirm && tail_ >= 0) {
    tail_ = -1;
    shape_.Add(pending_);
  }
  if (longStartWord_ && at - start_ >= kStartPiece) {
    // The first piece is read: its long word stands among lines, and is no
    // padding that runs on behind the piece, or the start is no text.
    if (LongWordAlone()) return Refuse();
    longStartWord_ = false;
  }
  if (at - start_ < kStartPiece) {
    Tabulate(c);
    Shape& s = tail_ >= 0 ? pending_ : shape_;
    ++s.characters;
    s.breaks += c.kind == Kind::kBreak ? 1 : 0;
    s.punctuation += flags & kPunctuation ? 1 : 0;
  }
  if (c.kind == Kind::kText) {
    ++(tail_ >= 0 ? pending_ : shape_).written;
    if (!escaped && (flags & kNests) != 0) Nest(c.ascii);
  }
  const std::int64_t next = at + c.length;
  if (c.kind == Kind::kBreak) {
    if (c.ascii == '\n') {
      lineBefore_ = line_, line_ = at + 1;
      lineOpenBefore_ = lineOpen_, lineOpen_ = 0;
      lineQuoted_ = lineTicked_ = false;
      lineFirstBefore_ = lineFirst_, lineFirst_ = -1;
    }
    // A line end keeps the word before it (a minified file's last line and
    // its final line end).
    if (word_ > 0) endedWord_ = word_;
    if (c.ascii != '\n' && c.ascii != '\r') endedWord_ = 0;
    if (at - start_ < kStartPiece && word_ > 0) {
      ++startWords_;
      oneLetterWords_ += word_ == 1 && wordAscii_ ? 1 : 0;
    }
    if (firstBreak_ < 0) firstBreak_ = next;
    lastBreak_ = next;
    word_ = 0;
    wordKinds_[0] = wordKinds_[1] = 0;
    wordDistinct_ = 0;
    return true;
  }
  ++word_;
  wordAscii_ = c.ascii > 0;
  const int kind = c.ascii > 0 ? c.ascii : 0;
  const std::uint64_t bit = std::uint64_t{1} << (kind % 64);
  if ((wordKinds_[kind / 64] & bit) == 0) {
    wordKinds_[kind / 64] |= bit;
    ++wordDistinct_;
  }
  if (at - start_ < kStartPiece && !markup_) {
    startWord_[word_ % kStartWord] = static_cast<std::uint8_t>(kind);
    if (word_ > kStartWord && !longStartWord_) {
      if (wordDistinct_ < kWordKinds || Periodic()) return Refuse();
      longStartWord_ = true;
    }
  }
  if (next - lastBreak_ > kMaxWord && wordDistinct_ < kWordKinds) return Finish(Bound(), true);
  return true;
}

void TextJudge::DataEnds(std::int64_t dataEnd) { Finish(tail_ >= 0 ? tail_ : dataEnd, tail_ >= 0); }

}  // namespace text
