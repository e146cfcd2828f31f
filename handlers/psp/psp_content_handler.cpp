#include "psp_content_handler.h"

#include <cstring>

#include "plugin/buffered_reader.h"
#include "plugin/data_stream.h"
#include "plugin/no_throw.h"
#include "plugin/span_reader.h"
#include "plugin/stream_cursor.h"
#include "plugin/whole_file.h"
#include "plugin/zorvanta.h"

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
// The signature field: the text, line feed, 0x1A and a zero byte, within 32
// bytes; then the 4-byte version.
constexpr char kSignature[] = "Paint Shop Pro Image File\n\x1A";
constexpr std::int64_t kSignatureSize = 28;  // with its zero byte
constexpr std::int64_t kSignatureFieldSize = 32;
constexpr std::int64_t kFirstBlockAt = kSignatureFieldSize + 4;
// Block head: "~BK" and a zero byte, identifier (16 bits), data length (32).
constexpr std::uint8_t kBlockMarker[] = {'~', 'B', 'K', 0};
constexpr std::int64_t kBlockHeadSize = 10;
constexpr std::int64_t kBlockIdAt = 4;
constexpr std::int64_t kBlockLengthAt = 6;
// Every file's first block: the general image attributes.
constexpr std::uint16_t kImageAttributesBlock = 0;

}  // namespace

CPSPContentHandler::CPSPContentHandler(CZorvanta* engine)
    : CContentHandlerBase(engine), Buffer(kBufferSize) {
  Name = kPluginId;
  SetTypes("image/x-psp", "PSP");
  AddIntProp("MinSize", 0, 0, 65536, 1024);
  AddIntProp("MaxSize", 65536, 2048, 131072, 1024);
  if (Owner != nullptr) Owner->RegisterContentHandler(this);
}

bool CPSPContentHandler::FindStart(CDataStream* stream, std::int64_t, bool* found,
                                   std::int64_t* start, std::int64_t* end) {
  return NoThrow(false, [&] {
    const std::int64_t p = stream->GetPosition();
    std::uint8_t field[kSignatureFieldSize];
    if (StreamCursor(stream, p).ReadSome(field, kSignatureFieldSize) < kSignatureFieldSize)
      return false;
    // sizeof kSignature counts the terminating zero: the field's byte 27.
    static_assert(sizeof kSignature == kSignatureSize);
    if (std::memcmp(field, kSignature, kSignatureSize) != 0) return false;

    // Each block's end is computed unclamped: a length that runs past the
    // stream ends the walk there, the medium's end having cut that block.
    BufferedReader r(stream, Buffer, p + kFirstBlockAt);
    // A file the medium's end cut shows its image attributes block followed
    // by a block before the end: the first block's length is what any copy
    // of the header repeats, a second block's head is the file's own.
    std::int64_t e = -1;
    int blocks = 0;
    bool attributesFirst = false;
    std::uint8_t head[kBlockHeadSize];
    while (r.ReadBytes(head, kBlockHeadSize) &&
           std::memcmp(head, kBlockMarker, sizeof kBlockMarker) == 0) {
      if (blocks++ == 0) attributesFirst = LoadU16LE(head + kBlockIdAt) == kImageAttributesBlock;
      e = r.Position() + std::int64_t{LoadU32LE(head + kBlockLengthAt)};
      if (!r.Seek(e)) break;
    }
    if (e < 0) return false;

    stream->SetPosition(p);
    std::int64_t minSize = 0, maxSize = 0;
    GetSizeLimits(stream, &minSize, &maxSize);
    if (e - p < minSize) return false;
    // What the medium does not hold is bounded as any unread end is.
    if (e > stream->GetSize())
      return attributesFirst && blocks > 1 &&
             zv::ReportCutFile(stream, p, e, MaxSizeBytes(), found, start, end, r.Position());
    return zv::ReportWholeFile(stream, p, e, zv::kNoSizeBound, found, start, end);
  });
}

bool CPSPContentHandler::FindEnd(CDataStream*, std::int64_t, std::int64_t*) { return false; }

bool CPSPContentHandler::FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) {
  return false;
}

int CPSPContentHandler::GetStartSignatures(CStartSignature* list, int capacity) {
  // The signature's first bytes, as many as a declared pattern holds.
  static const CStartSignature kStarts[] = {zv::TextSignature(kSignature)};
  return zv::DeclareSignatures(kStarts, list, capacity);
}
