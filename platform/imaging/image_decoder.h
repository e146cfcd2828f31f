#pragma once
// Decoding of whole image files held in memory (JPEG, PNG, TIFF, GIF and
// Windows bitmaps) into 32-bit bitmaps. Used for the program's branding
// pictures and for previews of recovered files, so the input is treated as
// hostile: no decoder exits or aborts on bad data, every read stays inside the
// bytes given, and the picture's dimensions are checked against the limits
// before any pixel memory is allocated. Free of any GUI toolkit.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/handles.h"

namespace img {

enum class ImageFormat { kUnknown, kBmp, kJpeg, kPng, kTiff, kGif };

// Largest picture that a decode accepts. The defaults allow a 64-megapixel
// photograph (256 MB of 32-bit pixels).
struct DecodeLimits {
  std::uint32_t maxDimension = 65535;                // pixels, width and height each
  std::uint64_t maxPixels = std::uint64_t{1} << 26;  // width × height
};

// The step at which a decode ended. A failure names the step that failed;
// a success ends at kDone.
enum class DecodeStage {
  kRecognise,  // the bytes are no image file that this module knows
  kHeader,     // the header could not be read, or the picture is too large
  kPixels,     // the pixel data is corrupt or missing
  kDone,
};

// Status numbers reported with a failure (0 on success).
enum DecodeStatus : int {
  kStatusOk = 0,
  kStatusUnrecognised = 1,
  kStatusBadHeader = 2,
  kStatusTooLarge = 3,
  kStatusUnsupported = 4,
  kStatusCorrupt = 5,
  kStatusOutOfMemory = 6,
};

struct DecodeResult {
  ImageFormat format = ImageFormat::kUnknown;
  DecodeStage stage = DecodeStage::kRecognise;
  int status = kStatusUnrecognised;
  // On success: width × height pixels, 0xAARRGGBB, rows top-down, with the
  // bit depth of the source (bits per pixel over all its channels) and its
  // resolution in dots per inch (0 where the file does not say).
  std::unique_ptr<ZvBitmap> bitmap;

  bool ok() const { return stage == DecodeStage::kDone && bitmap != nullptr; }
};

// The format that the leading bytes announce; kUnknown when none matches.
ImageFormat SniffImageFormat(std::span<const std::uint8_t> bytes);

// Decodes the first picture of the file. Never throws.
DecodeResult DecodeImage(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {});

}  // namespace img
