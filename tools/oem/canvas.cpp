/*
 * Rasterises shapes and 5 x 7 text into an RGBA pixel buffer, then serialises it as PNG, as 24-bit
 * BMP flattened onto a background colour, or as a multi-image ICO. Each shape builds an inside
 * test and passes it with a bounding box to Fill. Fill samples 16 points per pixel and passes the
 * share that hit to Blend, which composites the colour over the pixel. The encoders read pixels
 * through At and share the little-endian writers and the bitmap info header.
 */
#include "tools/oem/canvas.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace {

// Little-endian: low byte first.
void PutU16(std::string& s, std::uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void PutU32(std::string& s, std::uint32_t v) {
  PutU16(s, v & 0xFFFF);
  PutU16(s, v >> 16);
}
// Big-endian, as PNG lengths, sizes and CRCs are written.
void PutU32BE(std::string& s, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
}

// The 40-byte header of a device-independent bitmap, bottom-up, uncompressed.
void PutInfoHeader(std::string& s, int width, int height, int bits, std::uint32_t imageSize) {
  PutU32(s, 40);
  PutU32(s, static_cast<std::uint32_t>(width));
  // A positive height means rows run bottom-up; EncodeIco passes twice the image height so it
  // covers both the colour rows and the mask.
  PutU32(s, static_cast<std::uint32_t>(height));
  PutU16(s, 1);
  PutU16(s, static_cast<std::uint32_t>(bits));
  PutU32(s, 0);  // BI_RGB
  PutU32(s, imageSize);
  // 96 / 0.0254 is about 3779.5, rounded up.
  PutU32(s, 3780);  // 96 dots per inch, in dots per metre
  PutU32(s, 3780);
  PutU32(s, 0);
  PutU32(s, 0);
}

// Rows of the 5 x 7 font, top to bottom, "#" set.
struct Glyph {
  char c;
  const char* rows[7];
};
// Characters missing from this table draw nothing in Text but still take up their cell.
constexpr Glyph kFont[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"####.", "....#", "....#", ".###.", "....#", "....#", "####."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'?', {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}},
    {'!', {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."}},
    {'.', {".....", ".....", ".....", ".....", ".....", ".....", "..#.."}},
    {'-', {".....", ".....", ".....", ".###.", ".....", ".....", "....."}},
};

}  // namespace

// Pixels are row-major at index y * width + x, all starting as fill.
Canvas::Canvas(int width, int height, Rgba fill)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height, fill) {}

// Straight-alpha source-over: the source alpha is scaled by coverage, and the colours are weighted
// and divided by the result alpha. For example, opaque red at coverage 0.5 over a transparent
// pixel gives sa 0.5, oa 0.5, red 255 and alpha 128.
void Canvas::Blend(int x, int y, Rgba c, double coverage) {
  Rgba& d = pixels_[static_cast<std::size_t>(y) * width_ + x];
  double sa = c.a / 255.0 * coverage;
  double da = d.a / 255.0;
  double oa = sa + da * (1 - sa);
  // oa is 0 only when both alphas are 0; leaving the pixel avoids a division by zero.
  if (oa <= 0) return;
  auto mix = [&](std::uint8_t s, std::uint8_t dd) {
    return static_cast<std::uint8_t>(std::lround((s * sa + dd * da * (1 - sa)) / oa));
  };
  d = Rgba{mix(c.r, d.r), mix(c.g, d.g), mix(c.b, d.b),
           static_cast<std::uint8_t>(std::lround(oa * 255))};
}

void Canvas::Fill(const std::function<bool(double, double)>& inside, Rgba colour, double bx0,
                  double by0, double bx1, double by1) {
  // The box is clamped to the canvas, and the ends use ceil + 1, so bx1 = 10.0 still scans column
  // 10; the inside test decides what is drawn.
  const int xs = std::max(0, static_cast<int>(std::floor(bx0)));
  const int ys = std::max(0, static_cast<int>(std::floor(by0)));
  const int xe = std::min(width_, static_cast<int>(std::ceil(bx1)) + 1);
  const int ye = std::min(height_, static_cast<int>(std::ceil(by1)) + 1);
  for (int y = ys; y < ye; ++y) {
    for (int x = xs; x < xe; ++x) {
      int hits = 0;
      for (int sy = 0; sy < 4; ++sy) {
        // Samples sit at 1/8, 3/8, 5/8 and 7/8 across the pixel, so coverage comes in sixteenths.
        for (int sx = 0; sx < 4; ++sx) hits += inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
      }
      if (hits != 0) Blend(x, y, colour, hits / 16.0);
    }
  }
}

void Canvas::Rect(double x0, double y0, double x1, double y1, Rgba c) {
  // Half-open: x0 and y0 are inside, x1 and y1 are not.
  Fill([=](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1; }, c, x0, y0, x1,
       y1);
}

void Canvas::RoundRect(double x0, double y0, double x1, double y1, double r, Rgba c) {
  Fill(
      [=](double x, double y) {
        if (x < x0 || x >= x1 || y < y0 || y >= y1) return false;
        // The point is clamped into the rectangle inset by r; along the straight edges that leaves
        // the point itself, so only the corners are cut to a radius r.
        double cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
      },
      c, x0, y0, x1, y1);
}

void Canvas::Circle(double cx, double cy, double r, Rgba c) {
  Fill([=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; }, c,
       cx - r, cy - r, cx + r, cy + r);
}

void Canvas::Ring(double cx, double cy, double r, double w, Rgba c) {
  Fill(
      [=](double x, double y) {
        double d = std::hypot(x - cx, y - cy);
        // Only the band between radius r - w and r is filled.
        return d <= r && d >= r - w;
      },
      c, cx - r, cy - r, cx + r, cy + r);
}

void Canvas::Line(double x0, double y0, double x1, double y1, double w, Rgba c) {
  Fill(
      [=](double x, double y) {
        double dx = x1 - x0, dy = y1 - y0;
        double len2 = dx * dx + dy * dy;
        // The sample is projected onto the segment with t clamped to 0..1, which rounds the ends;
        // a zero-length segment draws a dot of diameter w.
        double t = len2 == 0 ? 0 : std::clamp(((x - x0) * dx + (y - y0) * dy) / len2, 0.0, 1.0);
        return std::hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= w / 2;
      },
      c, std::min(x0, x1) - w, std::min(y0, y1) - w, std::max(x0, x1) + w, std::max(y0, y1) + w);
}

void Canvas::Polygon(const std::vector<std::pair<double, double>>& p, Rgba c) {
  // p must hold at least one point; its extent becomes the box for Fill.
  double x0 = p[0].first, x1 = x0, y0 = p[0].second, y1 = y0;
  for (const auto& [x, y] : p) {
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  Fill(
      [&p](double x, double y) {
        bool in = false;
        // Even-odd crossing test: each edge that spans y and crosses to the right of x flips the
        // state. The spanning check keeps the two y values different, so the division is never by
        // zero.
        for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
          if ((p[i].second > y) != (p[j].second > y) &&
              x < (p[j].first - p[i].first) * (y - p[i].second) / (p[j].second - p[i].second) +
                      p[i].first) {
            in = !in;
          }
        }
        return in;
      },
      c, x0, y0, x1, y1);
}

void Canvas::VerticalGradient(Rgba top, Rgba bottom) {
  for (int y = 0; y < height_; ++y) {
    // t runs from 0 on the top row to 1 on the bottom; a single row takes the top colour. Pixels
    // are overwritten, not blended.
    double t = height_ > 1 ? static_cast<double>(y) / (height_ - 1) : 0;
    auto lerp = [t](std::uint8_t a, std::uint8_t b) {
      return static_cast<std::uint8_t>(std::lround(a + (b - a) * t));
    };
    Rgba c{lerp(top.r, bottom.r), lerp(top.g, bottom.g), lerp(top.b, bottom.b),
           lerp(top.a, bottom.a)};
    for (int x = 0; x < width_; ++x) pixels_[static_cast<std::size_t>(y) * width_ + x] = c;
  }
}

void Canvas::Text(double x, double y, double unit, std::string_view text, Rgba c) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    for (const Glyph& g : kFont) {
      if (g.c != text[i]) continue;
      for (int row = 0; row < 7; ++row) {
        for (int col = 0; col < 5; ++col) {
          if (g.rows[row][col] != '#') continue;
          // Each character cell is 6 units wide, 5 columns plus a gap, and each set cell is drawn
          // as a unit square.
          double cx = x + (static_cast<double>(i) * 6 + col) * unit, cy = y + row * unit;
          Rect(cx, cy, cx + unit, cy + unit, c);
        }
      }
    }
  }
}

std::string EncodePng(const Canvas& canvas) {
  std::string raw;
  for (int y = 0; y < canvas.height(); ++y) {
    // Each scanline starts with a filter byte, 0 here.
    raw += '\0';  // filter: none
    for (int x = 0; x < canvas.width(); ++x) {
      Rgba p = canvas.At(x, y);
      raw += static_cast<char>(p.r);
      raw += static_cast<char>(p.g);
      raw += static_cast<char>(p.b);
      raw += static_cast<char>(p.a);
    }
  }
  // The buffer is sized to zlib's worst case, then cut to the length compress2 reports.
  uLongf packedSize = compressBound(raw.size());
  std::string packed(packedSize, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
            reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 9);
  packed.resize(packedSize);

  std::string png = "\x89PNG\r\n\x1a\n";
  auto chunk = [&png](const char* type, const std::string& data) {
    PutU32BE(png, static_cast<std::uint32_t>(data.size()));
    // The CRC covers the chunk type and data but not the length.
    std::string body = std::string(type, 4) + data;
    png += body;
    PutU32BE(png, static_cast<std::uint32_t>(
                      crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  };
  std::string ihdr;
  PutU32BE(ihdr, static_cast<std::uint32_t>(canvas.width()));
  PutU32BE(ihdr, static_cast<std::uint32_t>(canvas.height()));
  // Colour type 6 is RGBA; compression, filter and interlace are 0.
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA
  chunk("IHDR", ihdr);
  chunk("IDAT", packed);
  chunk("IEND", "");
  return png;
}

std::string EncodeBmp24(const Canvas& canvas, Rgba bg) {
  const int w = canvas.width(), h = canvas.height();
  // Rows are padded to 4 bytes: width 5 gives 15 bytes, padded to 16.
  const std::uint32_t stride = (static_cast<std::uint32_t>(w) * 3 + 3) & ~3u;
  const std::uint32_t imageSize = stride * static_cast<std::uint32_t>(h);
  std::string bmp = "BM";
  // The pixels follow the 14-byte file header and the 40-byte info header.
  PutU32(bmp, 14 + 40 + imageSize);
  PutU32(bmp, 0);
  PutU32(bmp, 14 + 40);
  PutInfoHeader(bmp, w, h, 24, imageSize);
  for (int y = h - 1; y >= 0; --y) {
    std::string row;
    for (int x = 0; x < w; ++x) {
      Rgba p = canvas.At(x, y);
      auto over = [&](std::uint8_t c, std::uint8_t b) {
        // Composites over bg with rounding: c 255, alpha 128 and b 0 give (32640 + 127) / 255 =
        // 128.
        return static_cast<char>((c * p.a + b * (255 - p.a) + 127) / 255);
      };
      // BMP stores blue, green, red.
      row += over(p.b, bg.b);
      row += over(p.g, bg.g);
      row += over(p.r, bg.r);
    }
    row.resize(stride, '\0');
    bmp += row;
  }
  return bmp;
}

std::string EncodeIco(const std::vector<const Canvas*>& images) {
  std::vector<std::string> bodies;
  for (const Canvas* c : images) {
    const int w = c->width(), h = c->height();
    // The mask has 1 bit per pixel, rows padded to 32 bits: width 16 gives 4 bytes, width 33 gives
    // 8.
    const std::uint32_t maskStride = ((static_cast<std::uint32_t>(w) + 31) / 32) * 4;
    std::string body;
    PutInfoHeader(body, w, h * 2, 32, static_cast<std::uint32_t>(w * h * 4) + maskStride * h);
    for (int y = h - 1; y >= 0; --y) {
      for (int x = 0; x < w; ++x) {
        Rgba p = c->At(x, y);
        body += static_cast<char>(p.b);
        body += static_cast<char>(p.g);
        body += static_cast<char>(p.r);
        body += static_cast<char>(p.a);
      }
    }
    // The mask marks fully transparent pixels, for readers without alpha.
    for (int y = h - 1; y >= 0; --y) {
      std::string row(maskStride, '\0');
      for (int x = 0; x < w; ++x) {
        // Bit 7 of each byte is the leftmost of its 8 pixels.
        if (c->At(x, y).a == 0) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
      }
      body += row;
    }
    bodies.push_back(std::move(body));
  }
  std::string ico;
  // Reserved 0, type 1 for an icon, then the image count.
  PutU16(ico, 0);
  PutU16(ico, 1);
  PutU16(ico, static_cast<std::uint32_t>(images.size()));
  // Image data starts after the 6-byte header and one 16-byte entry per image, and each later
  // offset adds the size of the body before it.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    // The & 0xFF turns 256 into 0, which ICO readers take as 256.
    ico += static_cast<char>(images[i]->width() & 0xFF);
    ico += static_cast<char>(images[i]->height() & 0xFF);
    ico += '\0';  // no palette
    ico += '\0';
    PutU16(ico, 1);
    PutU16(ico, 32);
    PutU32(ico, static_cast<std::uint32_t>(bodies[i].size()));
    PutU32(ico, offset);
    offset += static_cast<std::uint32_t>(bodies[i].size());
  }
  for (const std::string& b : bodies) ico += b;
  return ico;
}
