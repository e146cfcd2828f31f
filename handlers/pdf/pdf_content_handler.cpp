#include "pdf_content_handler.h"

#include <algorithm>
#include <cstring>

#include "plugin/buffered_reader.h"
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
// Bytes read beyond a piece: the marker and a CR LF after it.
constexpr std::int64_t kOverlap = kMarkerLength + 2;

bool IsLineEnd(std::uint8_t c) { return c == '\r' || c == '\n'; }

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
  std::int64_t minSize = 0, maxSize = 0;
  GetSizeLimits(window, &minSize, &maxSize);
  const std::int64_t base = window->GetPosition();
  std::int64_t searched = maxSize;  // the first "MaxSize" KiB of the window at most
  BufferedReader reader(window, buffer_, base, base + searched);
  // A later document that begins at a block start ends this one's search:
  // the scan's second window reaches "MaxSize" past where the first stopped
  // (another file found inside this document, a picture say), and its last
  // marker would otherwise be that later document's.
  if (blockSize > 0) {
    std::span<const std::uint8_t> head;
    for (std::int64_t at = blockSize; at < searched; at += blockSize) {
      if (!reader.Seek(base + at) || !reader.Peek(sizeof kHeader - 1, &head)) break;
      if (std::memcmp(head.data(), kHeader, sizeof kHeader - 1) == 0) {
        searched = at;
        break;
      }
    }
    reader.ClearError();
  }
  const std::int64_t piece = static_cast<std::int64_t>(buffer_.size()) - kOverlap;
  // Pieces from the window's end towards its start, each searched from its
  // last byte to its first; a piece is read with the bytes that follow it, so
  // a marker that crosses into the next piece is seen.
  for (std::int64_t remaining = searched; remaining > 0;) {
    const std::int64_t chunk = std::min(remaining, piece);
    const std::int64_t off = remaining - chunk;
    const std::int64_t length = std::min(chunk + kOverlap, searched - off);
    std::span<const std::uint8_t> bytes;
    if (!reader.Seek(base + off) || !reader.Peek(length, &bytes)) return false;
    for (std::int64_t i = chunk - 1; i >= 0; --i) {
      if (!IsLineEnd(bytes[i]) || i + 1 + kMarkerLength > length ||
          std::memcmp(bytes.data() + i + 1, kMarker, kMarkerLength) != 0)
        continue;
      std::int64_t after = i + 1 + kMarkerLength;
      if (after < length && bytes[after] == '\r') ++after;
      if (after < length && bytes[after] == '\n') ++after;
      *end = base + off + after;
      return true;
    }
    remaining = off;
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
