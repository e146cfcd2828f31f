/*
 * Turns an identified picture into a four-character code and lets each kit decoder say whether it
 * takes that code. FormatCode chooses the text by format and, for JPEG, GIF and TIFF, by a detail
 * of the picture. MakeFourCC packs the text, and Accepts packs each of the decoder's texts the
 * same way before comparing.
 */
#include "format_codes.h"

#include <algorithm>
#include <cstring>

namespace pvimage {
namespace {

// Values of the TIFF Compression tag.
constexpr int kTiffNone = 1;
constexpr int kTiffCcittRle = 2;
constexpr int kTiffCcittFax3 = 3;
constexpr int kTiffCcittFax4 = 4;
constexpr int kTiffLzw = 5;
constexpr int kTiffOldJpeg = 6;
constexpr int kTiffJpeg = 7;
constexpr int kTiffAdobeDeflate = 8;
constexpr int kTiffPackBits = 32773;
constexpr int kTiffDeflate = 32946;

// Old-style and new-style JPEG share "TIFJ", and both deflate values share "TIFZ". Any value not
// listed gives "TIFM", which kMiscDecoder still accepts.
const char* TiffCode(int compression) {
  switch (compression) {
    case kTiffNone:
      return "TIFu";
    case kTiffCcittRle:
      return "TIF1";
    case kTiffCcittFax3:
      return "TIFG";
    case kTiffCcittFax4:
      return "TIFC";
    case kTiffLzw:
      return "TIFL";
    case kTiffOldJpeg:
    case kTiffJpeg:
      return "TIFJ";
    case kTiffAdobeDeflate:
    case kTiffDeflate:
      return "TIFZ";
    case kTiffPackBits:
      return "TIFK";
    default:
      return "TIFM";
  }
}

std::int64_t Absolute(std::int64_t value) { return value < 0 ? -value : value; }

}  // namespace

// Takes at most four characters and leaves the rest zero: "BMP" gives the bytes 'B', 'M', 'P', 0.
// Text must be non-null, as it is passed to strlen.
FourCC MakeFourCC(const char* text) {
  char bytes[4] = {0, 0, 0, 0};
  std::memcpy(bytes, text, std::min<std::size_t>(std::strlen(text), 4));
  FourCC code = 0;
  std::memcpy(&code, bytes, 4);
  return code;
}

std::string FourCCToText(FourCC code) {
  char bytes[4];
  std::memcpy(bytes, &code, 4);
  // strnlen stops at the first zero byte, so the code of "BMP" comes back as "BMP" with no
  // trailing zero.
  return std::string(bytes, strnlen(bytes, 4));
}

FourCC FormatCode(const img::IdentifyResult& identified) {
  switch (identified.format) {
    case img::ImageFormat::kJpeg:
      return MakeFourCC(identified.info.progressive ? "PJPG" : "JPEG");
    case img::ImageFormat::kPng:
      return MakeFourCC("PNG ");
    case img::ImageFormat::kTiff:
      return MakeFourCC(TiffCode(identified.info.tiffCompression));
    case img::ImageFormat::kGif:
      return MakeFourCC(identified.info.interlaced ? "GIFI" : "GIFN");
    case img::ImageFormat::kBmp:
      return MakeFourCC("BMP");
    case img::ImageFormat::kUnknown:
      break;
  }
  // 0 matches no decoder, since each accepted text is non-empty and packs to a non-zero code.
  return 0;
}

bool KitDecoder::Accepts(FourCC code) const {
  for (const std::string& text : accepted) {
    if (MakeFourCC(text.c_str()) == code) return true;
  }
  return false;
}

// "PJPG" is in the JPEG list, so progressive JPEGs go to the same decoder. "BMP" is in none of the
// three lists.
const KitDecoder kJpegDecoder{"JPEG", "JPG", {"JPEG", "JPGE", "JPGL", "LJPG", "PJPG"}};
const KitDecoder kPngDecoder{"PNG", "PNG", {"PNG "}};
const KitDecoder kMiscDecoder{"MISC",
                              "MISC",
                              {"TIF1", "TIFC", "TIFG", "TIFJ", "TIFK", "TIFL", "TIFM", "TIFZ",
                               "TIFu", "GIFI", "GIFN", "GIFu"}};

std::string InfoText(const img::ImageInfo& info) {
  return "XRES=" + std::to_string(Absolute(info.width)) + "\nYRES=" +
         std::to_string(Absolute(info.height)) + "\nBPP=" + std::to_string(info.bitsPerPixel) +
         "\n";
}

}  // namespace pvimage
