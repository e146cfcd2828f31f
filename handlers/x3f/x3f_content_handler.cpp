#include "x3f_content_handler.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "plugin/buffered_reader.h"
#include "plugin/data_stream.h"
#include "plugin/stream_cursor.h"
#include "plugin/zorvanta.h"

namespace {

constexpr std::uint8_t kSignature[] = {'F', 'O', 'V', 'b'};
// The tag of the property list; the file ends 8 bytes behind its first byte.
constexpr std::uint8_t kPropertyTag[] = {'P', 'R', 'O', 'P'};
constexpr std::int64_t kTagSize = sizeof kPropertyTag;
constexpr std::int64_t kEndBehindTag = 8;

}  // namespace

CX3FContentHandler::CX3FContentHandler(CZorvanta* engine)
    : CContentHandlerBase(engine), SearchBuffer(kBufferSize) {
  Name = kPluginId;
  SetTypes("image/x-x3f", "X3F");
  AddIntProp("MinSize", 0, 0, 4096, 512);
  AddIntProp("MaxSize", 65536, 2048, 131072, 512);
  if (Owner != nullptr) Owner->RegisterContentHandler(this);
}

bool CX3FContentHandler::FindStart(CDataStream* stream, std::int64_t, bool* found,
                                   std::int64_t* start, std::int64_t*) {
  try {
    const std::int64_t position = stream->GetPosition();
    std::uint8_t signature[sizeof kSignature];
    StreamCursor cursor(stream, position);
    if (!cursor.ReadBytes(signature, sizeof signature) ||
        std::memcmp(signature, kSignature, sizeof kSignature) != 0)
      return false;
    *found = true;
    *start = position;
    return true;
  } catch (...) {
    return false;
  }
}

bool CX3FContentHandler::FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) {
  try {
    if (blockSize <= 0) return false;
    std::int64_t minSize = 0, maxSize = 0;
    GetSizeLimits(window, &minSize, &maxSize);
    BufferedReader reader(window, SearchBuffer, 0, maxSize);
    for (std::int64_t piece = 0; piece < maxSize;) {
      const std::int64_t pieceEnd = piece + std::min(blockSize, maxSize - piece);
      // The piece's whole 4-byte fields, at most a buffer at a time: the
      // buffer's size is a multiple of 4, so the fields stay aligned.
      for (std::int64_t at = piece; pieceEnd - at >= kTagSize;) {
        const std::int64_t count =
            std::min(kBufferSize, (pieceEnd - at) / kTagSize * kTagSize);
        std::span<const std::uint8_t> bytes;
        if (!reader.Seek(at) || !reader.Peek(count, &bytes)) return false;
        for (std::int64_t off = 0; off < count; off += kTagSize) {
          if (std::memcmp(bytes.data() + off, kPropertyTag, kTagSize) == 0) {
            *end = at + off + kEndBehindTag;
            return *end >= minSize && *end <= maxSize;
          }
        }
        at += count;
      }
      piece = pieceEnd;
    }
    return false;
  } catch (...) {
    return false;
  }
}

bool CX3FContentHandler::FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) {
  return false;
}

int CX3FContentHandler::GetStartSignatures(CStartSignature* list, int capacity) {
  static const CStartSignature kStarts[] = {zv::PatternSignature(kSignature)};
  return zv::DeclareSignatures(kStarts, list, capacity);
}
