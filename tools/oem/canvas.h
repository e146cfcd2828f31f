#pragma once
// A small RGBA canvas with anti-aliased shape filling and a 5 x 7 capital
// font, and the encoders for the picture formats that the branding uses.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct Rgba {
  std::uint8_t r, g, b, a;
};

class Canvas {
 public:
  Canvas(int width, int height, Rgba fill = {0, 0, 0, 0});

  int width() const { return width_; }
  int height() const { return height_; }
  Rgba At(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }

  // Blends colour over every pixel by the share of 4 x 4 sample points of
  // the pixel for which inside(x, y) holds (coordinates in pixels, the
  // pixel's top-left corner at its integer coordinates). Only pixels that
  // meet the box x0..x1, y0..y1 are looked at.
  void Fill(const std::function<bool(double, double)>& inside, Rgba colour, double x0, double y0,
            double x1, double y1);

  void Rect(double x0, double y0, double x1, double y1, Rgba c);
  void RoundRect(double x0, double y0, double x1, double y1, double radius, Rgba c);
  void Circle(double cx, double cy, double r, Rgba c);
  void Ring(double cx, double cy, double r, double width, Rgba c);
  // A stroke of the given width between two points, with round ends.
  void Line(double x0, double y0, double x1, double y1, double width, Rgba c);
  // A polygon by the even-odd rule.
  void Polygon(const std::vector<std::pair<double, double>>& points, Rgba c);
  // A vertical gradient over the whole canvas.
  void VerticalGradient(Rgba top, Rgba bottom);
  // Capital letters, digits and " ?!.-" of the built-in font, each cell
  // 6 x 8 units of the given size in pixels.
  void Text(double x, double y, double unit, std::string_view text, Rgba c);
  static double TextWidth(double unit, std::string_view text) {
    return unit * 6 * text.size() - unit;
  }

 private:
  void Blend(int x, int y, Rgba c, double coverage);

  int width_, height_;
  std::vector<Rgba> pixels_;
};

// Whole files.
std::string EncodePng(const Canvas& canvas);
std::string EncodeBmp24(const Canvas& canvas, Rgba background);
// A Windows icon file holding one 32-bit image per canvas.
std::string EncodeIco(const std::vector<const Canvas*>& images);
