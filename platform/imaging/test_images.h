#pragma once
// Small image files built in memory by the real encoders, for tests of the
// decoders and of everything that shows pictures. Each picture is width ×
// height pixels: the top half in kTopColour, the bottom half in
// kBottomColour (both opaque, 0x00RRGGBB), so a test sees size, colours and
// row order.

#include <cstdint>
#include <vector>

namespace img::test {

constexpr std::uint32_t kTopColour = 0xC82850;     // red 200, green 40, blue 80
constexpr std::uint32_t kBottomColour = 0x1E64DC;  // red 30, green 100, blue 220
// Greyscale pictures: the grey levels of the two halves. One-bit pictures
// are black above and white below.
constexpr std::uint8_t kTopGrey = 0x40;
constexpr std::uint8_t kBottomGrey = 0xC0;
// Pictures with an alpha channel are opaque above and half transparent below.
constexpr std::uint8_t kBottomAlpha = 0x80;

using Bytes = std::vector<std::uint8_t>;

struct JpegOptions {
  bool grey = false;         // one channel, kTopGrey over kBottomGrey
  bool progressive = false;  // progressive scans
  bool optimize = false;     // Huffman tables fitted to the picture: a smaller file
  int quality = 95;
  int dpi = 0;
};

enum class PngKind {
  kRgb8,        // 24 bits per pixel
  kRgba8,       // 32: alpha kBottomAlpha below
  kPalette,     // 8: two palette entries
  kGrey1,       // 1: black above, white below
  kRgb16,       // 48: each sample 257 times the 8-bit colour
  kInterlaced,  // 24, Adam7
};

Bytes MakeJpeg(int width, int height, int dpi = 0);
Bytes MakeJpegWith(int width, int height, const JpegOptions& options);
// Any picture: 8-bit R, G, B samples, row after row, top row first.
Bytes EncodeRgbJpeg(int width, int height, const std::vector<std::uint8_t>& rgb,
                    const JpegOptions& options);
Bytes MakePng(int width, int height, int dpi = 0);
Bytes MakePngOfKind(int width, int height, PngKind kind);
// LZW unless another libtiff compression scheme is given.
Bytes MakeTiff(int width, int height, int dpi = 0);
Bytes MakeTiffCompressed(int width, int height, int dpi, int compression);
// Points the next-directory offset of a little-endian TIFF's first directory
// back at that directory, so that the chain of directories loops.
void LoopTiffChain(Bytes& tiff);
// Interlaced: rows written in the four passes of the format.
Bytes MakeGif(int width, int height, bool interlaced = false);
// Four-channel (CMYK) JPEG with an Adobe marker, every pixel stored as the
// given channel values (inverted inks, as such files hold them).
Bytes MakeCmykJpeg(int width, int height, std::uint8_t c, std::uint8_t m, std::uint8_t y,
                   std::uint8_t k);
// 24 bits per pixel, or 8 with a two-colour palette; rows stored bottom-up,
// or top-down (a negative height in the header).
Bytes MakeBmp(int width, int height, int bitsPerPixel = 24, int dpi = 0, bool topDown = false);

// The colour that row y of a test picture of the given height holds.
inline std::uint32_t ExpectedColour(int y, int height) {
  return y < height / 2 ? kTopColour : kBottomColour;
}
inline std::uint8_t ExpectedGrey(int y, int height) {
  return y < height / 2 ? kTopGrey : kBottomGrey;
}

}  // namespace img::test
