#include "raf_content_handler.h"

#include <cstring>

#include "plugin/data_stream.h"
#include "plugin/span_reader.h"
#include "plugin/stream_cursor.h"
#include "plugin/whole_file.h"
#include "plugin/zorvanta.h"

namespace {

constexpr char kSignature[] = "FUJIFILMCCD-RAW ";  // the last character is a space
constexpr std::int64_t kSignatureSize = sizeof kSignature - 1;
// The offset and the length, big-endian, whose sum is the file's length.
constexpr std::int64_t kExtentOffset = 100;
constexpr std::int64_t kExtentSize = 8;
// Cameras with two sensors: the second sensor's offset and length, whose
// data lies right behind the first's.
constexpr std::int64_t kSecondExtentOffset = 128;
// The embedded preview's offset (32 bits, big-endian): a JPEG picture, whose
// first bytes FF D8 FF a file the medium's end cut shows where the stream
// holds them. The extents are what any copy of the header repeats.
constexpr std::int64_t kPreviewOffset = 84;
constexpr std::uint8_t kPreviewStart[] = {0xFF, 0xD8, 0xFF};

bool PreviewBegins(StreamCursor& cursor, std::int64_t position, std::int64_t streamEnd) {
  std::uint8_t offset[4];
  if (!cursor.Seek(position + kPreviewOffset) || !cursor.ReadBytes(offset, sizeof offset))
    return false;
  const std::int64_t at = position + std::int64_t{LoadU32BE(offset)};
  if (at + static_cast<std::int64_t>(sizeof kPreviewStart) > streamEnd) return true;
  std::uint8_t start[sizeof kPreviewStart];
  return cursor.Seek(at) && cursor.ReadBytes(start, sizeof start) &&
         std::memcmp(start, kPreviewStart, sizeof start) == 0;
}

}  // namespace

CRAFContentHandler::CRAFContentHandler(CZorvanta* engine) : CContentHandlerBase(engine) {
  Name = kPluginId;
  SetTypes("image/x-raf", "RAF");
  AddIntProp("MinSize", 0, 0, 4096, 512);
  AddIntProp("MaxSize", 131072, 2048, 131072, 512);
  if (Owner != nullptr) Owner->RegisterContentHandler(this);
}

bool CRAFContentHandler::FindStart(CDataStream* stream, std::int64_t, bool* found,
                                   std::int64_t* start, std::int64_t* end) {
  try {
    const std::int64_t position = stream->GetPosition();
    StreamCursor cursor(stream, position);
    std::uint8_t signature[kSignatureSize];
    if (!cursor.ReadBytes(signature, kSignatureSize) ||
        std::memcmp(signature, kSignature, kSignatureSize) != 0)
      return false;
    std::uint8_t extent[kExtentSize];
    if (!cursor.Seek(position + kExtentOffset) || !cursor.ReadBytes(extent, kExtentSize))
      return false;
    const std::int64_t length =
        std::int64_t{LoadU32BE(extent)} + std::int64_t{LoadU32BE(extent + 4)};
    // An end past the medium's end, within "MaxSize": the medium ended
    // inside the file (a size past it is no camera's: damage).
    const std::int64_t cutMax = MaxSizeBytes();
    const auto report = [&](std::int64_t e) {
      if (e > stream->GetSize())
        return PreviewBegins(cursor, position, stream->GetSize()) &&
               zv::ReportCutFile(stream, position, e, cutMax, found, start, end);
      return zv::ReportWholeFile(stream, position, e, zv::kNoSizeBound, found, start, end);
    };
    std::uint8_t second[kExtentSize];
    if (cursor.Seek(position + kSecondExtentOffset) && cursor.ReadBytes(second, kExtentSize) &&
        LoadU32BE(second) == length && LoadU32BE(second + 4) != 0 &&
        report(position + length + LoadU32BE(second + 4)))
      return true;
    return report(position + length);
  } catch (...) {
    return false;
  }
}

bool CRAFContentHandler::FindEnd(CDataStream*, std::int64_t, std::int64_t*) { return false; }

bool CRAFContentHandler::FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) {
  return false;
}

int CRAFContentHandler::GetStartSignatures(CStartSignature* list, int capacity) {
  static const CStartSignature kStarts[] = {zv::TextSignature(kSignature)};
  return zv::DeclareSignatures(kStarts, list, capacity);
}
