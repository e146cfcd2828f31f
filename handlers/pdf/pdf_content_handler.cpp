#include "pdf_content_handler.h"

#include <algorithm>
#include <cstring>

#include "plugin/data_stream.h"
#include "plugin/stream_cursor.h"
#include "plugin/zorvanta.h"

namespace {

constexpr const char* kPluginId = "CH_QUENNL_DOCUMENT_PDF";
constexpr char kHeader[] = "%PDF-";
constexpr std::int64_t kHeaderRead = 12;
constexpr char kMarker[] = "%%EOF";
constexpr std::int64_t kMarkerLength = 5;
constexpr std::size_t kBufferSize = 65536;
// How far behind a marker the search looks for more of the same document
// (white space and comment lines, then an object or a cross-reference
// table). Each piece is read with at least this much beyond it, so that every
// marker and every block start in it is judged from the bytes in hand.
constexpr std::int64_t kLookahead = 1024;
// How far before a marker the search looks at the line in front of it. Each
// piece is read with this much before it.
constexpr std::int64_t kLookbehind = 64;

bool IsLineEnd(std::uint8_t c) { return c == '\r' || c == '\n'; }
bool IsWhite(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\f' || IsLineEnd(c); }
bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

bool Begins(const std::uint8_t* p, std::int64_t n, const char* text) {
  const auto length = static_cast<std::int64_t>(std::strlen(text));
  return n >= length && std::memcmp(p, text, static_cast<std::size_t>(length)) == 0;
}

// Another document's first bytes: a PDF header or a PostScript one. A Type 1
// font ("%!PS-AdobeFont") is data that PDFs embed, not a document.
bool BeginsDocument(const std::uint8_t* p, std::int64_t n) {
  return Begins(p, n, kHeader) || (Begins(p, n, "%!PS") && !Begins(p, n, "%!PS-AdobeFont"));
}

// An indirect object's head, "N G obj".
bool BeginsObject(const std::uint8_t* p, std::int64_t n) {
  std::int64_t i = 0;
  const auto digits = [&](std::int64_t most) {
    const std::int64_t from = i;
    while (i < n && IsDigit(p[i])) ++i;
    return i > from && i - from <= most;
  };
  const auto white = [&] {
    const std::int64_t from = i;
    while (i < n && IsWhite(p[i])) ++i;
    return i > from;
  };
  return digits(10) && white() && digits(5) && white() && Begins(p + i, n - i, "obj");
}

// Whether the document goes on behind a marker, from the n bytes p that
// follow "%%EOF": an incremental update or the rest of a linearized file
// begins, after white space and comment lines, with an object, a
// cross-reference table or another marker. Anything else (zeros, another
// document, other data, the end of the bytes) ends it.
bool GoesOn(const std::uint8_t* p, std::int64_t n) {
  n = std::min(n, kLookahead);
  for (std::int64_t i = 0;;) {
    while (i < n && IsWhite(p[i])) ++i;
    if (i >= n) return false;
    const std::uint8_t* q = p + i;
    const std::int64_t m = n - i;
    if (q[0] != '%') return Begins(q, m, "xref") || BeginsObject(q, m);
    if (Begins(q, m, kMarker)) return true;
    if (Begins(q, m, "%PDF-") || Begins(q, m, "%!")) return false;
    // A comment line: no NUL up to its line end.
    std::int64_t j = 1;
    while (j < m && q[j] != 0 && !IsLineEnd(q[j])) ++j;
    if (j >= m || q[j] == 0) return false;
    i += j;
  }
}

// Whether the line in front of a marker can be a trailer's: the n bytes p that
// precede "%%EOF" (the last of them its line end), of which the last line
// (behind any empty ones) holds no NUL. A PDF's trailer is text ("startxref",
// then the offset of its cross-reference table); a NUL there is a program's
// copy of a trailer among its strings, not the end of a document.
bool TextLineBefore(const std::uint8_t* p, std::int64_t n) {
  std::int64_t i = n - 1;
  while (i >= 0 && IsLineEnd(p[i])) --i;
  for (; i >= 0 && !IsLineEnd(p[i]); --i)
    if (p[i] == 0) return false;
  return true;
}

}  // namespace

CPDFContentHandler::CPDFContentHandler(CZorvanta* engine)
    : CContentHandlerBase(engine), buffer_(kBufferSize) {
  Name = kPluginId;
  SetTypes("application/pdf", "PDF");
  AddIntProp("MinSize", 0, 0, 4096, 512);
  AddIntProp("MaxSize", 262144, 1024, 524288, 1024);
  if (Owner != nullptr) Owner->RegisterContentHandler(this);
}

bool CPDFContentHandler::FindStart(CDataStream* stream, std::int64_t, bool* found,
                                   std::int64_t* start, std::int64_t*) {
  const std::int64_t p = stream->GetPosition();
  std::uint8_t head[kHeaderRead];
  StreamCursor cursor(stream, p);
  if (!cursor.ReadBytes(head, sizeof head) || std::memcmp(head, kHeader, sizeof kHeader - 1) != 0)
    return false;
  *found = true;
  *start = p;
  return true;
}

bool CPDFContentHandler::FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) {
  std::int64_t minSize = 0, size = 0;
  GetSizeLimits(window, &minSize, &size);  // the first "MaxSize" KiB of the window at most
  const std::int64_t base = window->GetPosition();
  StreamCursor cursor(window, base, base + size);
  const auto bufferSize = static_cast<std::int64_t>(buffer_.size());
  // Bytes judged in one piece; the rest of the buffer is the look before and
  // beyond.
  const std::int64_t piece = bufferSize - kLookbehind - kLookahead - kMarkerLength;
  // Forward through the window, once: every offset is judged in one piece.
  for (std::int64_t pos = 0; pos < size;) {
    // The piece is read from a little before pos: a marker's line end and the
    // line in front of it.
    const std::int64_t from = std::max<std::int64_t>(pos - kLookbehind, 0);
    if (!cursor.Seek(base + from)) return false;
    const std::int64_t got = cursor.ReadSome(buffer_.data(), bufferSize);
    if (got <= pos - from) return false;
    const std::uint8_t* bytes = buffer_.data();
    const std::int64_t bufEnd = from + got;
    const std::int64_t stop = bufEnd >= size ? bufEnd : std::min(bufEnd, pos + piece);
    const auto at = [&](std::int64_t offset) { return bytes + (offset - from); };
    const auto lineEndAfter = [&](std::int64_t offset) {
      if (offset < bufEnd && *at(offset) == '\r') ++offset;
      if (offset < bufEnd && *at(offset) == '\n') ++offset;
      return offset;
    };
    // A later document at a block start ends this one before it.
    std::int64_t later = stop;
    if (blockSize > 0) {
      for (std::int64_t b = std::max<std::int64_t>((pos + blockSize - 1) / blockSize, 1) * blockSize;
           b < stop; b += blockSize) {
        if (BeginsDocument(at(b), bufEnd - b)) {
          later = b;
          break;
        }
      }
    }
    for (std::int64_t m = pos; m < later;) {
      const std::int64_t span = std::min(later + kMarkerLength - 1, bufEnd) - m;
      const void* hit = span >= kMarkerLength
                            ? memmem(at(m), static_cast<std::size_t>(span), kMarker, kMarkerLength)
                            : nullptr;
      if (hit == nullptr) break;
      m = from + (static_cast<const std::uint8_t*>(hit) - bytes);
      const std::int64_t lineFrom = std::max(m - kLookbehind, from);
      if (m >= 1 && IsLineEnd(*at(m - 1)) && TextLineBefore(at(lineFrom), m - lineFrom)) {
        const std::int64_t behind = m + kMarkerLength;
        if (!GoesOn(at(behind), bufEnd - behind)) {
          *end = base + lineEndAfter(behind);
          return true;
        }
      }
      ++m;
    }
    // Nothing of this document lies behind a later one: without an end
    // before it, the window holds none.
    if (later < stop) return false;
    pos = stop;
  }
  return false;
}

bool CPDFContentHandler::FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) {
  return false;
}

int CPDFContentHandler::GetStartSignatures(CStartSignature* list, int capacity) {
  static const CStartSignature kStarts[] = {zv::TextSignature(kHeader)};
  return zv::DeclareSignatures(kStarts, list, capacity);
}
