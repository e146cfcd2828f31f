#include "arj_content_handler.h"

#include <zlib.h>

#include "plugin/buffered_reader.h"
#include "plugin/data_stream.h"
#include "plugin/span_reader.h"
#include "plugin/stream_cursor.h"
#include "plugin/whole_file.h"
#include "plugin/zorvanta.h"

namespace {

constexpr const char* kPluginId = "CH_QUENNL_ARCHIVE_ARJ";
constexpr std::uint16_t kHeaderId = 0xEA60;
constexpr std::int64_t kMainRead = 32;
constexpr std::uint16_t kMinBasicSize = 33;
constexpr std::uint16_t kMaxBasicSize = 2600;
constexpr std::uint8_t kMainFileType = 2;
// The part of a file header read after its id and size.
constexpr std::int64_t kFileRead = 30;
constexpr std::size_t kCompressedSizeAt = 12;  // in those 30 bytes
constexpr std::int64_t kCrcSize = 4;
constexpr std::size_t kBufferSize = 65536;

// Reads the 2-byte size of the extended header behind a header and skips it
// with its CRC when it is not 0.
bool SkipExtendedHeader(BufferedReader& reader) {
  std::uint16_t size = 0;
  if (!reader.ReadU16LE(&size)) return false;
  return size == 0 || reader.Skip(std::int64_t{size} + kCrcSize);
}

// Whether the basic header of size bytes at at + 4 (behind its id and size)
// is followed by its CRC-32: where the medium's end cuts a file's data, the
// header that declares that data is all the walk read of it, and only its
// CRC tells the archive's own from a copy with another size.
bool BasicHeaderChecks(CDataStream* stream, std::int64_t at, std::uint16_t size) {
  std::uint8_t basic[kMaxBasicSize + kCrcSize];
  if (size > kMaxBasicSize ||
      !StreamCursor(stream, at + 4).ReadBytes(basic, std::int64_t{size} + kCrcSize))
    return false;
  return crc32(0, basic, size) == LoadU32LE(basic + size);
}

}  // namespace

CARJContentHandler::CARJContentHandler(CZorvanta* engine)
    : CContentHandlerBase(engine), buffer_(kBufferSize) {
  Name = kPluginId;
  SetTypes("application/x-arj-compressed", "ARJ");
  AddIntProp("MinSize", 0, 0, 4096, 512);
  AddIntProp("MaxSize", 65536, 2048, 524288, 512);
  if (Owner != nullptr) Owner->RegisterContentHandler(this);
}

bool CARJContentHandler::FindStart(CDataStream* stream, std::int64_t, bool* found,
                                   std::int64_t* start, std::int64_t* end) {
  const std::int64_t p = stream->GetPosition();
  std::uint8_t main[kMainRead];
  {
    StreamCursor cursor(stream, p);
    if (!cursor.ReadBytes(main, sizeof main)) return false;
  }
  const std::uint16_t basicSize = LoadU16LE(main + 2);
  if (LoadU16LE(main) != kHeaderId || basicSize < kMinBasicSize || basicSize > kMaxBasicSize ||
      main[10] != kMainFileType)
    return false;
  stream->SetPosition(p);
  std::int64_t minSize = 0, maxSize = 0;
  GetSizeLimits(stream, &minSize, &maxSize);
  BufferedReader reader(stream, buffer_, p, p + maxSize);
  // The medium's end may cut the archive: a header or a member's data that
  // would run on past the stream's end (need: the end of what the walk was
  // to read), the headers before it whole, is an archive cut there. Only
  // the stream's end, not "MaxSize" nor an unreadable block, cuts it so.
  const std::int64_t streamEnd = stream->GetSize();
  const std::int64_t maxBytes = MaxSizeBytes();
  const auto cutAt = [&](std::int64_t need) {
    return need > streamEnd && (maxBytes < 0 || streamEnd - p <= maxBytes) &&
           zv::ReportCutFile(stream, p, need, maxBytes, found, start, end, reader.Position());
  };
  // Over the main header: id, size, basic header and CRC.
  if (!reader.Skip(4 + std::int64_t{basicSize} + kCrcSize) || !SkipExtendedHeader(reader))
    return false;
  for (;;) {
    std::uint16_t id = 0, size = 0;
    const std::int64_t at = reader.Position();
    if (!reader.ReadU16LE(&id)) return cutAt(at + 2);
    if (id != kHeaderId) return false;
    if (!reader.ReadU16LE(&size)) return cutAt(at + 4);
    if (size == 0) break;  // the end-of-archive header
    std::uint8_t head[kFileRead];
    // The rest of the basic header and its CRC; a size below the 26 bytes
    // already read cannot be a header.
    if (size < kFileRead - kCrcSize) return false;
    if (!reader.ReadBytes(head, sizeof head) ||
        !reader.Skip(std::int64_t{size} - (kFileRead - kCrcSize)) || !SkipExtendedHeader(reader))
      return cutAt(at + 4 + std::int64_t{size} + kCrcSize + 2);
    const std::int64_t data = LoadU32LE(head + kCompressedSizeAt);
    if (!reader.Skip(data))
      return BasicHeaderChecks(stream, at, size) && cutAt(reader.Position() + data);
  }
  const std::int64_t last = reader.Position();
  if (last - p < minSize) return false;
  return zv::ReportWholeFile(stream, p, last, maxSize, found, start, end);
}

bool CARJContentHandler::FindEnd(CDataStream*, std::int64_t, std::int64_t*) { return false; }

bool CARJContentHandler::FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) {
  return false;
}

int CARJContentHandler::GetStartSignatures(CStartSignature* list, int capacity) {
  // The header id, and the main header's file type at offset 10.
  static const CStartSignature kStarts[] = {
      zv::MaskedSignature({0x60, 0xEA, 0, 0, 0, 0, 0, 0, 0, 0, kMainFileType},
                          {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF})};
  return zv::DeclareSignatures(kStarts, list, capacity);
}
