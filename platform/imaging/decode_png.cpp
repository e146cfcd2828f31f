// PNG through libpng. libpng reports errors through a handler that must not
// return; it jumps back to the decode. Warnings are dropped.

#include <png.h>

#include <bit>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "platform/imaging/decoders.h"

namespace img::detail {
namespace {

// Ancillary chunks (text, ICC profiles) are of no use here; cap what libpng
// may allocate for one of them and how many it keeps.
constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;
constexpr png_uint_32 kMaxCachedChunks = 128;

struct PngJob {
  std::span<const std::uint8_t> bytes;
  std::size_t position = 0;
  const DecodeLimits* limits;
  Purpose purpose;
  DecodeResult* result;
  std::vector<png_bytep> rows;
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnPngWarning(png_structp, png_const_charp) {}

void ReadPngBytes(png_structp png, png_bytep out, png_size_t count) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (count > job->bytes.size() - job->position) png_error(png, "truncated");
  std::memcpy(out, job->bytes.data() + job->position, count);
  job->position += count;
}

// Asks libpng for 8-bit B, G, R, A bytes (one 0xAARRGGBB word on a
// little-endian machine) whatever the file holds.
void RequestArgb(png_structp png, png_infop info) {
  const int colorType = png_get_color_type(png, info);
  const int bitDepth = png_get_bit_depth(png, info);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (bitDepth == 16) png_set_strip_16(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  if (std::endian::native == std::endian::little) {
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  } else {
    png_set_swap_alpha(png);
    png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
}

void DecodePngC(png_structp png, png_infop info, PngJob* job) {
  if (setjmp(png_jmpbuf(png)) != 0) {
    DecodeResult* result = job->result;
    Fail(result, result->stage,
         result->stage == DecodeStage::kHeader ? kStatusBadHeader : kStatusCorrupt);
    return;
  }
  png_set_read_fn(png, job, ReadPngBytes);
  // The dimensions are checked against the caller's limits below, with a
  // status that tells a picture too large from a broken header.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  png_set_chunk_cache_max(png, kMaxCachedChunks);
  png_read_info(png, info);

  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  ImageInfo header;
  header.width = width;
  header.height = height;
  header.bitsPerPixel = png_get_bit_depth(png, info) * png_get_channels(png, info);
  header.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  png_uint_32 xPerUnit = 0, yPerUnit = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &xPerUnit, &yPerUnit, &unit) && unit == PNG_RESOLUTION_METER) {
    header.xDpi = DpiFromPerMetre(xPerUnit);
    header.yDpi = DpiFromPerMetre(yPerUnit);
  }
  if (!EndHeader(header, *job->limits, job->purpose, job->result)) return;
  ZvBitmap* bitmap = AllocateBitmap(job->result);
  if (bitmap == nullptr) return;

  RequestArgb(png, info);
  if (png_get_rowbytes(png, info) != std::size_t{width} * 4) {
    Fail(job->result, DecodeStage::kPixels, kStatusUnsupported);
    return;
  }
  job->rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) {
    job->rows[y] = reinterpret_cast<png_bytep>(bitmap->pixels.data() + std::size_t{y} * width);
  }
  // The chunks after the image data are not read: a file cut off after
  // them still gives its picture.
  png_read_image(png, job->rows.data());
  Succeed(job->result);
}

}  // namespace

void DecodePng(std::span<const std::uint8_t> bytes, const DecodeLimits& limits, Purpose purpose,
               DecodeResult* result) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
  if (png == nullptr) {
    Fail(result, DecodeStage::kHeader, kStatusOutOfMemory);
    return;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    Fail(result, DecodeStage::kHeader, kStatusOutOfMemory);
    return;
  }
  PngJob job{bytes, 0, &limits, purpose, result, {}};
  DecodePngC(png, info, &job);
  png_destroy_read_struct(&png, &info, nullptr);
}

}  // namespace img::detail
