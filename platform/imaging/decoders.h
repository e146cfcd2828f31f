#pragma once
// The per-format decoders behind DecodeImage, and what they share.

#include "platform/imaging/image_decoder.h"

namespace img::detail {

// Each decoder is called only with bytes whose signature matched its format,
// and fills in stage, status and bitmap of the result.
void DecodeJpeg(std::span<const std::uint8_t> bytes, const DecodeLimits& limits,
                DecodeResult* result);
void DecodePng(std::span<const std::uint8_t> bytes, const DecodeLimits& limits,
               DecodeResult* result);
void DecodeTiff(std::span<const std::uint8_t> bytes, const DecodeLimits& limits,
                DecodeResult* result);
void DecodeGif(std::span<const std::uint8_t> bytes, const DecodeLimits& limits,
               DecodeResult* result);
void DecodeBmp(std::span<const std::uint8_t> bytes, const DecodeLimits& limits,
               DecodeResult* result);

// Records a failure at the given step.
inline void Fail(DecodeResult* result, DecodeStage stage, int status) {
  result->stage = stage;
  result->status = status;
  result->bitmap.reset();
}

// Checks the dimensions against the limits and allocates width × height
// pixels, all zero. On failure records kStatusBadHeader (a zero dimension),
// kStatusTooLarge or kStatusOutOfMemory at the header step and returns null.
ZvBitmap* AllocateBitmap(std::uint64_t width, std::uint64_t height, const DecodeLimits& limits,
                         DecodeResult* result);

// Marks the result decoded.
inline void Succeed(DecodeResult* result) {
  result->stage = DecodeStage::kDone;
  result->status = kStatusOk;
}

// Dots per inch from a count per metre or per centimetre, rounded; 0 for
// counts that are no usable resolution.
int DpiFromPerMetre(double perMetre);

// Packs one pixel.
inline std::uint32_t Argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}

}  // namespace img::detail
