/*
 * Turns whole image data into a bitmap by trying a JPEG, PNG and MISC decoder, then a bitmap-file
 * reader, and last the JPEG decoder on the first embedded JPEG start. The first three identify the
 * data and claim it only by its format code. DecodeInfo identifies the data under the same Limits
 * and formats its sizes as text. GetThumbnail sets ThumbnailBox around a GetBitmap call, and
 * DecodeThroughKit reads that box to decode at a reduced size.
 */
#include "preview_image.h"

#include <cstring>
#include <string>
#include <utility>

#include "platform/debug_output.h"
#include "platform/imaging/image_decoder.h"
#include "plugin/zorvanta.h"

namespace {

void Note(const std::string& text) { plat::OutputDebugString(text); }

}  // namespace

CPreviewImage::CPreviewImage(CZorvanta* engine) : CPreviewImage(engine, true) {}

CPreviewImage::CPreviewImage(CZorvanta* engine, bool decodersReady,
                             const img::DecodeLimits& limits)
    : CPreviewBase(engine, kName, kImage, kMimeTypes),
      DecodersReady(decodersReady),
      Limits(limits) {
  // A null engine, as in the tests and the fuzz target, leaves the previewer unregistered.
  if (Owner != nullptr) Owner->RegisterPreviewHandler(this);
}

bool CPreviewImage::DecodeBitmap(const char*, std::span<const std::uint8_t> bytes,
                                 HBITMAP* bitmap) {
  if (!DecodersReady) return false;
  // Each decoder is tried only when the one before gave null; PNG data, for instance, draws a
  // not-recognized note from the JPEG decoder and is then read by the PNG decoder.
  HBITMAP decoded = DecodeJpeg(bytes);
  if (decoded == nullptr) decoded = DecodePng(bytes);
  if (decoded == nullptr) decoded = DecodeMisc(bytes);
  if (decoded == nullptr) decoded = DecodeBmp(bytes);
  if (decoded == nullptr) {
    // Only the first candidate is tried. One at offset 0 is the whole data,
    // which the JPEG decoder has just refused.
    const std::size_t at = FindEmbeddedJpeg(bytes);
    // The search returns the size when nothing is found, so only a nonzero offset inside the data
    // is tried: FF D8 FF at 100 of 1000 bytes hands the JPEG decoder the last 900 bytes.
    if (at != 0 && at < bytes.size()) decoded = DecodeJpeg(bytes.subspan(at));
  }
  if (decoded == nullptr) return false;
  *bitmap = decoded;
  return true;
}

bool CPreviewImage::DecodeInfo(const char*, std::span<const std::uint8_t> bytes, char* buffer) {
  if (!DecodersReady) return false;
  const img::IdentifyResult identified = img::IdentifyImage(bytes, Limits);
  if (!identified.ok()) {
    Note("decoder query: " + std::to_string(identified.status));
    return false;
  }
  const std::string text = pvimage::InfoText(identified.info);
  // Too long a text is refused rather than cut; the copy takes the terminating zero too, so the
  // buffer must hold kMaxInfoChars + 1 bytes.
  if (text.size() > kMaxInfoChars) return false;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

bool CPreviewImage::GetThumbnail(const char* mimeType, CDataStream* stream, int width, int height,
                                 HBITMAP* bitmap) {
  // Without a usable box the picture is decoded by GetBitmap as it is, and ThumbnailBox is left
  // unchanged.
  if (width <= 0 || height <= 0) return GetBitmap(mimeType, stream, bitmap);
  // GetBitmap catches everything, so the box is always put back.
  const img::PixelSize outer = std::exchange(ThumbnailBox, img::PixelSize{width, height});
  const bool made = GetBitmap(mimeType, stream, bitmap);
  ThumbnailBox = outer;
  return made;
}

HBITMAP CPreviewImage::DecodeThroughKit(const pvimage::KitDecoder& decoder,
                                        std::span<const std::uint8_t> bytes) const {
  const std::string word = decoder.word;
  const img::IdentifyResult identified = img::IdentifyImage(bytes, Limits);
  if (!identified.ok()) {
    Note(word + " decoder query failed: Status " + std::to_string(identified.status));
    return nullptr;
  }
  // The format code decides whether this decoder claims the data; any code it does not accept
  // returns null, and the chain goes on to the next decoder.
  const pvimage::FourCC code = pvimage::FormatCode(identified);
  const std::string codeText = pvimage::FourCCToText(code);
  if (!decoder.Accepts(code)) {
    Note(word + " biCompression not recognized: " + codeText);
    return nullptr;
  }
  Note(word + " biCompression OK: " + codeText);
  img::DecodeResult decoded = img::DecodeImageForBox(bytes, ThumbnailBox, Limits);
  if (decoded.ok()) return decoded.bitmap.release();
  // A failure at the pixel stage gets the EXEC note under the decoder's exec word (JPG for JPEG);
  // a failure at any other stage gets the INIT note.
  if (decoded.stage == img::DecodeStage::kPixels) {
    Note(std::string(decoder.execWord) + " decoder EXEC failed: Status " +
         std::to_string(decoded.status));
  } else {
    Note(word + " decoder INIT failed: Status " + std::to_string(decoded.status));
  }
  return nullptr;
}

HBITMAP CPreviewImage::DecodeJpeg(std::span<const std::uint8_t> bytes) {
  return DecodeThroughKit(pvimage::kJpegDecoder, bytes);
}

HBITMAP CPreviewImage::DecodePng(std::span<const std::uint8_t> bytes) {
  return DecodeThroughKit(pvimage::kPngDecoder, bytes);
}

HBITMAP CPreviewImage::DecodeMisc(std::span<const std::uint8_t> bytes) {
  return DecodeThroughKit(pvimage::kMiscDecoder, bytes);
}

HBITMAP CPreviewImage::DecodeBmp(std::span<const std::uint8_t> bytes) {
  // Windows bitmap files only, as the class library's bitmap loader reads
  // them; it writes no note.
  if (img::SniffImageFormat(bytes) != img::ImageFormat::kBmp) return nullptr;
  // Decoded with the limits but without ThumbnailBox, so a bitmap file comes whole even for a
  // thumbnail.
  img::DecodeResult decoded = img::DecodeImage(bytes, Limits);
  return decoded.ok() ? decoded.bitmap.release() : nullptr;
}

std::size_t CPreviewImage::FindEmbeddedJpeg(std::span<const std::uint8_t> bytes) {
  // With 512 or fewer bytes no offset qualifies; with 1000 bytes the search covers offsets 0 to
  // 487.
  if (bytes.size() <= kSearchTailBytes) return bytes.size();
  const std::size_t end = bytes.size() - kSearchTailBytes;
  const std::uint8_t* data = bytes.data();
  for (std::size_t at = 0; at < end;) {
    // memchr jumps straight to the next FF byte below the limit; a FF not followed by D8 FF is
    // stepped past and the scan goes on.
    const void* hit = std::memchr(data + at, 0xFF, end - at);
    if (hit == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
    // at < end leaves at least kSearchTailBytes behind it.
    if (data[at + 1] == 0xD8 && data[at + 2] == 0xFF) return at;
    ++at;
  }
  return bytes.size();
}
