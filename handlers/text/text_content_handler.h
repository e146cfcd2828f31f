#pragma once
// CASCIIContentHandler: text in raw data. A block whose bytes are valid UTF-8
// (or, on evidence, UTF-16LE) over a lead-in of characters, with the shape of
// written text, starts a text; the text ends where data that no person writes
// begins (text_judge.h, FORMAT.md). Start and end are reported together. GetMimeType names
// the kind from the file's first 299 bytes.
//
// Integer properties (defined in this order): "MinSize" and "MaxSize" KiB,
// "LeadInChars" (valid characters before the first invalid sequence, and
// UTF-16 units tested for the encoding), "MaxConsecutiveInvalidSequences"
// (the run that ends a text).

#include <cstdint>
#include <vector>

#include "plugin/content_handler_base.h"
#include "plugin/search_memo.h"

class CASCIIContentHandler : public CContentHandlerBase {
 public:
  // Registers the handler with engine as its last step (not when engine is
  // null, as in fuzz targets).
  explicit CASCIIContentHandler(CZorvanta* engine);

  // stream: the whole source at a block p. True with *found, *start = p and
  // *end when a text starts there and ends within "MinSize".."MaxSize". A
  // longer text is reported in pieces of "MaxSize" (rounded down to whole
  // blocks) from its start, each asked at the block behind the one before.
  // Reads one 512-byte piece at most blocks; allocates nothing.
  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override;
  // "text/html", "text/xml", "application/x-adobeillustrator",
  // "application/postscript" or "text/plain", from the first 299 bytes of
  // file (read from its position). Always true.
  bool GetMimeType(CDataStream* file, char* buffer) override;
  // The listed types' extensions; for "application/postscript", which the
  // list leaves out, "PS", or "EPS" when the file last typed by GetMimeType
  // (as its callers do just before) has an EPSF header.
  bool GetExtension(const char* mimeType, char* buffer) override;
  // Always false; nothing is read or written.
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override;
  bool FindMissingStart(CDataStream* window, std::int64_t blockSize, std::int64_t* start) override;
  int GetStartSignatures(CStartSignature* list, int capacity) override;

 private:
  // What a walk from a block learnt for the blocks behind it: where the
  // text that starts there ends.
  struct TextEnd {
    std::int64_t end = 0;
    // The walk met a NUL with other data behind it in its sector: every
    // block before end walks to the same NUL and is no text file either.
    bool string = false;
    // A text longer than "MaxSize" comes back in pieces of this many bytes
    // from its start (a multiple of the block size), the last one up to end.
    std::int64_t piece = 0;
  };
  // The end of a text that starts at p with the piece already read (n
  // bytes), walked no further than limit: -1 when it cannot end within it,
  // -2 when the start is no text, -3 when it is a string that a NUL ends
  // inside other data (its NUL in stringEnd_). utf16 picks the rule.
  std::int64_t Walk(CDataStream* stream, std::int64_t p, int n, bool utf16, int leadIn, int maxRun,
                    std::int64_t limit);
  // Whether a text starts at the sector start at, by the start tests and its
  // first piece as a walk from there judges it, and its first line closes
  // nothing that it did not open (quoteOpen: the line before leaves a double
  // quote open). *lines: the line ends of its first piece (read into probe_).
  bool StartsText(CDataStream* stream, std::int64_t at, int leadIn, int maxRun, bool quoteOpen,
                  int* lines);
  // Remembers the string that ends at stringEnd_, when it lies behind p.
  void RememberString(std::int64_t p);
  // Reports the piece of the long text known that holds p, from p to the
  // piece's end (the text's end for the last).
  bool ReportPiece(CDataStream* stream, std::int64_t p, const TextEnd& known, bool* found,
                   std::int64_t* start, std::int64_t* end);

  std::vector<std::uint8_t> piece_;
  std::vector<std::uint8_t> probe_;
  zv::SearchMemo<TextEnd> memo_;
  std::int64_t stringEnd_ = -1;
  const char* postScriptExtension_ = "PS";
};
