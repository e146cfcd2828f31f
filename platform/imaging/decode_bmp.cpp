// Windows bitmaps (BMP): the core and info headers and their later
// extensions; 1, 4, 8, 16, 24 and 32 bits per pixel; uncompressed, with bit
// fields, or run-length encoded (RLE8, RLE4). Every field is read through
// SpanReader, so nothing is read outside the file's bytes.

#include <bit>
#include <climits>
#include <vector>

#include "platform/imaging/decoders.h"
#include "platform/span_reader.h"

namespace img::detail {
namespace {

using plat::SpanReader;

// Offsets and sizes of the file header and of the info header's fields.
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kPixelOffsetField = 10;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kMasksInHeaderSize = 52;  // red, green and blue masks
constexpr std::uint32_t kAlphaInHeaderSize = 56;  // and the alpha mask

enum Compression : std::uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitFields = 3,
  kAlphaBitFields = 6,
};

struct BmpHeader {
  std::uint32_t headerSize = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;  // negative: rows stored top-down
  std::uint16_t bitsPerPixel = 0;
  std::uint32_t compression = kRgb;
  std::uint32_t colorsUsed = 0;
  std::int32_t xPerMetre = 0;
  std::int32_t yPerMetre = 0;
  std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  std::uint32_t pixelOffset = 0;
  std::size_t paletteOffset = 0;
  std::size_t paletteEntrySize = 4;
};

bool ReadI32(SpanReader& reader, std::int32_t* out) {
  std::uint32_t value = 0;
  if (!reader.ReadU32LE(&value)) return false;
  *out = static_cast<std::int32_t>(value);
  return true;
}

bool ReadHeader(std::span<const std::uint8_t> bytes, BmpHeader* header) {
  SpanReader reader(bytes);
  if (!reader.Seek(kPixelOffsetField) || !reader.ReadU32LE(&header->pixelOffset) ||
      !reader.ReadU32LE(&header->headerSize)) {
    return false;
  }
  if (header->headerSize == kCoreHeaderSize) {
    std::uint16_t width = 0, height = 0, planes = 0;
    if (!reader.ReadU16LE(&width) || !reader.ReadU16LE(&height) || !reader.ReadU16LE(&planes) ||
        !reader.ReadU16LE(&header->bitsPerPixel)) {
      return false;
    }
    header->width = width;
    header->height = height;
    header->paletteEntrySize = 3;
    header->paletteOffset = kFileHeaderSize + kCoreHeaderSize;
    return true;
  }
  if (header->headerSize < kInfoHeaderSize) return false;
  std::int32_t width = 0, height = 0;
  std::uint16_t planes = 0;
  std::uint32_t imageSize = 0, important = 0;
  if (!ReadI32(reader, &width) || !ReadI32(reader, &height) || !reader.ReadU16LE(&planes) ||
      !reader.ReadU16LE(&header->bitsPerPixel) || !reader.ReadU32LE(&header->compression) ||
      !reader.ReadU32LE(&imageSize) || !ReadI32(reader, &header->xPerMetre) ||
      !ReadI32(reader, &header->yPerMetre) || !reader.ReadU32LE(&header->colorsUsed) ||
      !reader.ReadU32LE(&important)) {
    return false;
  }
  header->width = width;
  header->height = height;
  // Masks sit inside a longer header, or right after the 40-byte one.
  const bool bitFields =
      header->compression == kBitFields || header->compression == kAlphaBitFields;
  const std::size_t maskCount = header->headerSize >= kAlphaInHeaderSize   ? 4
                                : header->headerSize >= kMasksInHeaderSize ? 3
                                : !bitFields                               ? 0
                                : header->compression == kAlphaBitFields   ? 4
                                                                           : 3;
  for (std::size_t i = 0; i < maskCount; ++i) {
    if (!reader.ReadU32LE(&header->masks[i])) return false;
  }
  const std::size_t afterMasks = reader.Position();
  header->paletteOffset =
      std::max<std::size_t>(afterMasks, kFileHeaderSize + std::size_t{header->headerSize});
  return true;
}

std::vector<std::uint32_t> ReadPalette(std::span<const std::uint8_t> bytes,
                                       const BmpHeader& header) {
  std::vector<std::uint32_t> palette;
  if (header.bitsPerPixel > 8) return palette;
  std::uint32_t count = header.colorsUsed != 0 ? header.colorsUsed : 1u << header.bitsPerPixel;
  count = std::min<std::uint32_t>(count, 256);
  SpanReader reader(bytes);
  if (!reader.Seek(header.paletteOffset)) return palette;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t bgr[4] = {0, 0, 0, 0};
    if (!reader.ReadBytes(bgr, header.paletteEntrySize)) break;
    palette.push_back(Argb(255, bgr[2], bgr[1], bgr[0]));
  }
  return palette;
}

// One channel of a bit-field pixel scaled to 0..255; fallback when the
// mask is empty. The scale runs over the mask's span from its lowest to its
// highest set bit, so a mask with gaps (which no writer should produce)
// still gives at most 255 and never spills into the neighbouring channel.
std::uint32_t Channel(std::uint32_t pixel, std::uint32_t mask, std::uint32_t fallback) {
  if (mask == 0) return fallback;
  const int shift = std::countr_zero(mask);
  const std::uint64_t top = (std::uint64_t{1} << std::bit_width(mask >> shift)) - 1;
  return static_cast<std::uint32_t>(((pixel & mask) >> shift) * 255 / top);
}

class PixelSink {
 public:
  PixelSink(ZvBitmap* bitmap, const std::vector<std::uint32_t>& palette, bool topDown)
      : bitmap_(bitmap), palette_(palette), topDown_(topDown) {}

  // Stores a pixel at a stored row (0 is the first row in the file).
  void Put(std::int64_t x, std::int64_t storedRow, std::uint32_t argb) {
    if (x < 0 || x >= bitmap_->width || storedRow < 0 || storedRow >= bitmap_->height) return;
    const std::int64_t y = topDown_ ? storedRow : bitmap_->height - 1 - storedRow;
    bitmap_->pixels[static_cast<std::size_t>(y * bitmap_->width + x)] = argb;
  }
  void PutIndex(std::int64_t x, std::int64_t storedRow, std::uint32_t index) {
    Put(x, storedRow, index < palette_.size() ? palette_[index] : Argb(255, 0, 0, 0));
  }

 private:
  ZvBitmap* bitmap_;
  const std::vector<std::uint32_t>& palette_;
  bool topDown_;
};

bool DecodeUncompressed(std::span<const std::uint8_t> bytes, const BmpHeader& header,
                        PixelSink& sink) {
  const std::uint64_t width = static_cast<std::uint64_t>(header.width);
  const std::uint64_t rows = static_cast<std::uint64_t>(std::abs(header.height));
  const std::uint64_t stride = (width * header.bitsPerPixel + 31) / 32 * 4;
  if (header.pixelOffset > bytes.size() || stride * rows > bytes.size() - header.pixelOffset) {
    return false;
  }
  const bool bitFields = header.compression == kBitFields || header.compression == kAlphaBitFields;
  std::uint32_t masks[4] = {header.masks[0], header.masks[1], header.masks[2], header.masks[3]};
  if (!bitFields) {
    masks[3] = 0;  // without bit fields the fourth byte of a pixel is unused
    if (header.bitsPerPixel == 16) {
      masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else if (header.bitsPerPixel == 32) {
      masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    }
  }
  for (std::uint64_t row = 0; row < rows; ++row) {
    SpanReader reader(bytes.subspan(header.pixelOffset + row * stride, stride));
    std::uint8_t byte = 0;
    for (std::uint64_t x = 0; x < width; ++x) {
      const auto column = static_cast<std::int64_t>(x);
      const auto storedRow = static_cast<std::int64_t>(row);
      switch (header.bitsPerPixel) {
        case 1:
        case 4:
        case 8: {
          const unsigned perByte = 8 / header.bitsPerPixel;
          if (x % perByte == 0 && !reader.ReadU8(&byte)) return false;
          const unsigned shift = 8 - header.bitsPerPixel * (x % perByte + 1);
          sink.PutIndex(column, storedRow, (byte >> shift) & ((1u << header.bitsPerPixel) - 1));
          break;
        }
        case 24: {
          std::uint8_t bgr[3];
          if (!reader.ReadBytes(bgr, 3)) return false;
          sink.Put(column, storedRow, Argb(255, bgr[2], bgr[1], bgr[0]));
          break;
        }
        case 16:
        case 32: {
          std::uint32_t pixel = 0;
          std::uint16_t half = 0;
          if (header.bitsPerPixel == 16) {
            if (!reader.ReadU16LE(&half)) return false;
            pixel = half;
          } else if (!reader.ReadU32LE(&pixel)) {
            return false;
          }
          sink.Put(column, storedRow,
                   Argb(Channel(pixel, masks[3], 255), Channel(pixel, masks[0], 0),
                        Channel(pixel, masks[1], 0), Channel(pixel, masks[2], 0)));
          break;
        }
        default:
          return false;
      }
    }
  }
  return true;
}

// Run-length encoded rows (always stored bottom-up). Each step consumes at
// least two bytes, so the loop ends with the data.
bool DecodeRle(std::span<const std::uint8_t> bytes, const BmpHeader& header, PixelSink& sink) {
  if (header.pixelOffset > bytes.size()) return false;
  SpanReader reader(bytes.subspan(header.pixelOffset));
  const bool four = header.compression == kRle4;
  std::int64_t x = 0, row = 0;
  std::uint8_t count = 0, value = 0;
  while (reader.ReadU8(&count) && reader.ReadU8(&value)) {
    if (count > 0) {
      for (unsigned i = 0; i < count; ++i, ++x) {
        sink.PutIndex(x, row, four ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
      }
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++row;
    } else if (value == 1) {  // end of bitmap
      return true;
    } else if (value == 2) {  // move right and up
      std::uint8_t dx = 0, dy = 0;
      if (!reader.ReadU8(&dx) || !reader.ReadU8(&dy)) return false;
      x += dx;
      row += dy;
    } else {  // a literal run of value pixels, padded to a 16-bit boundary
      const std::size_t runBytes = four ? (value + 1u) / 2 : value;
      std::span<const std::uint8_t> run;
      if (!reader.ReadSpan(runBytes, &run)) return false;
      for (unsigned i = 0; i < value; ++i, ++x) {
        const std::uint8_t b = run[four ? i / 2 : i];
        sink.PutIndex(x, row, four ? (i % 2 == 0 ? b >> 4 : b & 0x0F) : b);
      }
      if (runBytes % 2 != 0 && !reader.Skip(1)) return false;
    }
    if (row >= header.height) return true;
  }
  // A stream cut off before its end marker still gives the rows it held.
  return row > 0 || x > 0;
}

}  // namespace

void DecodeBmp(std::span<const std::uint8_t> bytes, const DecodeLimits& limits, Purpose purpose,
               DecodeResult* result) {
  BmpHeader header;
  if (!ReadHeader(bytes, &header) || header.width <= 0 || header.height == 0) {
    Fail(result, DecodeStage::kHeader, kStatusBadHeader);
    return;
  }
  const bool rle = header.compression == kRle8 || header.compression == kRle4;
  const bool supported =
      (header.compression == kRgb &&
       (header.bitsPerPixel == 1 || header.bitsPerPixel == 4 || header.bitsPerPixel == 8 ||
        header.bitsPerPixel == 16 || header.bitsPerPixel == 24 || header.bitsPerPixel == 32)) ||
      (header.compression == kRle8 && header.bitsPerPixel == 8) ||
      (header.compression == kRle4 && header.bitsPerPixel == 4) ||
      ((header.compression == kBitFields || header.compression == kAlphaBitFields) &&
       (header.bitsPerPixel == 16 || header.bitsPerPixel == 32));
  if (!supported || (rle && header.height < 0)) {
    Fail(result, DecodeStage::kHeader, kStatusUnsupported);
    return;
  }
  ImageInfo info;
  info.width = header.width;
  info.height = header.height;
  info.bitsPerPixel = header.bitsPerPixel;
  info.xDpi = DpiFromPerMetre(header.xPerMetre);
  info.yDpi = DpiFromPerMetre(header.yPerMetre);
  if (!EndHeader(info, limits, purpose, result)) return;
  ZvBitmap* bitmap = AllocateBitmap(result);
  if (bitmap == nullptr) return;

  const std::vector<std::uint32_t> palette = ReadPalette(bytes, header);
  if (header.bitsPerPixel <= 8 && palette.empty()) {
    Fail(result, DecodeStage::kPixels, kStatusCorrupt);
    return;
  }
  PixelSink sink(bitmap, palette, header.height < 0);
  if (!(rle ? DecodeRle(bytes, header, sink) : DecodeUncompressed(bytes, header, sink))) {
    Fail(result, DecodeStage::kPixels, kStatusCorrupt);
    return;
  }
  Succeed(result);
}

}  // namespace img::detail
