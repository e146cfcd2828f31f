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

// What the header of a picture says, as far as its decoder read it.
struct ImageInfo {
  std::int64_t width = 0;   // pixels
  std::int64_t height = 0;  // pixels; negative for a bitmap whose rows are stored top-down
  int bitsPerPixel = 0;     // of the source, over all its channels
  int xDpi = 0;             // resolution; 0 where the file does not say
  int yDpi = 0;
  bool progressive = false;  // JPEG: progressive scans
  bool interlaced = false;   // PNG, GIF (its first picture): interlaced rows
  int tiffCompression = 0;   // TIFF: the value of its Compression tag
};

struct DecodeResult {
  ImageFormat format = ImageFormat::kUnknown;
  DecodeStage stage = DecodeStage::kRecognise;
  int status = kStatusUnrecognised;
  // Filled in once the header has been read.
  ImageInfo info;
  // On success: |width| × |height| pixels of the info, 0xAARRGGBB, rows
  // top-down, with the info's bits per pixel and resolution. It carries the
  // release function of the library that made it (plat::DeleteObject).
  std::unique_ptr<ZvBitmap> bitmap;

  bool ok() const { return stage == DecodeStage::kDone && bitmap != nullptr; }
};

struct IdentifyResult {
  ImageFormat format = ImageFormat::kUnknown;
  int status = kStatusUnrecognised;  // kStatusOk when identified
  ImageInfo info;

  bool ok() const { return status == kStatusOk; }
};

// The format that the leading bytes announce; kUnknown when none matches.
ImageFormat SniffImageFormat(std::span<const std::uint8_t> bytes);

// Decodes the first picture of the file. Never throws.
DecodeResult DecodeImage(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {});

// A width and a height in pixels.
struct PixelSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool operator==(const PixelSize&) const = default;
};

// The size of a picture fitted into a box: its own when both of its sides
// are smaller than the box's (a picture is never enlarged), else the box's
// width or height, whichever the picture's ratio of sides reaches first,
// with the other side scaled by that ratio and truncated toward zero. Sides
// of 0 or less fit as they are.
PixelSize FitIntoBox(PixelSize picture, PixelSize box);

// The denominator (1, 2, 4 or 8) of the smallest DCT scale at which a JPEG
// of the picture's size can be decoded for showing fitted into the box: the
// reduced picture is at least as large as the fitted one in both sides and
// fits into the box to exactly the same size as the whole picture does.
int ReducedJpegScale(PixelSize picture, PixelSize box);

// As DecodeImage, for a picture that will only be shown fitted into the
// box (a thumbnail): a JPEG is decoded at ReducedJpegScale, which saves
// most of the pixel memory and of the decoding, so the bitmap may be smaller
// than the info's size; other formats are decoded whole. The info and the
// limits are those of the whole picture.
DecodeResult DecodeImageForBox(std::span<const std::uint8_t> bytes, PixelSize box,
                               const DecodeLimits& limits = {});

// Reads only the header of the first picture, through the same code as
// DecodeImage up to the point where it would allocate the pixels, and with
// the same checks: a picture over the limits is not identified (status
// kStatusTooLarge). Whenever DecodeImage succeeds on the same bytes and
// limits, this succeeds too, with the bitmap's size and bits per pixel.
// Allocates no pixel memory. Never throws.
IdentifyResult IdentifyImage(std::span<const std::uint8_t> bytes,
                             const DecodeLimits& limits = {});

}  // namespace img
