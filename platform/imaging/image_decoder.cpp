/*
 * Recognises an image held in memory by its leading bytes, hands it to the matching format
 * decoder, and turns any exception into a failed result so that none leaves the public calls. All
 * decoders fill one DecodeResult in the same order: EndHeader checks the header against the limits
 * and, for identification, ends the decode there; AllocateBitmap then moves the result to the
 * pixel stage. DecodeImage, DecodeImageForBox and IdentifyImage differ only in the purpose and box
 * they pass to Run and in how they read its result.
 */
#include "platform/imaging/image_decoder.h"

#include <cmath>
#include <cstring>
#include <new>

#include "platform/imaging/decoders.h"

namespace img {
namespace {

// The length is passed explicitly because the TIFF signatures contain NUL bytes, which a string
// length would cut short; input shorter than the signature never matches.
bool StartsWith(std::span<const std::uint8_t> bytes, const char* signature, std::size_t length) {
  return bytes.size() >= length && std::memcmp(bytes.data(), signature, length) == 0;
}

}  // namespace

ImageFormat SniffImageFormat(std::span<const std::uint8_t> bytes) {
  if (StartsWith(bytes, "\xFF\xD8\xFF", 3)) return ImageFormat::kJpeg;
  if (StartsWith(bytes, "\x89PNG\r\n\x1A\n", 8)) return ImageFormat::kPng;
  // Both TIFF byte orders, little-endian II and big-endian MM, each followed by the number 42.
  if (StartsWith(bytes, "II*\0", 4) || StartsWith(bytes, "MM\0*", 4)) return ImageFormat::kTiff;
  if (StartsWith(bytes, "GIF87a", 6) || StartsWith(bytes, "GIF89a", 6)) return ImageFormat::kGif;
  if (StartsWith(bytes, "BM", 2)) return ImageFormat::kBmp;
  return ImageFormat::kUnknown;
}

namespace {

// Runs the decoder of the format that the bytes announce.
DecodeResult Run(std::span<const std::uint8_t> bytes, const DecodeLimits& limits,
                 detail::Purpose purpose, PixelSize box = {}) {
  DecodeResult result;
  result.format = SniffImageFormat(bytes);
  if (result.format == ImageFormat::kUnknown) {
    detail::Fail(&result, DecodeStage::kRecognise, kStatusUnrecognised);
    return result;
  }
  // Start at the header step: each decoder moves on from here.
  result.stage = DecodeStage::kHeader;
  // Preset so that a decoder which returns without recording any outcome reports a bad header at
  // the header stage.
  result.status = kStatusBadHeader;
  try {
    switch (result.format) {
      case ImageFormat::kJpeg:
        detail::DecodeJpeg(bytes, limits, purpose, &result, box);
        break;
      case ImageFormat::kPng:
        detail::DecodePng(bytes, limits, purpose, &result);
        break;
      case ImageFormat::kTiff:
        detail::DecodeTiff(bytes, limits, purpose, &result);
        break;
      case ImageFormat::kGif:
        detail::DecodeGif(bytes, limits, purpose, &result);
        break;
      case ImageFormat::kBmp:
        detail::DecodeBmp(bytes, limits, purpose, &result);
        break;
      case ImageFormat::kUnknown:
        break;
    }
  } catch (const std::bad_alloc&) {
    // The failure keeps the stage the decoder had reached, so running out of memory while filling
    // pixels reads as a pixel-stage failure.
    detail::Fail(&result, result.stage, kStatusOutOfMemory);
  } catch (...) {
    detail::Fail(&result, result.stage, kStatusCorrupt);
  }
  return result;
}

// Frees a bitmap that this module made, in the library that made it.
void ReleaseBitmap(ZvBitmap* bitmap) { delete bitmap; }

}  // namespace

DecodeResult DecodeImage(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  DecodeResult result = Run(bytes, limits, detail::Purpose::kDecode);
  // A decoder that reached kDone without leaving a bitmap has no pixels to give, which a full
  // decode treats as corrupt pixel data.
  if (result.stage == DecodeStage::kDone && !result.bitmap) {
    detail::Fail(&result, DecodeStage::kPixels, kStatusCorrupt);
  }
  return result;
}

DecodeResult DecodeImageForBox(std::span<const std::uint8_t> bytes, PixelSize box,
                               const DecodeLimits& limits) {
  // An empty or negative box has nothing to fit into, so the picture is decoded whole.
  if (box.width <= 0 || box.height <= 0) return DecodeImage(bytes, limits);
  DecodeResult result = Run(bytes, limits, detail::Purpose::kDecode, box);
  if (result.stage == DecodeStage::kDone && !result.bitmap) {
    detail::Fail(&result, DecodeStage::kPixels, kStatusCorrupt);
  }
  return result;
}

PixelSize FitIntoBox(PixelSize picture, PixelSize box) {
  const std::int64_t w = picture.width;
  const std::int64_t h = picture.height;
  // Non-positive sides come back unchanged, which also keeps the ratio below from dividing by
  // zero.
  if (w <= 0 || h <= 0) return picture;
  if (w < box.width && h < box.height) return picture;
  const double ratio = static_cast<double>(w) / static_cast<double>(h);
  const double boxRatio = static_cast<double>(box.width) / static_cast<double>(box.height);
  // For example, 600 × 100 into 64 × 64 has a ratio of 6, above the box's 1, so the width becomes
  // 64 and the height 64 / 6 = 10.67, truncated to 10.
  if (ratio > boxRatio) {
    return {box.width, static_cast<std::int64_t>(static_cast<double>(box.width) / ratio)};
  }
  return {static_cast<std::int64_t>(static_cast<double>(box.height) * ratio), box.height};
}

int ReducedJpegScale(PixelSize picture, PixelSize box) {
  // Any empty side means no reduction, and it keeps FitIntoBox away from a zero box height.
  if (picture.width <= 0 || picture.height <= 0 || box.width <= 0 || box.height <= 0) return 1;
  const PixelSize fitted = FitIntoBox(picture, box);
  // Tries 8, 4 and 2 in turn, so the largest reduction that passes wins. For 640 × 480 into 64 ×
  // 64 the fitted size is 64 × 48; at 8 the reduced size is 80 × 60, which is no smaller and fits
  // to 64 × 48 again, so 8 is returned.
  for (int denominator = 8; denominator > 1; denominator /= 2) {
    // libjpeg rounds a reduced side up.
    const PixelSize reduced{(picture.width + denominator - 1) / denominator,
                            (picture.height + denominator - 1) / denominator};
    if (reduced.width >= fitted.width && reduced.height >= fitted.height &&
        FitIntoBox(reduced, box) == fitted) {
      return denominator;
    }
  }
  return 1;
}

IdentifyResult IdentifyImage(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  // Identification makes EndHeader stop the decoder before any pixel memory is allocated; the info
  // is copied only on success.
  const DecodeResult result = Run(bytes, limits, detail::Purpose::kIdentify);
  IdentifyResult identified;
  identified.format = result.format;
  if (result.stage == DecodeStage::kDone) {
    identified.status = kStatusOk;
    identified.info = result.info;
  } else {
    identified.status = result.status;
  }
  return identified;
}

namespace detail {

// Returns true only when the caller should go on to allocate and decode pixels; false means the
// result already holds a failure or, for identification, its finished outcome.
bool EndHeader(const ImageInfo& info, const DecodeLimits& limits, Purpose purpose,
               DecodeResult* result) {
  result->info = info;
  // The width must be positive; the height may be negative, which marks top-down rows, but not
  // zero.
  if (info.width <= 0 || info.height == 0) {
    Fail(result, DecodeStage::kHeader, kStatusBadHeader);
    return false;
  }
  // Headers hold at most 32-bit dimensions, so the product cannot overflow.
  const std::uint64_t width = static_cast<std::uint64_t>(info.width);
  const std::uint64_t height =
      static_cast<std::uint64_t>(info.height < 0 ? -info.height : info.height);
  if (width > limits.maxDimension || height > limits.maxDimension ||
      width * height > limits.maxPixels) {
    Fail(result, DecodeStage::kHeader, kStatusTooLarge);
    return false;
  }
  // Identification ends here with the limits already checked, so it refuses exactly what a decode
  // would refuse at the header.
  if (purpose == Purpose::kIdentify) {
    Succeed(result);
    return false;
  }
  return true;
}

ZvBitmap* AllocateBitmap(DecodeResult* result) {
  const ImageInfo& info = result->info;
  return AllocateBitmap(result, {info.width, info.height < 0 ? -info.height : info.height});
}

ZvBitmap* AllocateBitmap(DecodeResult* result, PixelSize size) {
  const ImageInfo& info = result->info;
  const std::int64_t fullHeight = info.height < 0 ? -info.height : info.height;
  // A requested size, such as a reduced JPEG's, may never exceed the header's full size, so the
  // pixel count stays within the header's.
  if (size.width <= 0 || size.height <= 0 || size.width > info.width || size.height > fullHeight) {
    Fail(result, DecodeStage::kHeader, kStatusBadHeader);
    return nullptr;
  }
  try {
    auto bitmap = std::make_unique<ZvBitmap>();
    bitmap->width = static_cast<int>(size.width);
    bitmap->height = static_cast<int>(size.height);
    bitmap->sourceBitsPerPixel = info.bitsPerPixel;
    bitmap->xDpi = info.xDpi;
    bitmap->yDpi = info.yDpi;
    bitmap->release = ReleaseBitmap;
    bitmap->pixels.assign(static_cast<std::size_t>(size.width * size.height), 0);
    result->bitmap = std::move(bitmap);
  } catch (const std::bad_alloc&) {
    Fail(result, DecodeStage::kHeader, kStatusOutOfMemory);
    return nullptr;
  }
  // From here on, a decoder that stops early leaves the stage at kPixels with a corrupt status.
  result->stage = DecodeStage::kPixels;
  result->status = kStatusCorrupt;
  return result->bitmap.get();
}

int DpiFromPerMetre(double perMetre) {
  // The negated test also turns NaN into 0, and values above 1e9 are refused before the int
  // conversion. For example, 11811 per metre × 0.0254 = 299.9994, rounded to 300.
  if (!(perMetre > 0) || perMetre > 1e9) return 0;
  return static_cast<int>(std::lround(perMetre * 0.0254));
}

}  // namespace detail
}  // namespace img
