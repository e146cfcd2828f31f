#include "wmf_content_handler.h"

#include "plugin/data_stream.h"
#include "plugin/no_throw.h"
#include "plugin/span_reader.h"
#include "plugin/stream_cursor.h"
#include "plugin/whole_file.h"
#include "plugin/zorvanta.h"

namespace {

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::int64_t kPlaceableHeaderSize = 22;
// The standard header's size field (16-bit words from offset 22 on).
constexpr std::int64_t kSizeInWordsAt = kPlaceableHeaderSize + 6;
constexpr std::int64_t kHeaderBytes = kSizeInWordsAt + 4;

}  // namespace

CWMFContentHandler::CWMFContentHandler(CZorvanta* engine) : CContentHandlerBase(engine) {
  Name = kPluginId;
  SetTypes("image/wmf", "WMF");
  AddIntProp("MinSize", 0, 0, 64, 16);
  AddIntProp("MaxSize", 512, 64, 4096, 16);
  if (Owner != nullptr) Owner->RegisterContentHandler(this);
}

bool CWMFContentHandler::FindStart(CDataStream* stream, std::int64_t, bool* found,
                                   std::int64_t* start, std::int64_t* end) {
  return NoThrow(false, [&] {
    const std::int64_t p = stream->GetPosition();
    std::uint8_t h[kHeaderBytes];
    const std::int64_t n = StreamCursor(stream, p).ReadSome(h, kHeaderBytes);
    if (n < 4 || LoadU32LE(h) != kPlaceableKey || n < kHeaderBytes) return false;

    stream->SetPosition(p);
    std::int64_t minSize = 0, maxSize = 0;
    GetSizeLimits(stream, &minSize, &maxSize);
    const std::int64_t e =
        p + kPlaceableHeaderSize + 2 * std::int64_t{LoadU32LE(h + kSizeInWordsAt)};
    if (e - p < minSize) return false;
    // A size past the medium's end, within "MaxSize": the medium ended
    // inside the file (the header is all that tells it, so what the medium
    // does not hold is bounded as any unread end is).
    if (e > stream->GetSize())
      return zv::ReportCutFile(stream, p, e, MaxSizeBytes(), found, start, end);
    return zv::ReportWholeFile(stream, p, e, zv::kNoSizeBound, found, start, end);
  });
}

bool CWMFContentHandler::FindEnd(CDataStream*, std::int64_t, std::int64_t*) { return false; }

bool CWMFContentHandler::FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) {
  return false;
}

int CWMFContentHandler::GetStartSignatures(CStartSignature* list, int capacity) {
  // The placeable key, stored little-endian.
  static const CStartSignature kStarts[] = {zv::BytesSignature({0xD7, 0xCD, 0xC6, 0x9A})};
  return zv::DeclareSignatures(kStarts, list, capacity);
}
