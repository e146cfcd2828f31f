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

// The section directory: "SECd", a version, the number of entries, then per
// entry a section's offset, length and type (the type tag last), all 32-bit
// little-endian; a 4-byte pointer back to "SECd" closes the file.
constexpr std::uint8_t kDirectoryTag[] = {'S', 'E', 'C', 'd'};
constexpr std::int64_t kDirectoryHeaderSize = 12;
constexpr std::int64_t kEntrySize = 12;
constexpr std::int64_t kTypeInEntry = 8;
constexpr std::int64_t kPointerSize = 4;
// Cameras write a handful of sections; more entries than this before the tag
// are not looked for.
constexpr std::int64_t kMostEntries = 64;

// When the tag at `tag` is the type of an entry of a section directory that
// the pointer at the file's end names, the end behind that pointer; else -1.
// Reads only within the reader's limit.
std::int64_t EndBehindDirectory(BufferedReader& reader, std::int64_t tag) {
  for (std::int64_t entry = 0; entry < kMostEntries; ++entry) {
    const std::int64_t directory = tag - kTypeInEntry - entry * kEntrySize - kDirectoryHeaderSize;
    if (directory < 0) return -1;
    std::uint8_t name[sizeof kDirectoryTag];
    std::uint32_t version = 0, count = 0, pointer = 0;
    if (!reader.Seek(directory) || !reader.ReadBytes(name, sizeof name)) return -1;
    if (std::memcmp(name, kDirectoryTag, sizeof name) != 0) continue;
    if (!reader.ReadU32LE(&version) || !reader.ReadU32LE(&count)) return -1;
    if (count <= entry || count > kMostEntries) return -1;
    const std::int64_t pointerAt = directory + kDirectoryHeaderSize + count * kEntrySize;
    if (!reader.Seek(pointerAt) || !reader.ReadU32LE(&pointer) || pointer != directory) return -1;
    return pointerAt + kPointerSize;
  }
  return -1;
}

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
        const std::int64_t count = std::min(kBufferSize, (pieceEnd - at) / kTagSize * kTagSize);
        std::span<const std::uint8_t> bytes;
        if (!reader.Seek(at) || !reader.Peek(count, &bytes)) return false;
        for (std::int64_t off = 0; off < count; off += kTagSize) {
          if (std::memcmp(bytes.data() + off, kPropertyTag, kTagSize) == 0) {
            const std::int64_t tag = at + off;
            const std::int64_t directoryEnd = EndBehindDirectory(reader, tag);
            *end = directoryEnd > 0 ? directoryEnd : tag + kEndBehindTag;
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
