#pragma once
// The per-format decoders behind DecodeImage and IdentifyImage, and what they
// share.

#include "platform/imaging/image_decoder.h"

namespace img::detail {

// How far a decoder goes: the header only, or the pixels too.
enum class Purpose { kIdentify, kDecode };

// Each decoder is called only with bytes whose signature matched its format,
// and fills in stage, status, info and bitmap of the result. An
// identification ends where the decode would allocate the pixels.
// box: when not empty, the picture is only shown fitted into it, and the
// JPEG decoder reduces it by ReducedJpegScale.
void DecodeJpeg(std::span<const std::uint8_t> bytes, const DecodeLimits& limits, Purpose purpose,
                DecodeResult* result, PixelSize box = {});
void DecodePng(std::span<const std::uint8_t> bytes, const DecodeLimits& limits, Purpose purpose,
               DecodeResult* result);
void DecodeTiff(std::span<const std::uint8_t> bytes, const DecodeLimits& limits, Purpose purpose,
                DecodeResult* result);
void DecodeGif(std::span<const std::uint8_t> bytes, const DecodeLimits& limits, Purpose purpose,
               DecodeResult* result);
void DecodeBmp(std::span<const std::uint8_t> bytes, const DecodeLimits& limits, Purpose purpose,
               DecodeResult* result);

// Records a failure at the given step.
inline void Fail(DecodeResult* result, DecodeStage stage, int status) {
  result->stage = stage;
  result->status = status;
  result->bitmap.reset();
}

// Marks the result done (decoded, or identified).
inline void Succeed(DecodeResult* result) {
  result->stage = DecodeStage::kDone;
  result->status = kStatusOk;
}

// Ends the header step of every decoder: records what the header says and
// checks the dimensions against the limits (kStatusBadHeader for a zero
// dimension, kStatusTooLarge over the limits, both at the header step). True
// when the decoder goes on to the pixels; false after a failure and after a
// successful identification, both recorded in the result.
bool EndHeader(const ImageInfo& info, const DecodeLimits& limits, Purpose purpose,
               DecodeResult* result);

// Allocates the pixels of the picture whose header EndHeader accepted, all
// zero, with the header's bits per pixel and resolution. On failure records
// kStatusOutOfMemory at the header step and returns null.
ZvBitmap* AllocateBitmap(DecodeResult* result);
// The same with the bitmap's own size, for a picture decoded reduced; both
// sides at most those of the header.
ZvBitmap* AllocateBitmap(DecodeResult* result, PixelSize size);

// Dots per inch from a count per metre or per centimetre, rounded; 0 for
// counts that are no usable resolution.
int DpiFromPerMetre(double perMetre);

// Packs one pixel.
inline std::uint32_t Argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}

}  // namespace img::detail
