/*
 * Builds small test image files in memory with the libjpeg, libpng, libtiff and giflib writers,
 * plus a hand-written Windows bitmap. Most of them colour every row with ExpectedColour, so that
 * tests can check decoded pixels against the same function. Each writer's output is collected
 * through a callback into a byte vector rather than a file. LoopTiffChain edits a finished TIFF so
 * that its directory chain points back to itself.
 */
#include "platform/imaging/test_images.h"

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>

// jpeglib.h needs size_t and FILE declared before it.
// clang-format off
#include <jpeglib.h>
// clang-format on

namespace img::test {
namespace {

// Channel bytes of a 0xRRGGBB colour; the cast to uint8_t drops the higher bits.
std::uint8_t Red(std::uint32_t c) { return static_cast<std::uint8_t>(c >> 16); }
std::uint8_t Green(std::uint32_t c) { return static_cast<std::uint8_t>(c >> 8); }
std::uint8_t Blue(std::uint32_t c) { return static_cast<std::uint8_t>(c); }

// One row of 8-bit R, G, B samples.
std::vector<std::uint8_t> RgbRow(int y, int width, int height) {
  // Every pixel of a row gets the same colour; only the row index decides it.
  const std::uint32_t c = ExpectedColour(y, height);
  std::vector<std::uint8_t> row;
  for (int x = 0; x < width; ++x) {
    row.insert(row.end(), {Red(c), Green(c), Blue(c)});
  }
  return row;
}

// Little-endian, low byte first, as BMP header fields are stored; PutU32 writes the low half, then
// the high half.
void PutU16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutU32(Bytes& out, std::uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}

// A growable in-memory file for libtiff's writer.
struct MemoryFile {
  Bytes bytes;
  // May lie past the end of bytes after a seek; a later write then fills the gap with zeros.
  std::uint64_t position = 0;
};
tmsize_t MemRead(thandle_t h, void* out, tmsize_t n) {
  auto* f = static_cast<MemoryFile*>(h);
  // Reading at or past the end gives 0 bytes, which libtiff takes as the end of the file;
  // otherwise at most the bytes left are copied.
  if (f->position >= f->bytes.size()) return 0;
  const auto taken = std::min<std::uint64_t>(n, f->bytes.size() - f->position);
  std::memcpy(out, f->bytes.data() + f->position, taken);
  f->position += taken;
  return static_cast<tmsize_t>(taken);
}
tmsize_t MemWrite(thandle_t h, void* in, tmsize_t n) {
  auto* f = static_cast<MemoryFile*>(h);
  // Writing past the end grows the vector first, and resize zero-fills any gap that a seek left.
  if (f->bytes.size() < f->position + n) f->bytes.resize(f->position + n);
  std::memcpy(f->bytes.data() + f->position, in, n);
  f->position += n;
  return n;
}
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  if (whence == SEEK_CUR) off += f->position;
  if (whence == SEEK_END) off += f->bytes.size();
  f->position = off;
  return off;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
// Returning 0 tells libtiff that the file cannot be mapped, so it goes through MemRead instead.
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

// giflib passes back the Bytes given to EGifOpen in UserData; every byte is appended and all n are
// reported as written.
int WriteGifBytes(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

void WritePngBytes(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
void FlushPng(png_structp) {}

}  // namespace

namespace {

// A JPEG of the given channels; row(y) gives the samples of row y.
Bytes CompressJpeg(int width, int height, int components, J_COLOR_SPACE space,
                   const JpegOptions& options,
                   const std::function<std::vector<std::uint8_t>(int y)>& row) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  // jpeg_mem_dest allocates the output buffer and stores its address and its final size here once
  // compression finishes; the buffer is freed with std::free after its bytes are copied.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = components;
  cinfo.in_color_space = space;
  // The colour space and the component count must be set before jpeg_set_defaults, which derives
  // the component layout from them; quality and progression come after it, because the defaults
  // would reset them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, options.quality, TRUE);
  if (options.progressive) jpeg_simple_progression(&cinfo);
  cinfo.optimize_coding = options.optimize ? TRUE : FALSE;
  if (options.dpi != 0) {
    // Density unit 1 means dots per inch; with a dpi of 0, the library's default density stays in
    // place.
    cinfo.density_unit = 1;
    cinfo.X_density = cinfo.Y_density = static_cast<UINT16>(options.dpi);
  }
  jpeg_start_compress(&cinfo, TRUE);
  for (int y = 0; y < height; ++y) {
    std::vector<std::uint8_t> samples = row(y);
    JSAMPROW rows[1] = {samples.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

}  // namespace

Bytes EncodeRgbJpeg(int width, int height, const std::vector<std::uint8_t>& rgb,
                    const JpegOptions& options) {
  const std::size_t stride = static_cast<std::size_t>(width) * 3;
  // Refuses non-positive sizes and buffers shorter than height rows of width × 3 bytes; for
  // example, 4 × 2 needs at least 24 bytes.
  if (width <= 0 || height <= 0 || rgb.size() < stride * static_cast<std::size_t>(height)) {
    throw std::invalid_argument("RGB samples");
  }
  return CompressJpeg(width, height, 3, JCS_RGB, options, [&](int y) {
    const auto begin = rgb.begin() + static_cast<std::ptrdiff_t>(stride * y);
    return std::vector<std::uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(stride));
  });
}

Bytes MakeJpeg(int width, int height, int dpi) {
  JpegOptions options;
  options.dpi = dpi;
  return MakeJpegWith(width, height, options);
}

Bytes MakeJpegWith(int width, int height, const JpegOptions& options) {
  // Greyscale rows carry one sample per pixel, the row's ExpectedGrey.
  if (options.grey) {
    return CompressJpeg(width, height, 1, JCS_GRAYSCALE, options, [&](int y) {
      return std::vector<std::uint8_t>(static_cast<std::size_t>(width), ExpectedGrey(y, height));
    });
  }
  return CompressJpeg(width, height, 3, JCS_RGB, options,
                      [&](int y) { return RgbRow(y, width, height); });
}

Bytes MakeCmykJpeg(int width, int height, std::uint8_t c, std::uint8_t m, std::uint8_t y,
                   std::uint8_t k) {
  // Every row and pixel gets the same four samples; the row index is ignored.
  return CompressJpeg(width, height, 4, JCS_CMYK, JpegOptions{}, [&](int) {
    std::vector<std::uint8_t> row;
    for (int x = 0; x < width; ++x) row.insert(row.end(), {c, m, y, k});
    return row;
  });
}

namespace {

// One row of a PNG of the given kind, as png_write_row takes it.
std::vector<std::uint8_t> PngRow(PngKind kind, int y, int width, int height) {
  const std::uint32_t c = ExpectedColour(y, height);
  // The colour decides the half: top rows get opaque alpha and palette index 0, the others get
  // kBottomAlpha and index 1.
  const bool top = c == kTopColour;
  std::vector<std::uint8_t> row;
  switch (kind) {
    case PngKind::kRgb8:
    case PngKind::kInterlaced:
      return RgbRow(y, width, height);
    case PngKind::kRgba8:
      for (int x = 0; x < width; ++x) {
        row.insert(row.end(), {Red(c), Green(c), Blue(c), top ? std::uint8_t{0xFF} : kBottomAlpha});
      }
      return row;
    case PngKind::kPalette:
      return std::vector<std::uint8_t>(static_cast<std::size_t>(width), top ? 0 : 1);
    // One-bit rows round up to whole bytes: a width of 37 takes (37 + 7) / 8 = 5 bytes, with every
    // bit set alike.
    case PngKind::kGrey1:
      // Eight pixels a byte, the first in the high bit.
      return std::vector<std::uint8_t>(static_cast<std::size_t>(width + 7) / 8, top ? 0x00 : 0xFF);
    case PngKind::kRgb16:
      for (int x = 0; x < width; ++x) {
        // Each 8-bit value fills both bytes of its 16-bit sample, e.g. 0x12 becomes 0x1212, so the
        // high byte equals the 8-bit value.
        for (std::uint8_t v : {Red(c), Green(c), Blue(c)}) row.insert(row.end(), {v, v});
      }
      return row;
  }
  // Reached only for a kind value outside the enumerators.
  return row;
}

}  // namespace

Bytes MakePng(int width, int height, int dpi) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, WritePngBytes, FlushPng);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (dpi != 0) {
    // PNG stores pixels per metre: 300 dpi gives 300 / 0.0254 + 0.5 = 11811.52, truncated to
    // 11811.
    const auto perMetre = static_cast<png_uint_32>(dpi / 0.0254 + 0.5);
    png_set_pHYs(png, info, perMetre, perMetre, PNG_RESOLUTION_METER);
  }
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    std::vector<std::uint8_t> row = RgbRow(y, width, height);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes MakePngOfKind(int width, int height, PngKind kind) {
  struct Layout {
    int colorType;
    int bitDepth;
  };
  // The default layout serves both kRgb8 and kInterlaced, which differ only in the interlace
  // method.
  Layout layout{PNG_COLOR_TYPE_RGB, 8};
  if (kind == PngKind::kRgba8) layout = {PNG_COLOR_TYPE_RGB_ALPHA, 8};
  if (kind == PngKind::kPalette) layout = {PNG_COLOR_TYPE_PALETTE, 8};
  if (kind == PngKind::kGrey1) layout = {PNG_COLOR_TYPE_GRAY, 1};
  if (kind == PngKind::kRgb16) layout = {PNG_COLOR_TYPE_RGB, 16};
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, WritePngBytes, FlushPng);
  png_set_IHDR(png, info, width, height, layout.bitDepth, layout.colorType,
               kind == PngKind::kInterlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[2] = {{Red(kTopColour), Green(kTopColour), Blue(kTopColour)},
                          {Red(kBottomColour), Green(kBottomColour), Blue(kBottomColour)}};
  // The palette must be in the info before png_write_info, which writes it ahead of the image
  // data.
  if (kind == PngKind::kPalette) png_set_PLTE(png, info, palette, 2);
  png_write_info(png, info);
  // 16-bit samples are big-endian in the file, as written here.
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < height; ++y) {
      std::vector<std::uint8_t> row = PngRow(kind, y, width, height);
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes MakeTiff(int width, int height, int dpi) {
  // LZW is TIFF compression value 5, which the identification test expects for this maker.
  return MakeTiffCompressed(width, height, dpi, COMPRESSION_LZW);
}

Bytes MakeTiffCompressed(int width, int height, int dpi, int compression) {
  MemoryFile file;
  TIFF* tiff = TIFFClientOpen("test", "w", &file, MemRead, MemWrite, MemSeek, MemClose, MemSize,
                              MemMap, MemUnmap);
  if (tiff == nullptr) throw std::runtime_error("TIFF writer");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
  // Four rows per strip, so a 20-row picture is stored in five strips.
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4);
  if (dpi != 0) {
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(dpi));
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(dpi));
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
  for (int y = 0; y < height; ++y) {
    std::vector<std::uint8_t> row = RgbRow(y, width, height);
    TIFFWriteScanline(tiff, row.data(), y, 0);
  }
  // Closing writes the directory; only then are the bytes complete.
  TIFFClose(tiff);
  return file.bytes;
}

// Reads the offset of the first directory from bytes 4 to 7, skips its two-byte entry count and
// its 12-byte entries, and writes that same offset into the following next-directory field, so the
// chain leads back to itself. Fields are read as little-endian, and at() throws on any offset
// outside the bytes.
void LoopTiffChain(Bytes& tiff) {
  auto u32 = [&](std::size_t at) {
    return std::uint32_t{tiff.at(at)} | std::uint32_t{tiff.at(at + 1)} << 8 |
           std::uint32_t{tiff.at(at + 2)} << 16 | std::uint32_t{tiff.at(at + 3)} << 24;
  };
  const std::uint32_t directory = u32(4);
  const std::size_t entries = tiff.at(directory) | tiff.at(directory + 1) << 8;
  const std::size_t next = directory + 2 + 12 * entries;
  for (int i = 0; i < 4; ++i) tiff.at(next + i) = static_cast<std::uint8_t>(directory >> (8 * i));
}

Bytes MakeGif(int width, int height, bool interlaced) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, WriteGifBytes, &error);
  if (gif == nullptr) throw std::runtime_error("GIF writer");
  GifColorType colours[2] = {{Red(kTopColour), Green(kTopColour), Blue(kTopColour)},
                             {Red(kBottomColour), Green(kBottomColour), Blue(kBottomColour)}};
  ColorMapObject* map = GifMakeMapObject(2, colours);
  EGifSetGifVersion(gif, true);
  // Colour resolution 1 and background index 0, with the two-colour global map; the picture covers
  // the whole screen and has no local map.
  EGifPutScreenDesc(gif, width, height, 1, 0, map);
  EGifPutImageDesc(gif, 0, 0, width, height, interlaced, nullptr);
  std::vector<int> rows;
  if (interlaced) {
    // Rows are written in the order the file stores them: every eighth row from 0, every eighth
    // from 4, every fourth from 2, then every second from 1; a height of 8 gives 0, 4, 2, 6, 1, 3,
    // 5, 7.
    for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
      for (int y = start; y < height; y += step) rows.push_back(y);
    }
  } else {
    for (int y = 0; y < height; ++y) rows.push_back(y);
  }
  std::vector<GifPixelType> line(width);
  for (int y : rows) {
    // Index 0 is the top colour and 1 the bottom, as in the map above.
    std::fill(line.begin(), line.end(), ExpectedColour(y, height) == kTopColour ? 0 : 1);
    EGifPutLine(gif, line.data(), width);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

Bytes MakeBmp(int width, int height, int bitsPerPixel, int dpi, bool topDown) {
  // Rows are padded to a multiple of 4 bytes: a width of 37 at 24 bits gives (888 + 31) / 32 × 4 =
  // 112 bytes for 111 bytes of pixels, and at 8 bits gives 40 bytes for 37.
  const std::uint32_t stride = (static_cast<std::uint32_t>(width) * bitsPerPixel + 31) / 32 * 4;
  // Only 8-bit bitmaps carry a palette, with two entries of 4 bytes each.
  const std::uint32_t paletteBytes = bitsPerPixel == 8 ? 2 * 4 : 0;
  const std::uint32_t offset = 14 + 40 + paletteBytes;
  Bytes out{'B', 'M'};
  PutU32(out, offset + stride * height);
  PutU32(out, 0);
  PutU32(out, offset);
  PutU32(out, 40);
  PutU32(out, width);
  // A negative height marks top-down rows; the cast keeps its two's-complement bits.
  PutU32(out, topDown ? static_cast<std::uint32_t>(-height) : height);
  PutU16(out, 1);
  PutU16(out, bitsPerPixel);
  PutU32(out, 0);  // uncompressed
  PutU32(out, stride * height);
  // Pixels per metre, rounded as in MakePng: 11811 for 300 dpi, and 0 for a dpi of 0.
  const auto perMetre = static_cast<std::uint32_t>(dpi / 0.0254 + 0.5);
  PutU32(out, perMetre);
  PutU32(out, perMetre);
  PutU32(out, bitsPerPixel == 8 ? 2 : 0);
  PutU32(out, 0);
  if (bitsPerPixel == 8) {
    for (std::uint32_t c : {kTopColour, kBottomColour}) {
      // Palette entries are stored as blue, green, red and a zero byte.
      out.insert(out.end(), {Blue(c), Green(c), Red(c), 0});
    }
  }
  for (int stored = 0; stored < height; ++stored) {
    // Unless the rows are top-down, the file stores the last row first.
    const int y = topDown ? stored : height - 1 - stored;
    const std::uint32_t c = ExpectedColour(y, height);
    std::size_t start = out.size();
    for (int x = 0; x < width; ++x) {
      if (bitsPerPixel == 8) {
        out.push_back(c == kTopColour ? 0 : 1);
      } else {
        out.insert(out.end(), {Blue(c), Green(c), Red(c)});
      }
    }
    out.resize(start + stride, 0);
  }
  return out;
}

}  // namespace img::test
