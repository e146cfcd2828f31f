/*
 * Turns image bytes into a caller-owned bitmap through the platform decoder, logging each failed
 * stage with the format's words. It also copies decoded bitmaps into Qt images row by row.
 */
#include "gui/config/image_blob.h"

#include <cstring>
#include <string>

#include "platform/debug_output.h"
#include "platform/imaging/image_decoder.h"

namespace {

// How the messages name a format: its word, the word of a failed
// execution, and the type code of the decoder that handles it.
struct FormatWords {
  const char* word;
  const char* execWord;
  const char* typeCode;
};

// Formats without an entry, such as Windows bitmaps, give null, so DecodeImageBlob writes no
// messages for them. TIFF and GIF share the word MISC and differ only in type code.
const FormatWords* WordsFor(img::ImageFormat format) {
  static constexpr FormatWords kJpeg{"JPEG", "JPG", "JPEG"};
  static constexpr FormatWords kPng{"PNG", "PNG", "PNG "};
  static constexpr FormatWords kTiff{"MISC", "MISC", "TIFu"};
  static constexpr FormatWords kGif{"MISC", "MISC", "GIFu"};
  switch (format) {
    case img::ImageFormat::kJpeg:
      return &kJpeg;
    case img::ImageFormat::kPng:
      return &kPng;
    case img::ImageFormat::kTiff:
      return &kTiff;
    case img::ImageFormat::kGif:
      return &kGif;
    default:
      return nullptr;
  }
}

}  // namespace

HBITMAP DecodeImageBlob(const std::uint8_t* bytes, std::uint32_t length) {
  // A null pointer is decoded as empty bytes, so the span never pairs null with a nonzero length.
  if (bytes == nullptr) length = 0;
  img::DecodeResult result = img::DecodeImage(std::span<const std::uint8_t>(bytes, length));
  // Bytes that no decoder recognises are reported with the JPEG wording, whatever they were.
  if (result.stage == img::DecodeStage::kRecognise) {
    plat::OutputDebugString("JPEG decoder query failed: Status " + std::to_string(result.status));
    return nullptr;
  }
  if (const FormatWords* words = WordsFor(result.format)) {
    plat::OutputDebugString(std::string(words->word) + " biCompression OK: " + words->typeCode);
    if (result.stage == img::DecodeStage::kHeader) {
      plat::OutputDebugString(std::string(words->word) + " decoder INIT failed: Status " +
                              std::to_string(result.status));
    } else if (result.stage == img::DecodeStage::kPixels) {
      plat::OutputDebugString(std::string(words->execWord) + " decoder EXEC failed: Status " +
                              std::to_string(result.status));
    }
  }
  return result.ok() ? result.bitmap.release() : nullptr;
}

QImage ImageFromBitmap(const ZvBitmap* bitmap) {
  if (bitmap == nullptr || bitmap->width <= 0 || bitmap->height <= 0) return {};
  // A bitmap from another library may hold fewer pixels than its sides say.
  if (bitmap->pixels.size() / static_cast<std::size_t>(bitmap->width) <
      static_cast<std::size_t>(bitmap->height)) {
    return {};
  }
  QImage image(bitmap->width, bitmap->height, QImage::Format_ARGB32);
  if (image.isNull()) return {};
  for (int y = 0; y < bitmap->height; ++y) {
    std::memcpy(image.scanLine(y), bitmap->pixels.data() + std::size_t(y) * bitmap->width,
                std::size_t(bitmap->width) * 4);
  }
  // Dots per inch become dots per metre, rounded: 96 / 0.0254 = 3779.5, and adding 0.5 truncates
  // to 3780.
  if (bitmap->xDpi > 0) image.setDotsPerMeterX(static_cast<int>(bitmap->xDpi / 0.0254 + 0.5));
  if (bitmap->yDpi > 0) image.setDotsPerMeterY(static_cast<int>(bitmap->yDpi / 0.0254 + 0.5));
  return image;
}
