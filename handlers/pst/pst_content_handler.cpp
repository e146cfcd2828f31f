#include "pst_content_handler.h"

#include <cstring>

#include "plugin/data_stream.h"
#include "plugin/span_reader.h"
#include "plugin/stream_cursor.h"
#include "plugin/whole_file.h"
#include "plugin/zorvanta.h"

namespace {

constexpr const char* kPluginId = "CH_QUENNL_DOCUMENT_PST";
constexpr std::uint8_t kSignature[4] = {'!', 'B', 'D', 'N'};
constexpr std::int64_t kVersionOffset = 10;
// Stores of version 23 and later have the Unicode layout (the default since
// Outlook 2003): 64-bit offsets, with the file's size 8 bytes wide at 184.
// Older (ANSI) stores keep a 32-bit size at 168.
constexpr std::uint16_t kFirstUnicodeVersion = 23;
constexpr std::int64_t kSizeOffset = 168;
constexpr std::int64_t kUnicodeSizeOffset = 184;
// The first allocation map page: 512 bytes at a fixed offset in every store,
// whose trailer repeats the page type 0x84 in its first two bytes. The
// trailer begins 16 bytes before the page's end in the Unicode layout, 12 in
// the ANSI one.
constexpr std::int64_t kFirstMapPageAt = 0x4400;
constexpr std::int64_t kPageSize = 512;
constexpr std::int64_t kUnicodeTrailerAt = kPageSize - 16;
constexpr std::int64_t kAnsiTrailerAt = kPageSize - 12;
constexpr std::uint8_t kMapPageType = 0x84;

// A store the medium's end cut after its header: where the stream holds the
// first map page's trailer, it must read as one. A header's size is what any
// copy of it repeats; the map page is the store's own. A stream that ends
// before the trailer holds nothing past the header to check.
bool MapPageHolds(CDataStream* stream, std::int64_t p, std::uint16_t version) {
  const std::int64_t at =
      p + kFirstMapPageAt + (version >= kFirstUnicodeVersion ? kUnicodeTrailerAt : kAnsiTrailerAt);
  std::uint8_t type[2];
  StreamCursor cursor(stream, at);
  if (at + static_cast<std::int64_t>(sizeof type) > stream->GetSize()) return true;
  return cursor.ReadBytes(type, sizeof type) && type[0] == kMapPageType && type[1] == kMapPageType;
}

}  // namespace

CPSTContentHandler::CPSTContentHandler(CZorvanta* engine) : CContentHandlerBase(engine) {
  Name = kPluginId;
  SetTypes("application/x-oe-pst", "PST");
  AddIntProp("MinSize", 0, 0, 524288, 16384);
  AddIntProp("MaxSize", 2097152, 524288, 2097152, 16384);
  if (Owner != nullptr) Owner->RegisterContentHandler(this);
}

bool CPSTContentHandler::FindStart(CDataStream* stream, std::int64_t, bool* found,
                                   std::int64_t* start, std::int64_t* end) {
  const std::int64_t p = stream->GetPosition();
  std::uint8_t signature[sizeof kSignature];
  std::uint16_t version = 0;
  std::uint64_t size = 0;
  {
    StreamCursor cursor(stream, p);
    if (!cursor.ReadBytes(signature, sizeof signature) ||
        std::memcmp(signature, kSignature, sizeof signature) != 0)
      return false;
    if (!cursor.Seek(p + kVersionOffset) || !cursor.ReadU16LE(&version)) return false;
    if (version >= kFirstUnicodeVersion) {
      if (!cursor.Seek(p + kUnicodeSizeOffset) || !cursor.ReadU64LE(&size)) return false;
    } else {
      std::uint32_t narrow = 0;
      if (!cursor.Seek(p + kSizeOffset) || !cursor.ReadU32LE(&narrow)) return false;
      size = narrow;
    }
  }
  stream->SetPosition(p);
  std::int64_t minSize = 0, maxSize = 0;
  GetSizeLimits(stream, &minSize, &maxSize);
  // A size above "MaxSize" is refused before it could overflow the end; one
  // within it that runs past the medium's end is a store the medium's end
  // cut.
  const std::int64_t maxBytes = MaxSizeBytes();
  if (size < static_cast<std::uint64_t>(minSize) ||
      (maxBytes >= 0 && size > static_cast<std::uint64_t>(maxBytes)))
    return false;
  // A cut store: one whose size reaches past the first map page, and that
  // page as far as the stream holds it.
  if (p + static_cast<std::int64_t>(size) > stream->GetSize() &&
      (size < static_cast<std::uint64_t>(kFirstMapPageAt + kPageSize) ||
       !MapPageHolds(stream, p, version)))
    return false;
  return zv::ReportWholeOrCutFile(stream, p, p + static_cast<std::int64_t>(size), maxBytes, found,
                                  start, end);
}

bool CPSTContentHandler::FindEnd(CDataStream*, std::int64_t, std::int64_t*) { return false; }

bool CPSTContentHandler::FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) {
  return false;
}

int CPSTContentHandler::GetStartSignatures(CStartSignature* list, int capacity) {
  static const CStartSignature kStarts[] = {zv::PatternSignature(kSignature)};
  return zv::DeclareSignatures(kStarts, list, capacity);
}
