#pragma once
// TextJudge: where a text that starts at a block ends, judged character by
// character as the walk reads them (FORMAT.md gives the criteria and why).
//
// A text is characters and breaks (spaces, line ends). It stops at data no
// person writes: a NUL; a run of more than maxRun invalid sequences; 8 or
// more invalid sequences among the last 32; or more than kMaxWord bytes
// without a break made of fewer than kWordKinds different characters (the
// few values of quiet 8-bit sound; a long word of a text, a regular
// expression or the base64 of a data: URI, uses dozens and goes on). It
// then ends where that data began: at the first invalid
// sequence since the last 8 characters in a row (or at the NUL), or, for a
// run without breaks, at the last break if that is earlier. Whether a text
// that a NUL stops is a file is the caller's to judge (Nul()).
//
// A text also ends at a sector start where what follows cannot continue it
// (Hold, HeldEnd): one line runs through the sector before and leaves
// brackets or a double quote open, a text of its own starts there (the caller judges that
// start), and nothing behind closes them while all that follows, to the
// text's end, closes what it opens. A cut minified file or source map leaves
// its nest open where the file behind it begins; a text goes on to close
// what it opened. A line of minified code from the text's first piece also
// ends before a sector that starts a text of lines (MinifiedBefore), open
// brackets or none: no minified file goes on so.
//
// A text that binary data ends (not a NUL, not the end of the data) must be
// at least kStartPiece bytes long: a shorter one is a piece of text between
// the binary records of another file (the messages of a mail store, say),
// found again at every block.
//
// A start is no text when an invalid sequence comes before leadIn
// characters, when its first piece holds more than kStartWord characters in
// a row without a break that no lines stand around or that are padding,
// when the text holds no break or fewer than leadIn characters other than
// breaks (the padding of a metadata packet), when its first piece is
// mostly punctuation with few breaks (sample and pixel values that fall in
// the range of printable characters read so), or when it is words of one
// letter without rows (LetterTable).

#include <cstdint>

#include "text_rules.h"

namespace text {

class TextJudge {
 public:
  // Bytes without a break that stop a text.
  static constexpr std::int64_t kMaxWord = 4096;
  // Different characters (all others than ASCII counted as one) that a run
  // longer than kMaxWord needs to go on.
  static constexpr int kWordKinds = 12;
  // Characters without a break that refuse a start within its first piece
  // when they hold fewer than kWordKinds different characters, when their
  // last kStartWord repeat a pattern of at most kPadPeriod characters
  // (padding of a program, "PADDINGXX" over and over), or when that piece
  // holds fewer than kTableLines line feeds: quiet 8-bit sound, pixels and
  // tables of small numbers in the range of printable characters hold none,
  // while a text with a long word (a regular expression, a search path, a
  // link) has lines around it.
  static constexpr int kStartWord = 128;
  static constexpr int kPadPeriod = 32;
  // The first piece, in bytes from the start.
  static constexpr std::int64_t kStartPiece = 512;
  // Characters in a row that take the invalid sequences before them into
  // the text.
  static constexpr int kConfirm = 8;
  // Invalid sequences among the last 32 that stop a text.
  static constexpr int kMaxInvalidOf32 = 8;
  // A first piece of at least kShapeChars characters is refused when at
  // least 1 in kPunctuationShare of its characters other than breaks is
  // punctuation and fewer than 1 in kBreakShare of all are breaks.
  static constexpr int kShapeChars = 64;
  static constexpr int kPunctuationShare = 4;
  static constexpr int kBreakShare = 16;
  // A first piece with at least kTableLines whole lines (after its first
  // line end), each holding the same number of one field separator, is a
  // table, whatever its share of punctuation: a table of numbers is mostly
  // digits, separators and decimal points, while pixels and samples in the
  // range of printable characters hold no line feed.
  static constexpr int kTableLines = 4;
  static constexpr int kOneLetterShare = 9;
  // Brackets and double quotes in a sector of minified code (MinifiedBefore),
  // and the line ends in the first piece of a text of lines behind it.
  static constexpr int kCodeMarks = 8;
  static constexpr int kOwnLines = 4;
  // Braces and double quotes in a sector of minified code: scripts, style
  // sheets and JSON have them within any 512 bytes; a line of Markdown
  // links or of an SQL dump's values (parentheses, square brackets and
  // single quotes) has none.
  static constexpr int kBracesOrQuotes = 2;
  // Spaces or tabs in a row that are indentation.
  static constexpr int kIndent = 4;
  static constexpr char kSeparators[] = {',', ';', '\t', '|'};
  static constexpr int kKinds = static_cast<int>(sizeof kSeparators);

  TextJudge(std::int64_t start, int leadIn, int maxRun)
      : start_(start), leadIn_(leadIn), maxRun_(maxRun), lastBreak_(start) {}

  // Takes the sequence c that begins at offset at (the offsets rise by each
  // sequence's length). False once the text has stopped or was refused.
  bool Take(const Char& c, std::int64_t at);
  // The text ran to dataEnd without stopping.
  void DataEnds(std::int64_t dataEnd);

  // The text opens with a markup declaration or root tag ("<?xml",
  // "<svg", "<!DOCTYPE", "<html"): its first piece is not held to the word
  // length and punctuation limits, which minified markup (a one-line SVG,
  // its path data and style attributes) exceeds. Pixels and samples begin a
  // block with such a tag by chance only.
  void TakeAsMarkup() { markup_ = true; }

  bool Refused() const { return refused_; }
  // The end, once Take answered false (and not refused) or after DataEnds.
  std::int64_t End() const { return end_; }
  // Whether the sector start at (a multiple of kStartPiece from the start,
  // where the next sequence begins) may end the text, should a text of its
  // own start there: the text before holds as one (its first piece and
  // shape; a start refused for its first piece looks no further), it is no
  // markup, one line runs through its sector before (a final line end
  // aside), and that line leaves brackets open, or a double quote that its
  // line end would leave open. The line a walk began in may leave brackets
  // open that were opened before the walk: where it closed one it had not
  // opened, the walk began inside a file, and its brackets at at are not
  // known to be closed. A cut minified script or style sheet, or a
  // source map's mappings, fills its last sector so when no slack ends it.
  bool MayEndAt(std::int64_t at) const;
  // Whether the text before the sector start at is minified code: the text
  // holds as one, it is no markup, no invalid sequence waits to be
  // confirmed, and one line runs from its first piece (or from where the
  // walk began) through the whole sector before at, with at least kCodeMarks
  // brackets and double quotes in that sector. A minified script or style
  // sheet is one line of code of many KiB behind a short banner, and behind
  // that line the file holds a line or two at most (a source map's comment):
  // a sector at at that starts a text with kOwnLines line ends in its first
  // piece is a file of its own, whatever brackets are open there (a style
  // sheet cut between two rules leaves none).
  //
  // The line is no minified code, and goes on behind at, where its sector
  // holds fewer than kBracesOrQuotes braces and double quotes (a line of
  // Markdown links, the values of an extended INSERT) or indentation (a
  // module's wrapper of indented lines behind it on its line), where it
  // began with a tag (a script line in a page), or where it leaves a
  // template literal's backtick open at at: the line ends behind are the
  // literal's. (A double quote open at at is the caller's: a first line
  // behind it that closes the quote is the string's rest.)
  bool MinifiedBefore(std::int64_t at) const;
  // Whether the line through the sector before at leaves a double quote
  // open there (a final line end closes it).
  bool QuoteOpenAt(std::int64_t at) const { return line_ != at && lineQuoted_; }
  // Holds the sector start at (MayEndAt, where a text of its own starts) as
  // the end, should nothing behind it close the brackets open there
  // (kMaxHeld at a time; the later ones are let go).
  void Hold(std::int64_t at);
  // The first start held whose brackets nothing behind it closed, when all
  // that followed a start held closed what it opened: there the text ends.
  // -1: none.
  std::int64_t HeldEnd() const;
  // The first start held whose brackets nothing behind it closed, however
  // what followed it nests: for a text that ends as a file ends (a NUL and
  // zeros to its sector's end). A text of its own may leave a bracket open
  // or close one it never opened (a lone "[" in a pattern, 6 ")" for 5
  // "("); what follows a cut file's part and ends with its file still
  // closes what that part left open. -1: none.
  std::int64_t HeldAtFileEnd() const { return heldCount_ > 0 ? held_[0].at : -1; }
  // Whether what was taken, as a text's first piece, holds as one: not
  // refused, and of the shape of written text up to at.
  bool Holds(std::int64_t at) const { return !refused_ && Written(at); }

  // The offset of the NUL that stopped the text; -1 when something else did.
  std::int64_t Nul() const { return nul_; }
  // A lower bound of the end, however the text goes on: a text whose bound
  // passes a limit cannot end within it.
  std::int64_t Bound() const { return tail_ >= 0 && tail_ < lastBreak_ ? tail_ : lastBreak_; }

 private:
  // Counts of the characters of the first piece, and of the characters
  // other than breaks in the whole text.
  struct Shape {
    int characters = 0, breaks = 0, punctuation = 0;
    int marks = 0;   // brackets and double quotes
    int bracesOrQuotes = 0;  // of them, braces and double quotes
    // A run of kIndent spaces or tabs: indentation, which minified code has
    // none of.
    bool indented = false;
    std::int64_t written = 0;
    void Add(const Shape& s) {
      characters += s.characters, breaks += s.breaks, punctuation += s.punctuation;
      marks += s.marks, bracesOrQuotes += s.bracesOrQuotes;
      indented = indented || s.indented;
      written += s.written;
    }
  };
  // Ends the text at end (false), or refuses it when what lies before end
  // has not the shape of written text.
  bool Finish(std::int64_t end, bool byBinaryData);
  bool Written(std::int64_t end) const;
  // Whether the sector start at may end the text at all: the text before
  // holds as one, is no markup, no invalid sequence waits, and one line runs
  // through the sector before (*line: where it began; *ended: a line end
  // lies right before at).
  bool LineThrough(std::int64_t at, std::int64_t* line, bool* ended) const;
  // Counts the field separators of the first piece's lines (c: a character
  // of the first piece).
  void Tabulate(const Char& c);
  bool Table() const;
  static bool FewBreaks(int breaks, int characters) { return breaks * kBreakShare < characters; }
  // Whether the last kStartWord characters of the word repeat a pattern of
  // at most kPadPeriod characters.
  bool Periodic() const;
  // Whether the first piece's long word stands without lines around it
  // (fewer than kTableLines line feeds in the piece) or is padding that runs
  // on to the piece's end or the text's.
  bool LongWordAlone() const {
    return tableLines_ + 1 < kTableLines || (word_ > kStartWord && Periodic());
  }
  // Whether the first piece is words of one ASCII character, at least
  // kShapeChars of them, in nearly every place (kOneLetterShare tenths),
  // without a line feed: a table of 16-bit numbers whose high byte is a tab
  // or a space reads so ("d\td\td\te\t"). A table of digits or letters
  // written by people has rows, each closed by a line end, and a header: a
  // grid of 100 columns has 2 or 3 line feeds in a piece, one of 250 columns
  // still its header's.
  bool LetterTable() const {
    return startWords_ >= kShapeChars && oneLetterWords_ * 10 >= startWords_ * kOneLetterShare &&
           tableLines_ < 0;
  }
  // Counts a bracket (ascii: the character taken, not escaped by a
  // backslash) and lets go of the held starts whose brackets it closes.
  void Nest(int ascii);
  bool Refuse() {
    refused_ = true;
    return false;
  }

  std::int64_t start_;
  int leadIn_;
  int maxRun_;
  std::int64_t characters_ = 0;   // characters and breaks taken
  int inRow_ = 0;                 // characters in a row since the last invalid sequence
  int run_ = 0;                   // invalid sequences in a row
  std::uint32_t last32_ = 0;      // bit i: the i-th last sequence was invalid
  std::int64_t tail_ = -1;        // first invalid sequence since kConfirm characters in a row
  std::int64_t lastBreak_;        // just past the last break (start: none yet)
  std::int64_t firstBreak_ = -1;  // just past the first break
  int word_ = 0;                  // characters since the last break
  // The sector (in kStartPiece from the start) of the last sequence taken:
  // its characters, breaks and punctuation.
  std::int64_t sector_ = 0;
  std::int64_t sectorEnd_ = start_ + kStartPiece;  // where the next sector begins
  Shape sectorShape_;
  // Where the line of the last sequence taken began, and the line before
  // (-1: before the text began).
  std::int64_t line_ = -1, lineBefore_ = -1;
  // The word that the last line end ended (0: a space did).
  int endedWord_ = 0;
  std::uint64_t wordKinds_[2] = {};  // the ASCII characters among them (0: any other)
  int wordDistinct_ = 0;             // how many different
  Shape shape_;                   // of the first piece's characters before tail_
  Shape pending_;                 // of those since tail_
  // The first piece's lines: separators in the line being read, in the
  // first whole line, whether every whole line since had as many, and the
  // whole lines (-1 before the first line end). Separators are counted
  // twice: all of them, and (as RFC 4180 quotes fields) only those outside
  // double quotes, since a quoted field may hold the separator itself and a
  // doubled quote inside it stands for a quote.
  static constexpr int kAll = 0, kUnquoted = 1;
  int lineSeparators_[2][kKinds] = {};
  int tableSeparators_[2][kKinds] = {};
  bool sameSeparators_[2][kKinds] = {{true, true, true, true}, {true, true, true, true}};
  bool quoted_ = false;  // inside double quotes on the line being read
  int tableLines_ = -1;
  bool markup_ = false;
  int startWords_ = 0;          // words of the first piece
  int oneLetterWords_ = 0;      // of them, words of one ASCII character
  bool wordAscii_ = false;      // the word's last character is ASCII
  bool longStartWord_ = false;  // a word longer than kStartWord in the first piece
  std::uint8_t startWord_[kStartWord] = {};  // its last characters (0: not ASCII)
  bool refused_ = false;
  std::int64_t end_ = -1;
  std::int64_t nul_ = -1;
  // Brackets: opened less closed in the whole text, and those left open on
  // the line of the last sequence taken and on the line before it (a closer
  // with none open on its line counts for none there).
  std::int64_t nest_ = 0;
  int lineOpen_ = 0, lineOpenBefore_ = 0;
  // The kind (0 "(", 1 "[", 2 "{") of the bracket open at each of the first
  // kKindsKept depths.
  static constexpr int kKindsKept = 64;
  std::uint8_t kinds_[kKindsKept] = {};
  // A double quote and a backtick open on the line of the last sequence
  // taken.
  bool lineQuoted_ = false;
  bool lineTicked_ = false;
  // The last character taken was a backslash that escapes the next one.
  bool escaped_ = false;
  // Spaces and tabs in a row up to the last sequence taken.
  int blanks_ = 0;
  // The first character of the line of the last sequence taken and of the
  // line before (-1: none yet).
  int lineFirst_ = -1, lineFirstBefore_ = -1;
  // The line the walk began in closed a bracket that it did not open: the
  // walk began inside brackets (a block inside a file's long line), and
  // which of them are still open further on is not known.
  bool openBeforeWalk_ = false;
  // Sector starts held as ends (Hold), each with nest_ there; one at most
  // for each line.
  struct Held {
    std::int64_t at, nest, line;  // line: where the line through its sector began
  };
  static constexpr int kMaxHeld = 8;
  Held held_[kMaxHeld] = {};
  int heldCount_ = 0;
};

}  // namespace text
