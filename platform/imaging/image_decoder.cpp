#include "platform/imaging/image_decoder.h"

#include <cmath>
#include <cstring>
#include <new>

#include "platform/imaging/decoders.h"

namespace img {
namespace {

bool StartsWith(std::span<const std::uint8_t> bytes, const char* signature, std::size_t length) {
  return bytes.size() >= length && std::memcmp(bytes.data(), signature, length) == 0;
}

}  // namespace

ImageFormat SniffImageFormat(std::span<const std::uint8_t> bytes) {
  if (StartsWith(bytes, "\xFF\xD8\xFF", 3)) return ImageFormat::kJpeg;
  if (StartsWith(bytes, "\x89PNG\r\n\x1A\n", 8)) return ImageFormat::kPng;
  if (StartsWith(bytes, "II*\0", 4) || StartsWith(bytes, "MM\0*", 4)) return ImageFormat::kTiff;
  if (StartsWith(bytes, "GIF87a", 6) || StartsWith(bytes, "GIF89a", 6)) return ImageFormat::kGif;
  if (StartsWith(bytes, "BM", 2)) return ImageFormat::kBmp;
  return ImageFormat::kUnknown;
}

DecodeResult DecodeImage(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  DecodeResult result;
  result.format = SniffImageFormat(bytes);
  if (result.format == ImageFormat::kUnknown) {
    detail::Fail(&result, DecodeStage::kRecognise, kStatusUnrecognised);
    return result;
  }
  // Start at the header step: each decoder moves on from here.
  result.stage = DecodeStage::kHeader;
  result.status = kStatusBadHeader;
  try {
    switch (result.format) {
      case ImageFormat::kJpeg:
        detail::DecodeJpeg(bytes, limits, &result);
        break;
      case ImageFormat::kPng:
        detail::DecodePng(bytes, limits, &result);
        break;
      case ImageFormat::kTiff:
        detail::DecodeTiff(bytes, limits, &result);
        break;
      case ImageFormat::kGif:
        detail::DecodeGif(bytes, limits, &result);
        break;
      case ImageFormat::kBmp:
        detail::DecodeBmp(bytes, limits, &result);
        break;
      case ImageFormat::kUnknown:
        break;
    }
  } catch (const std::bad_alloc&) {
    detail::Fail(&result, result.stage, kStatusOutOfMemory);
  } catch (...) {
    detail::Fail(&result, result.stage, kStatusCorrupt);
  }
  if (result.stage == DecodeStage::kDone && !result.bitmap) {
    detail::Fail(&result, DecodeStage::kPixels, kStatusCorrupt);
  }
  return result;
}

namespace detail {

ZvBitmap* AllocateBitmap(std::uint64_t width, std::uint64_t height, const DecodeLimits& limits,
                         DecodeResult* result) {
  if (width == 0 || height == 0) {
    Fail(result, DecodeStage::kHeader, kStatusBadHeader);
    return nullptr;
  }
  // Both factors are at most 2^32 here, so the product cannot overflow.
  if (width > limits.maxDimension || height > limits.maxDimension ||
      width * height > limits.maxPixels) {
    Fail(result, DecodeStage::kHeader, kStatusTooLarge);
    return nullptr;
  }
  try {
    auto bitmap = std::make_unique<ZvBitmap>();
    bitmap->width = static_cast<int>(width);
    bitmap->height = static_cast<int>(height);
    bitmap->pixels.assign(static_cast<std::size_t>(width * height), 0);
    result->bitmap = std::move(bitmap);
  } catch (const std::bad_alloc&) {
    Fail(result, DecodeStage::kHeader, kStatusOutOfMemory);
    return nullptr;
  }
  result->stage = DecodeStage::kPixels;
  result->status = kStatusCorrupt;
  return result->bitmap.get();
}

int DpiFromPerMetre(double perMetre) {
  if (!(perMetre > 0) || perMetre > 1e9) return 0;
  return static_cast<int>(std::lround(perMetre * 0.0254));
}

}  // namespace detail
}  // namespace img
