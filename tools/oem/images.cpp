/*
 * Draws the default branding pictures in code and writes them as files. Small drawing functions
 * place shapes on a Canvas in a 32-unit square scaled by s, and later shapes blend over earlier
 * ones, so the order of calls is the order of painting. Two tables pair each glyph and icon drawer
 * with its file name. WriteBrandingImages renders every entry at fixed pixel sizes, then builds
 * the banners, logo and placeholders as whole canvases. BrandingImageNames repeats the same names
 * in a hard-coded list, so a picture added or renamed in one place must be changed in the other.
 */
#include "tools/oem/images.h"

#include <cmath>
#include <fstream>
#include <numbers>

#include "tools/oem/canvas.h"

namespace {

// Glyph and icon canvases start fully transparent, so their PNG and icon images stay clear outside
// the shapes.
constexpr Rgba kClear{0, 0, 0, 0};
constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kBlue{30, 111, 184, 255};
constexpr Rgba kNavy{16, 42, 84, 255};
constexpr Rgba kTeal{22, 138, 150, 255};
constexpr Rgba kOrange{240, 138, 36, 255};
constexpr Rgba kYellow{247, 196, 68, 255};
constexpr Rgba kRed{211, 58, 44, 255};
constexpr Rgba kGreen{46, 158, 79, 255};
constexpr Rgba kGrey{107, 114, 128, 255};
constexpr Rgba kLight{229, 231, 235, 255};
constexpr Rgba kButtonFace{240, 240, 240, 255};

using Draw = void (*)(Canvas&, double s);

// An arc of a ring between two angles (radians, clockwise from the right,
// y growing downwards).
void Arc(Canvas& c, double cx, double cy, double r, double w, double a0, double a1, Rgba col) {
  // A point belongs to the arc when its distance from the centre lies in [r - w, r] and its angle
  // in [a0, a1]. atan2 gives -π..π, and angles below a0 are raised by 2π so that an arc may pass
  // π. With GlyphRescan's a0 = -1.2 and a1 = 4.2, a point at angle -2 becomes about 4.28 and falls
  // outside (the gap for the arrowhead), while a point at angle 3 stays inside.
  c.Fill(
      [=](double x, double y) {
        double d = std::hypot(x - cx, y - cy);
        double a = std::atan2(y - cy, x - cx);
        if (a < a0) a += 2 * std::numbers::pi;
        return d <= r && d >= r - w && a >= a0 && a <= a1;
      },
      col, cx - r, cy - r, cx + r, cy + r);
}

// The drive body shared by the format, wipe and backup glyphs, with a green light on the right.
void Drive(Canvas& c, double s) {
  c.RoundRect(3 * s, 11 * s, 29 * s, 25 * s, 3 * s, kGrey);
  c.RoundRect(5 * s, 13 * s, 27 * s, 23 * s, 2 * s, kLight);
  c.Circle(23 * s, 18 * s, 1.8 * s, kGreen);
}

// Two red diagonal strokes crossing at (cx, cy), each reaching r along both axes.
void Cross(Canvas& c, double cx, double cy, double r, double w) {
  c.Line(cx - r, cy - r, cx + r, cy + r, w, kRed);
  c.Line(cx - r, cy + r, cx + r, cy - r, w, kRed);
}

// The orange back with its tab is drawn first, and the yellow front then covers its lower part.
void Folder(Canvas& c, double s) {
  c.Polygon({{3 * s, 8 * s},
             {12 * s, 8 * s},
             {15 * s, 11 * s},
             {29 * s, 11 * s},
             {29 * s, 26 * s},
             {3 * s, 26 * s}},
            kOrange);
  c.Polygon({{3 * s, 14 * s}, {29 * s, 14 * s}, {27 * s, 26 * s}, {3 * s, 26 * s}}, kYellow);
}

void Magnifier(Canvas& c, double s, Rgba col) {
  c.Ring(13 * s, 13 * s, 9 * s, 3 * s, col);
  c.Line(19.5 * s, 19.5 * s, 27 * s, 27 * s, 4.5 * s, col);
}

// Tool-button glyphs, 32 x 32.
void GlyphOptions(Canvas& c, double s) {
  // Three slider tracks at y = 8, 16 and 24 units, with the middle knob at x = 20 and the others
  // at x = 11.
  for (int i = 0; i < 3; ++i) {
    double y = (8 + 8 * i) * s;
    c.Line(5 * s, y, 27 * s, y, 2.5 * s, kGrey);
    c.Circle((i == 1 ? 20 : 11) * s, y, 3.5 * s, kBlue);
  }
}
void GlyphRescan(Canvas& c, double s) {
  Arc(c, 16 * s, 16 * s, 11 * s, 3.5 * s, -1.2, 4.2, kBlue);
  c.Polygon({{19 * s, 1 * s}, {28 * s, 6 * s}, {19 * s, 12 * s}}, kBlue);
}
void GlyphFormat(Canvas& c, double s) {
  Drive(c, s);
  for (int i = 0; i < 3; ++i)
    c.Line(8 * s, (15 + 3 * i) * s, 17 * s, (15 + 3 * i) * s, 1.2 * s, kBlue);
}
void GlyphWipe(Canvas& c, double s) {
  Drive(c, s);
  Cross(c, 14 * s, 18 * s, 5 * s, 3 * s);
}
void GlyphBackup(Canvas& c, double s) {
  Drive(c, s);
  c.Line(16 * s, 1 * s, 16 * s, 10 * s, 4 * s, kGreen);
  c.Polygon({{9 * s, 8 * s}, {23 * s, 8 * s}, {16 * s, 15 * s}}, kGreen);
}
void GlyphOpenFile(Canvas& c, double s) { Folder(c, s); }
void GlyphCloseFile(Canvas& c, double s) {
  Folder(c, s);
  Cross(c, 22 * s, 21 * s, 4.5 * s, 3 * s);
}
void GlyphAbout(Canvas& c, double s) {
  c.Circle(16 * s, 16 * s, 13 * s, kBlue);
  c.Circle(16 * s, 9.5 * s, 2.2 * s, kWhite);
  c.Line(16 * s, 15 * s, 16 * s, 24 * s, 4 * s, kWhite);
}
void GlyphExit(Canvas& c, double s) {
  c.Rect(4 * s, 3 * s, 17 * s, 29 * s, kGrey);
  c.Rect(6 * s, 5 * s, 15 * s, 27 * s, kLight);
  c.Line(12 * s, 16 * s, 25 * s, 16 * s, 3.5 * s, kRed);
  c.Polygon({{22 * s, 10 * s}, {30 * s, 16 * s}, {22 * s, 22 * s}}, kRed);
}
void GlyphHelp(Canvas& c, double s) {
  c.Circle(16 * s, 16 * s, 13 * s, kBlue);
  // TextWidth(3s, "?") = 3s × 6 − 3s = 15s, so the mark starts at 16s − 7.5s = 8.5s and is centred
  // on the circle.
  c.Text(16 * s - Canvas::TextWidth(3 * s, "?") / 2, 6 * s, 3 * s, "?", kWhite);
}
void GlyphStartScan(Canvas& c, double s) {
  Magnifier(c, s, kBlue);
  c.Polygon({{10 * s, 8 * s}, {18 * s, 13 * s}, {10 * s, 18 * s}}, kGreen);
}
void GlyphCancelScan(Canvas& c, double s) {
  std::vector<std::pair<double, double>> octagon;
  for (int i = 0; i < 8; ++i) {
    // Vertices at 22.5°, 67.5° and so on, 14s from the centre, so the octagon has flat edges at
    // the top, bottom and sides, like a stop sign.
    double a = (i + 0.5) * std::numbers::pi / 4;
    octagon.emplace_back(16 * s + 14 * s * std::cos(a), 16 * s + 14 * s * std::sin(a));
  }
  c.Polygon(octagon, kRed);
  c.Line(9 * s, 16 * s, 23 * s, 16 * s, 4 * s, kWhite);
}

// Icons: a page with a sign, or the sign alone, drawn for a 32-unit square.
void Page(Canvas& c, double s, Rgba border) {
  // The outer outline in the border colour, a white inside inset by two units, then the folded
  // corner drawn over both.
  c.Polygon({{5 * s, 1 * s}, {20 * s, 1 * s}, {28 * s, 9 * s}, {28 * s, 31 * s}, {5 * s, 31 * s}},
            border);
  c.Polygon({{7 * s, 3 * s}, {19 * s, 3 * s}, {26 * s, 10 * s}, {26 * s, 29 * s}, {7 * s, 29 * s}},
            kWhite);
  c.Polygon({{19 * s, 1 * s}, {28 * s, 10 * s}, {19 * s, 10 * s}}, border);
}
void IconFile(Canvas& c, double s) { Page(c, s, kGrey); }
void IconImage(Canvas& c, double s) {
  Page(c, s, kBlue);
  c.Circle(20 * s, 15 * s, 2.5 * s, kYellow);
  c.Polygon(
      {{8 * s, 27 * s}, {14 * s, 16 * s}, {19 * s, 23 * s}, {21 * s, 20 * s}, {25 * s, 27 * s}},
      kGreen);
}
void IconVideo(Canvas& c, double s) {
  Page(c, s, kNavy);
  c.Rect(8 * s, 13 * s, 25 * s, 27 * s, kNavy);
  c.Polygon({{13 * s, 16 * s}, {21 * s, 20 * s}, {13 * s, 24 * s}}, kWhite);
}
void IconAudio(Canvas& c, double s) {
  Page(c, s, kTeal);
  c.Circle(13 * s, 24 * s, 3.5 * s, kTeal);
  c.Line(16 * s, 24 * s, 16 * s, 12 * s, 2 * s, kTeal);
  c.Line(16 * s, 12 * s, 22 * s, 15 * s, 2.5 * s, kTeal);
}
void IconDocument(Canvas& c, double s) {
  Page(c, s, kBlue);
  for (int i = 0; i < 5; ++i)
    c.Line(10 * s, (14 + 3 * i) * s, 23 * s, (14 + 3 * i) * s, 1.3 * s, kBlue);
}
void IconText(Canvas& c, double s) {
  Page(c, s, kGrey);
  for (int i = 0; i < 5; ++i)
    c.Line(10 * s, (14 + 3 * i) * s, (i % 2 ? 18 : 23) * s, (14 + 3 * i) * s, 1.3 * s, kGrey);
}
void IconArchive(Canvas& c, double s) {
  Page(c, s, kOrange);
  // Alternating zip teeth, two units tall every three units from y = 6, on the left (14–16) and
  // right (16–18) of the centre line, ending in the pull block.
  for (int i = 0; i < 6; ++i)
    c.Rect((i % 2 ? 14 : 16) * s, (6 + 3 * i) * s, (i % 2 ? 16 : 18) * s, (8 + 3 * i) * s, kOrange);
  c.Rect(13 * s, 24 * s, 19 * s, 28 * s, kOrange);
}
void IconMail(Canvas& c, double s) {
  c.Rect(2 * s, 7 * s, 30 * s, 26 * s, kBlue);
  c.Rect(4 * s, 9 * s, 28 * s, 24 * s, kWhite);
  c.Line(4 * s, 9 * s, 16 * s, 18 * s, 2 * s, kBlue);
  c.Line(28 * s, 9 * s, 16 * s, 18 * s, 2 * s, kBlue);
}
void IconAllFiles(Canvas& c, double s) { Magnifier(c, s, kBlue); }
void IconCustom(Canvas& c, double s) {
  c.RoundRect(3 * s, 3 * s, 29 * s, 29 * s, 4 * s, kGreen);
  c.Line(9 * s, 16 * s, 14 * s, 22 * s, 3.5 * s, kWhite);
  c.Line(14 * s, 22 * s, 24 * s, 10 * s, 3.5 * s, kWhite);
}

// The wordmark over a dark gradient, for the splash and about pictures.
Canvas Banner(int w, int h, double unit, std::string_view subtitle, std::string_view footer) {
  // Painted as a gradient, then a shadow of the wordmark shifted half a unit at alpha 90, then the
  // white wordmark over it. "ZORVANTA" is 8 × 6 − 1 = 47 units wide; at unit 5 on the 400-pixel
  // splash that is 235 pixels, starting at x = 82.5.
  Canvas c(w, h);
  c.VerticalGradient(kNavy, kTeal);
  double mark = Canvas::TextWidth(unit, "ZORVANTA");
  double top = h * 0.30;
  c.Text((w - mark) / 2 + unit / 2, top + unit / 2, unit, "ZORVANTA", {0, 0, 0, 90});
  c.Text((w - mark) / 2, top, unit, "ZORVANTA", kWhite);
  double sub = unit * 0.5;
  // The subtitle uses half-size units, ten units below the wordmark's top, which clears its 8-unit
  // cell.
  c.Text((w - Canvas::TextWidth(sub, subtitle)) / 2, top + 10 * unit, sub, subtitle, kYellow);
  if (!footer.empty()) {
    double f = unit * 0.3;
    // At unit 6 the footer unit f is 1.8, so on the 401-pixel about picture its top sits at 401 −
    // 25.2 = 375.8.
    c.Text((w - Canvas::TextWidth(f, footer)) / 2, h - 14 * f, f, footer, kLight);
  }
  // A magnifier over a stack of cards, the picture of what the program does.
  double x = w * 0.08, y = h * 0.08, s = unit / 5;
  for (int i = 0; i < 3; ++i) {
    c.RoundRect(x + i * 6 * s, y + i * 6 * s, x + (i * 6 + 30) * s, y + (i * 6 + 22) * s, 3 * s,
                i == 2 ? kWhite : kLight);
  }
  c.Ring(x + 34 * s, y + 26 * s, 10 * s, 3 * s, kYellow);
  c.Line(x + 41 * s, y + 33 * s, x + 48 * s, y + 40 * s, 4 * s, kYellow);
  return c;
}

Canvas Logo() {
  // A fixed 120 × 48 canvas in absolute pixels, not scaled by any unit.
  Canvas c(120, 48);
  c.Text(6, 8, 4.5, "ZV", kBlue);
  c.Ring(84, 22, 14, 4, kOrange);
  c.Line(94, 32, 108, 44, 5, kOrange);
  return c;
}

Canvas CorruptedFile() {
  Canvas c(160, 120, kLight);
  c.Rect(40, 10, 120, 110, kWhite);
  // A jagged red crack running down the white page from its top edge (y = 10) to its bottom edge
  // (y = 110).
  c.Polygon({{78, 10},
             {88, 40},
             {72, 60},
             {90, 85},
             {80, 110},
             {86, 110},
             {97, 85},
             {79, 60},
             {95, 40},
             {84, 10}},
            kRed);
  // TextWidth(4, "!") = 20, so the mark starts at x = 70, centred on the 160-pixel canvas.
  c.Text(80 - Canvas::TextWidth(4, "!") / 2, 44, 4, "!", kRed);
  return c;
}

Canvas PreviewUnavailable() {
  Canvas c(160, 120, kLight);
  c.RoundRect(30, 15, 130, 105, 8, {209, 213, 219, 255});
  // TextWidth(8, "?") = 40, so the mark starts at x = 60.
  c.Text(80 - Canvas::TextWidth(8, "?") / 2, 32, 8, "?", kGrey);
  return c;
}

struct Drawn {
  const char* file;
  Draw draw;
};

constexpr Drawn kGlyphs[] = {
    {"button-options.png", GlyphOptions},     {"button-rescan.png", GlyphRescan},
    {"button-format.png", GlyphFormat},       {"button-wipe.png", GlyphWipe},
    {"button-backup.png", GlyphBackup},       {"button-openfile.png", GlyphOpenFile},
    {"button-closefile.png", GlyphCloseFile}, {"button-about.png", GlyphAbout},
    {"button-exit.png", GlyphExit},           {"button-help.png", GlyphHelp},
    {"button-startscan.png", GlyphStartScan}, {"button-cancelscan.png", GlyphCancelScan},
};

constexpr Drawn kIcons[] = {
    {"icon-file.ico", IconFile},         {"icon-image.ico", IconImage},
    {"icon-video.ico", IconVideo},       {"icon-audio.ico", IconAudio},
    {"icon-document.ico", IconDocument}, {"icon-text.ico", IconText},
    {"icon-archive.ico", IconArchive},   {"icon-mail.ico", IconMail},
    {"icon-allfiles.ico", IconAllFiles}, {"icon-custom.ico", IconCustom},
};

// If opening fails, the stream is already bad and the write does nothing. close() flushes, so
// checking the state afterwards also catches errors that appear only on flush.
bool WriteFile(const std::string& folder, const char* name, const std::string& bytes,
               std::string* error) {
  std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) *error = "cannot write " + folder + "/" + name;
  return static_cast<bool>(out);
}

}  // namespace

std::vector<std::string> BrandingImageNames() {
  std::vector<std::string> names;
  for (const Drawn& d : kGlyphs) names.push_back(d.file);
  for (const Drawn& d : kIcons) names.push_back(d.file);
  for (const char* n : {"splash.png", "about.png", "logo.png", "corrupted.bmp", "nopreview.bmp"}) {
    names.push_back(n);
  }
  return names;
}

// Stops at the first failing file; files already written stay in the folder.
bool WriteBrandingImages(const std::string& folder, std::string* error) {
  for (const Drawn& d : kGlyphs) {
    Canvas c(32, 32, kClear);
    d.draw(c, 1.0);
    if (!WriteFile(folder, d.file, EncodePng(c), error)) return false;
  }
  for (const Drawn& d : kIcons) {
    Canvas small(16, 16, kClear), large(32, 32, kClear);
    // One drawer at s = 0.5 and s = 1.0 yields the 16 and 32 pixel images of the same icon, stored
    // small first.
    d.draw(small, 0.5);
    d.draw(large, 1.0);
    if (!WriteFile(folder, d.file, EncodeIco({&small, &large}), error)) return false;
  }
  // The && chain stops at the first failed write, leaving that file's message in *error. The about
  // canvas is 417 × 401, the size the branding test expects.
  return WriteFile(folder, "splash.png", EncodePng(Banner(400, 240, 5, "FILE RECOVERY", "")),
                   error) &&
         WriteFile(
             folder, "about.png",
             EncodePng(Banner(417, 401, 6, "FILE RECOVERY", "QUENNEL LABS INC. - VERSION 3.5")),
             error) &&
         WriteFile(folder, "logo.png", EncodePng(Logo()), error) &&
         WriteFile(folder, "corrupted.bmp", EncodeBmp24(CorruptedFile(), kButtonFace), error) &&
         WriteFile(folder, "nopreview.bmp", EncodeBmp24(PreviewUnavailable(), kButtonFace), error);
}
