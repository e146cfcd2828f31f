// GIF through giflib: the first picture of the file, placed on its logical
// screen. Parts of the screen that the picture does not cover, and its
// transparent colour, stay transparent.

#include <gif_lib.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/imaging/decoders.h"

namespace img::detail {
namespace {

struct GifMemory {
  std::span<const std::uint8_t> bytes;
  std::size_t position = 0;
};

int ReadGif(GifFileType* gif, GifByteType* out, int count) {
  auto* memory = static_cast<GifMemory*>(gif->UserData);
  if (count <= 0) return 0;
  const std::size_t taken =
      std::min(memory->bytes.size() - memory->position, static_cast<std::size_t>(count));
  std::memcpy(out, memory->bytes.data() + memory->position, taken);
  memory->position += taken;
  return static_cast<int>(taken);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

constexpr int kNoTransparency = -1;

// The transparent colour index of a graphic control extension, if it sets one.
int TransparentIndex(const GifByteType* block, int previous) {
  if (block == nullptr || block[0] < 4) return previous;
  return (block[1] & 0x01) != 0 ? block[4] : kNoTransparency;
}

// Skips the rest of an extension; false on a read error.
bool SkipExtension(GifFileType* gif, GifByteType* block) {
  while (block != nullptr) {
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
  }
  return true;
}

// Row of the picture that the n-th decoded line fills.
int PictureRow(int line, int height, bool interlaced) {
  if (!interlaced) return line;
  static constexpr int kStart[] = {0, 4, 2, 1};
  static constexpr int kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    const int rows =
        height > kStart[pass] ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
    if (line < rows) return kStart[pass] + line * kStep[pass];
    line -= rows;
  }
  return -1;
}

// Whether the picture of the descriptor just read is within the limits. The
// picture is decoded line by line whatever part of it the screen shows, and
// its compressed data can be thousands of times smaller than its pixels, so
// it is held to the same limits as the screen.
bool PictureWithinLimits(const GifImageDesc& desc, const DecodeLimits& limits) {
  const auto width = static_cast<std::uint64_t>(desc.Width);
  const auto height = static_cast<std::uint64_t>(desc.Height);
  return width <= limits.maxDimension && height <= limits.maxDimension &&
         width * height <= limits.maxPixels;
}

// Decodes the picture whose descriptor has just been read onto the screen.
bool DrawPicture(GifFileType* gif, int transparent, ZvBitmap* bitmap) {
  const GifImageDesc& desc = gif->Image;
  const ColorMapObject* colors = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
  if (desc.Width <= 0 || desc.Height <= 0 || desc.Width > 65535 || desc.Height > 65535) {
    return false;
  }
  std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
  for (int n = 0; n < desc.Height; ++n) {
    if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) return false;
    const long y = long{desc.Top} + PictureRow(n, desc.Height, desc.Interlace);
    if (y < 0 || y >= bitmap->height) continue;
    std::uint32_t* row = bitmap->pixels.data() + static_cast<std::size_t>(y) * bitmap->width;
    for (int x = 0; x < desc.Width; ++x) {
      const long column = long{desc.Left} + x;
      const int index = line[static_cast<std::size_t>(x)];
      if (column < 0 || column >= bitmap->width || index == transparent) continue;
      if (colors != nullptr && index < colors->ColorCount) {
        const GifColorType& c = colors->Colors[index];
        row[column] = Argb(255, c.Red, c.Green, c.Blue);
      } else if (colors == nullptr) {
        // A file without any colour table: show the indexes as grey levels.
        row[column] = Argb(255, index, index, index);
      }
    }
  }
  return true;
}

}  // namespace

void DecodeGif(std::span<const std::uint8_t> bytes, const DecodeLimits& limits, Purpose purpose,
               DecodeResult* result) {
  GifMemory memory{bytes, 0};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&memory, ReadGif, &error));
  if (!gif) {
    Fail(result, DecodeStage::kHeader, kStatusBadHeader);
    return;
  }
  // The header runs up to the first picture's descriptor: its colour table
  // gives the depth, its flags the interlacing. Every record read consumes
  // input, so the loop ends with the bytes.
  int transparent = kNoTransparency;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) break;
      if (code == GRAPHICS_EXT_FUNC_CODE) transparent = TransparentIndex(block, transparent);
      if (!SkipExtension(gif.get(), block)) break;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif.get()) == GIF_ERROR) break;
    if (!PictureWithinLimits(gif->Image, limits)) {
      Fail(result, DecodeStage::kHeader, kStatusTooLarge);
      return;
    }
    const ColorMapObject* colors =
        gif->Image.ColorMap != nullptr ? gif->Image.ColorMap : gif->SColorMap;
    ImageInfo header;
    header.width = std::max(gif->SWidth, 0);
    header.height = std::max(gif->SHeight, 0);
    header.bitsPerPixel = colors != nullptr ? colors->BitsPerPixel : 8;
    header.interlaced = gif->Image.Interlace;
    if (!EndHeader(header, limits, purpose, result)) return;
    ZvBitmap* bitmap = AllocateBitmap(result);
    if (bitmap == nullptr) return;
    if (!DrawPicture(gif.get(), transparent, bitmap)) {
      Fail(result, DecodeStage::kPixels, kStatusCorrupt);
      return;
    }
    Succeed(result);
    return;
  }
  // A read error, the trailer, or a record that no GIF holds, before any
  // picture.
  Fail(result, DecodeStage::kHeader, kStatusBadHeader);
}

}  // namespace img::detail
