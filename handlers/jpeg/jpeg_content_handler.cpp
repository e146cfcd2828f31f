#include "jpeg_content_handler.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>

#include "jpeg_search.h"
#include "plugin/data_stream.h"
#include "plugin/stream_cursor.h"
#include "plugin/whole_file.h"
#include "plugin/zorvanta.h"

namespace {

constexpr const char* kPluginName = "CH_QUENNL_IMAGE_JPEG";
// Largest "ExhaustiveScan" the property allows, in bytes.
constexpr int kMaxSignatureWindow = 1024;
// Bytes tested by FindMissingStart: the signature FF D8 FF.
constexpr std::int64_t kSignatureSize = 3;

// The answer of a search: true with *end at an end marker; false otherwise,
// with *end at the size limit when that stopped it (the caller drops it).
bool ReportEnd(const jpeg::EndResult& r, std::int64_t* end) {
  const bool ended = r.kind == jpeg::EndKind::kEndOfImage || r.kind == jpeg::EndKind::kNewImage;
  if (ended || r.kind == jpeg::EndKind::kSizeLimit) *end = r.end;
  return ended;
}

}  // namespace

CJpegContentHandler::CJpegContentHandler(CZorvanta* engine) : CContentHandlerBase(engine) {
  Name = kPluginName;
  SetTypes("image/jpeg", "JPG");
  AddIntProp("MinSize", 0, 0, 4096, 512);
  AddIntProp("MaxSize", 65536, 2048, 131072, 512);
  AddIntProp("ExhaustiveScan", 96, 0, kMaxSignatureWindow, 32);
  if (Owner != nullptr) Owner->RegisterContentHandler(this);
}

bool CJpegContentHandler::FindStart(CDataStream* stream, std::int64_t blockSize, bool* found,
                                    std::int64_t* start, std::int64_t* end) {
  try {
    // Called at every block of the medium: the rejection path is one small
    // read and a memchr, nothing else.
    const std::int64_t position = stream->GetPosition();
    int window = 0;
    if (!GetIntProp("ExhaustiveScan", &window)) window = 0;
    window = std::clamp(window, 0, kMaxSignatureWindow);
    std::uint8_t bytes[kMaxSignatureWindow + 4];
    StreamCursor cursor(stream, position);
    const std::int64_t count = cursor.ReadSome(bytes, window + 4);
    const std::int64_t at =
        jpeg::FindSignature(std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(count)));
    if (at < 0) return false;

    const std::int64_t s = position + at;
    const std::uint8_t tag = bytes[at + 3];
    if (tag == jpeg::kJfifSegment) {
      jpeg::LogLine(Owner, "Found JFIF at %08llX", static_cast<unsigned long long>(s));
    } else if (tag == jpeg::kExifSegment) {
      jpeg::LogLine(Owner, "Found EXIF at %08llX", static_cast<unsigned long long>(s));
    } else {
      jpeg::LogLine(Owner, "Found unrecognized jpeg start tag (%02X) at %08llX", tag,
                    static_cast<unsigned long long>(s));
    }

    // The size limit counts from the position the scan asked about.
    std::int64_t minSize = 0, maxSize = 0;
    stream->SetPosition(position);
    GetSizeLimits(stream, &minSize, &maxSize);

    // The stream is the scan's, whose blocks start at multiples of blockSize.
    const jpeg::EndResult r = jpeg::SearchEnd(stream, s, maxSize, Owner, &Walks, blockSize);
    if (!r.reachedScan) return false;
    // The data ended before an end marker: where that is the stream's end,
    // all of it read, the medium ended inside the picture, which is reported
    // cut there (within "MaxSize"); otherwise reading stopped (see
    // FindStart's contract), or the data ran on through blocks that could
    // not be read, which the scan keeps up to where reading stopped.
    if (r.kind == jpeg::EndKind::kEndOfData && !r.unreadable && r.end >= stream->GetSize() &&
        zv::ReportCutFile(stream, s, zv::PastTheEnd(stream->GetSize()), MaxSizeBytes(), found,
                          start, end))
      return true;
    *found = true;
    *start = s;
    return ReportEnd(r, end);
  } catch (...) {
    return false;
  }
}

bool CJpegContentHandler::FindEnd(CDataStream* window, std::int64_t, std::int64_t* end) {
  try {
    std::int64_t minSize = 0, maxSize = 0;
    GetSizeLimits(window, &minSize, &maxSize);
    return ReportEnd(jpeg::SearchEnd(window, window->GetPosition(), maxSize, Owner), end);
  } catch (...) {
    return false;
  }
}

bool CJpegContentHandler::FindMissingStart(CDataStream* window, std::int64_t, std::int64_t* start) {
  try {
    StreamCursor cursor(window, 0);
    std::uint8_t bytes[kSignatureSize];
    if (!cursor.ReadBytes(bytes, kSignatureSize)) return false;
    if (bytes[0] != jpeg::kMarkerPrefix || bytes[1] != jpeg::kStartOfImage ||
        bytes[2] != jpeg::kMarkerPrefix)
      return false;
    *start = 0;
    return true;
  } catch (...) {
    return false;
  }
}

int CJpegContentHandler::GetStartSignatures(CStartSignature* list, int capacity) {
  // The signature may begin anywhere in the first "ExhaustiveScan" bytes.
  int window = 0;
  if (!GetIntProp("ExhaustiveScan", &window)) window = 0;
  window = std::clamp(window, 0, kMaxSignatureWindow);
  // SOI and the first marker, whose code can open an image (jpeg::
  // OpensImage): C0-CF, DB-DF, E0-FE, as code and mask.
  constexpr std::uint8_t kFirstMarkers[][2] = {{0xC0, 0xF0}, {0xDB, 0xFF}, {0xDC, 0xFC},
                                               {0xE0, 0xF0}, {0xF0, 0xF8}, {0xF8, 0xFC},
                                               {0xFC, 0xFE}, {0xFE, 0xFF}};
  CStartSignature starts[std::size(kFirstMarkers)];
  for (std::size_t i = 0; i < std::size(kFirstMarkers); ++i)
    starts[i] = zv::MaskedSignature(
        {jpeg::kMarkerPrefix, jpeg::kStartOfImage, jpeg::kMarkerPrefix, kFirstMarkers[i][0]},
        {0xFF, 0xFF, 0xFF, kFirstMarkers[i][1]}, 0, static_cast<std::int32_t>(window));
  return zv::DeclareSignatures(starts, list, capacity);
}
