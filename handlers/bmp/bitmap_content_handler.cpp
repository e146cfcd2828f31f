#include "bitmap_content_handler.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>

#include "plugin/data_stream.h"
#include "plugin/no_throw.h"
#include "plugin/span_reader.h"
#include "plugin/stream_cursor.h"
#include "plugin/whole_file.h"
#include "plugin/zorvanta.h"

namespace {

// File header (14 bytes) and the information header behind it.
constexpr std::int64_t kFileHeaderSize = 14;
constexpr std::int64_t kFileSizeAt = 2;
constexpr std::int64_t kInfoSizeAt = 14;
// The OS/2 information header: 12 bytes, planes at its offset 8.
constexpr std::uint32_t kOs2InfoSize = 12;
constexpr std::int64_t kOs2PlanesAt = kInfoSizeAt + 8;
// Every other information header is read as the 40-byte Windows header,
// compression at its offset 16.
constexpr std::int64_t kWindowsInfoSize = 40;
constexpr std::int64_t kCompressionAt = kInfoSizeAt + 16;
constexpr std::uint32_t kLastCompression = 5;  // BI_PNG
constexpr std::int64_t kHeaderBytes = kFileHeaderSize + kWindowsInfoSize;

// "BM" and the low two bytes of a real information header's size (offsets
// 14-15, high byte 0): 32 fixed bits at the block's first byte, strong enough
// for the scan to ask the handler inside another file's claim, where "BM"
// alone (16 bits) is not asked.
constexpr std::uint8_t kRealInfoSizes[] = {12, 40, 52, 56, 64, 108, 124};

CStartSignature HeaderSizeSignature(std::uint8_t infoSize) {
  return zv::MaskedSignature({'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, infoSize, 0},
                             {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF});
}

// Whether the size in the file header is one the information header
// corroborates: a real header size, one plane, a pixel depth a writer uses,
// the pixels' offset inside the file, and the size equal to that offset
// plus the image size the header gives (for uncompressed pixels, rows of
// width x depth bits padded to 4 bytes, times the height; up to 4 bytes of
// padding behind them). A bitmap the medium's end cut has only its header
// to tell it from "BM" in other data followed by any size.
bool HeaderAgreesWithSize(const std::uint8_t* h, std::int64_t size) {
  const std::uint32_t infoSize = LoadU32LE(h + kInfoSizeAt);
  if (std::find(std::begin(kRealInfoSizes), std::end(kRealInfoSizes), infoSize) ==
      std::end(kRealInfoSizes))
    return false;
  const std::int64_t pixels = LoadU32LE(h + 10);
  if (pixels < kFileHeaderSize + infoSize || pixels >= size) return false;
  std::int64_t width = 0, height = 0;
  std::uint32_t planes = 0, depth = 0, compression = 0, imageSize = 0;
  if (infoSize == kOs2InfoSize) {
    width = LoadU16LE(h + 18);
    height = LoadU16LE(h + 20);
    planes = LoadU16LE(h + 22);
    depth = LoadU16LE(h + 24);
  } else {
    width = static_cast<std::int32_t>(LoadU32LE(h + 18));
    height = static_cast<std::int32_t>(LoadU32LE(h + 22));
    planes = LoadU16LE(h + 26);
    depth = LoadU16LE(h + 28);
    compression = LoadU32LE(h + kCompressionAt);
    imageSize = LoadU32LE(h + 34);
  }
  constexpr std::uint32_t kDepths[] = {1, 4, 8, 16, 24, 32};
  if (planes != 1 || width <= 0 || height == 0 ||
      std::find(std::begin(kDepths), std::end(kDepths), depth) == std::end(kDepths))
    return false;
  if (imageSize != 0 && size == pixels + imageSize) return true;
  // Uncompressed pixels (BI_RGB, BI_BITFIELDS).
  if (compression != 0 && compression != 3) return false;
  // A row is at most 2^33 bytes; rows past what the size leaves are refused
  // before their product could overflow.
  const std::int64_t rowBytes = (width * depth + 31) / 32 * 4;
  const std::int64_t lines = height < 0 ? -height : height;
  if (lines > (size - pixels) / rowBytes) return false;
  const std::int64_t rows = rowBytes * lines;
  return size >= pixels + rows && size <= pixels + rows + 4;
}

void LogValue(CZorvanta* owner, int level, const char* text, std::uint32_t value) {
  if (owner == nullptr) return;
  char line[128];
  std::snprintf(line, sizeof line, "%s%u", text, value);
  owner->Log(CBitmapContentHandler::kLogCategory, level, line);
}

}  // namespace

CBitmapContentHandler::CBitmapContentHandler(CZorvanta* engine) : CContentHandlerBase(engine) {
  Name = kPluginId;
  SetTypes("image/bitmap", "BMP");
  AddIntProp("MinSize", 0, 0, 4096, 512);
  AddIntProp("MaxSize", 65536, 2048, 131072, 512);
  if (Owner != nullptr) Owner->RegisterContentHandler(this);
}

bool CBitmapContentHandler::FindStart(CDataStream* stream, std::int64_t, bool* found,
                                      std::int64_t* start, std::int64_t* end) {
  return NoThrow(false, [&] {
    // Runs at every block: one read of both headers into the stack, then
    // compares.
    const std::int64_t p = stream->GetPosition();
    std::uint8_t h[kHeaderBytes];
    const std::int64_t n = StreamCursor(stream, p).ReadSome(h, kHeaderBytes);
    if (n < kFileHeaderSize || h[0] != 'B' || h[1] != 'M') return false;
    if (n < kInfoSizeAt + 4) return false;
    const std::uint32_t infoSize = LoadU32LE(h + kInfoSizeAt);
    if (infoSize == kOs2InfoSize) {
      if (n < kInfoSizeAt + kOs2InfoSize) return false;
      const std::uint16_t planes = LoadU16LE(h + kOs2PlanesAt);
      if (planes != 1) {
        LogValue(Owner, 2, "OS/2 Bitmap fails planes sanity check - bcPlanes is ", planes);
        return false;
      }
    } else {
      if (n < kHeaderBytes) return false;
      const std::uint32_t compression = LoadU32LE(h + kCompressionAt);
      if (compression > kLastCompression) {
        LogValue(Owner, 1, "Windows Bitmap fails Compression sanity check - biCompression is ",
                 compression);
        return false;
      }
    }

    stream->SetPosition(p);
    std::int64_t minSize = 0, maxSize = 0;
    GetSizeLimits(stream, &minSize, &maxSize);
    const std::int64_t size = LoadU32LE(h + kFileSizeAt);
    // A header that passed is an answer even when its size does not fit:
    // true, with found left false.
    if (size < minSize) return true;
    if (p + size <= stream->GetSize()) {
      zv::ReportWholeFile(stream, p, p + size, maxSize, found, start, end);
    } else if (n == kHeaderBytes && HeaderAgreesWithSize(h, size)) {
      // The medium's end cut the file.
      zv::ReportCutFile(stream, p, p + size, MaxSizeBytes(), found, start, end);
    }
    return true;
  });
}

bool CBitmapContentHandler::FindEnd(CDataStream*, std::int64_t, std::int64_t*) { return false; }

bool CBitmapContentHandler::FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) {
  return false;
}

int CBitmapContentHandler::GetStartSignatures(CStartSignature* list, int capacity) {
  // "BM" first: it holds wherever FindStart may answer, so outside claims the
  // handler is asked where it was before, and once it holds the scan skips
  // the handler's other conditions.
  static const auto kStarts = [] {
    std::array<CStartSignature, 1 + std::size(kRealInfoSizes)> starts;
    starts[0] = zv::TextSignature("BM");
    for (std::size_t k = 0; k < std::size(kRealInfoSizes); ++k)
      starts[k + 1] = HeaderSizeSignature(kRealInfoSizes[k]);
    return starts;
  }();
  return zv::DeclareSignatures(kStarts, list, capacity);
}
