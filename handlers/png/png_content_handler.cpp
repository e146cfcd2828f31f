/*
 * Recognises PNG files by their 8-byte signature and measures them by walking chunk heads.
 * FindStart only compares the signature at the stream position and reports a start without an end.
 * FindEnd later walks a window that begins at that signature: IHDR must come first, every later
 * type must be four letters, and each chunk's data and CRC are skipped unread. The walk stops at
 * IEND or once it passes the size limit. Reads go through the handler's one 64 KiB Buffer, which
 * every FindEnd call reuses.
 */
#include "png_content_handler.h"

#include <cstring>

#include "plugin/buffered_reader.h"
#include "plugin/data_stream.h"
#include "plugin/no_throw.h"
#include "plugin/span_reader.h"
#include "plugin/stream_cursor.h"
#include "plugin/zorvanta.h"

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr std::uint8_t kSignature[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::int64_t kSignatureSize = sizeof kSignature;
// Chunk head: data length (32-bit big-endian), type (4 letters).
constexpr std::int64_t kHeadSize = 8;
// The type follows the 4-byte length; every chunk head is 8 bytes.
constexpr std::int64_t kTypeAt = 4;
// The CRC is skipped with the data and never checked.
constexpr std::int64_t kCrcSize = 4;

// Only ASCII letters are accepted, so a type such as "IDA7" ends the walk with false.
bool IsLetter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsType(const std::uint8_t* head, const char* type) {
  return std::memcmp(head + kTypeAt, type, 4) == 0;
}

}  // namespace

CPNGContentHandler::CPNGContentHandler(CZorvanta* engine)
    : CContentHandlerBase(engine), Buffer(kBufferSize) {
  Name = kPluginId;
  SetTypes("image/png", "PNG");
  AddIntProp("MinSize", 0, 0, 4096, 512);
  AddIntProp("MaxSize", 32768, 2048, 131072, 512);
  if (Owner != nullptr) Owner->RegisterContentHandler(this);
}

bool CPNGContentHandler::FindStart(CDataStream* stream, std::int64_t, bool* found,
                                   std::int64_t* start, std::int64_t*) {
  return NoThrow(false, [&] {
    const std::int64_t p = stream->GetPosition();
    std::uint8_t s[kSignatureSize];
    // Fewer than 8 readable bytes is no start; a bare 8-byte signature is one.
    if (StreamCursor(stream, p).ReadSome(s, kSignatureSize) < kSignatureSize) return false;
    if (std::memcmp(s, kSignature, kSignatureSize) != 0) return false;
    *found = true;
    *start = p;
    return true;
  });
}

bool CPNGContentHandler::FindEnd(CDataStream* window, std::int64_t, std::int64_t* end) {
  return NoThrow(false, [&] {
    std::int64_t minSize = 0, maxSize = 0;
    GetSizeLimits(window, &minSize, &maxSize);
    // A chunk whose data or CRC runs past the window fails the walk, IEND's
    // included: the file is not whole in this window, and the scan may retry
    // with a longer one.
    BufferedReader r(window, Buffer, window->GetPosition());
    std::uint8_t head[kHeadSize];
    if (!r.Skip(kSignatureSize) || !r.ReadBytes(head, kHeadSize) || !IsType(head, "IHDR"))
      return false;
    // Widening to 64 bits keeps a length of 0xFFFFFFFF plus 4 from wrapping. An IHDR of 13 skips
    // 17 bytes, leaving the reader at 8 + 8 + 17 = 33.
    if (!r.Skip(std::int64_t{LoadU32BE(head)} + kCrcSize)) return false;
    for (;;) {
      if (!r.ReadBytes(head, kHeadSize)) return false;
      for (int i = 0; i < 4; ++i)
        if (!IsLetter(head[kTypeAt + i])) return false;
      if (!r.Skip(std::int64_t{LoadU32BE(head)} + kCrcSize)) return false;
      // Each pass advances at least 12 bytes (head and CRC), so even a run of empty chunks passes
      // maxSize and stops.
      if (IsType(head, "IEND") || r.Position() > maxSize) break;
    }
    // The window starts at the file, so the position is the file's length.
    const std::int64_t e = r.Position();
    *end = e;
    // *end is written even when the answer is false. The default fixture gives 8 + 25 + 22 + 12 =
    // 67.
    return minSize <= e && e <= maxSize;
  });
}

bool CPNGContentHandler::FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) {
  return false;
}

int CPNGContentHandler::GetStartSignatures(CStartSignature* list, int capacity) {
  static const CStartSignature kStarts[] = {zv::PatternSignature(kSignature)};
  return zv::DeclareSignatures(kStarts, list, capacity);
}
