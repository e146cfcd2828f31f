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

using Bytes = std::vector<std::uint8_t>;

Bytes MakeJpeg(int width, int height, int dpi = 0);
Bytes MakePng(int width, int height, int dpi = 0);
Bytes MakeTiff(int width, int height, int dpi = 0);
// Interlaced: rows written in the four passes of the format.
Bytes MakeGif(int width, int height, bool interlaced = false);
// Four-channel (CMYK) JPEG with an Adobe marker, every pixel stored as the
// given channel values (inverted inks, as such files hold them).
Bytes MakeCmykJpeg(int width, int height, std::uint8_t c, std::uint8_t m, std::uint8_t y,
                   std::uint8_t k);
// 24 bits per pixel, or 8 with a two-colour palette; rows stored bottom-up.
Bytes MakeBmp(int width, int height, int bitsPerPixel = 24, int dpi = 0);

// The colour that row y of a test picture of the given height holds.
inline std::uint32_t ExpectedColour(int y, int height) {
  return y < height / 2 ? kTopColour : kBottomColour;
}

}  // namespace img::test
