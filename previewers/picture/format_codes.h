#pragma once
// The four-character format codes of the image previewer. A code is a 32-bit
// value whose four bytes, in memory order, spell it ("JPEG" is the bytes 'J',
// 'P', 'E', 'G'). IdentifyImage's result is mapped to one code, and each
// decoder of the previewer's chain accepts a fixed set of codes: the codes
// decide which decoder takes the data and appear in the debug notes.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/imaging/image_decoder.h"

namespace pvimage {

using FourCC = std::uint32_t;

// The code spelt by four characters (a shorter text is padded with zeros).
FourCC MakeFourCC(const char* text);
// The code's bytes in memory order, ending early at the first zero byte.
std::string FourCCToText(FourCC code);

// The code of an identified picture:
//   JPEG  "JPEG" sequential, "PJPG" progressive;
//   PNG   "PNG ";
//   TIFF  by compression: "TIFu" none, "TIF1" CCITT 1-D, "TIFG" CCITT group 3,
//         "TIFC" CCITT group 4, "TIFL" LZW, "TIFJ" JPEG (old or new style),
//         "TIFZ" deflate, "TIFK" PackBits, "TIFM" any other;
//   GIF   "GIFI" interlaced, "GIFN" not (its first picture);
//   BMP   "BMP" (a code that no kit decoder accepts).
FourCC FormatCode(const img::IdentifyResult& identified);

// One decoder of the chain that works through the identify step: its word in
// the notes and the codes it accepts.
struct KitDecoder {
  const char* word;      // "JPEG", "PNG" or "MISC"
  const char* execWord;  // the word of its failed-execution note
  std::vector<std::string> accepted;

  bool Accepts(FourCC code) const;
};

extern const KitDecoder kJpegDecoder;
extern const KitDecoder kPngDecoder;
extern const KitDecoder kMiscDecoder;

// "XRES=<|width|>\nYRES=<|height|>\nBPP=<bits>\n"; the sizes are taken
// absolute in 64 bits.
std::string InfoText(const img::ImageInfo& info);

}  // namespace pvimage
