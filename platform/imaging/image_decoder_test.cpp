#include "platform/imaging/image_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/imaging/test_images.h"

namespace img {
namespace {

using test::Bytes;

struct FormatCase {
  const char* name;
  std::function<Bytes(int width, int height, int dpi)> make;
  ImageFormat format;
  int sourceBitsPerPixel;
  bool lossy;
  bool hasDpi;
};

const FormatCase kFormats[] = {
    {"jpeg", test::MakeJpeg, ImageFormat::kJpeg, 24, true, true},
    {"png", test::MakePng, ImageFormat::kPng, 24, false, true},
    {"tiff", test::MakeTiff, ImageFormat::kTiff, 24, false, true},
    {"gif", [](int w, int h, int) { return test::MakeGif(w, h); }, ImageFormat::kGif, 1, false,
     false},
    {"gif_interlaced", [](int w, int h, int) { return test::MakeGif(w, h, true); },
     ImageFormat::kGif, 1, false, false},
    {"bmp24", [](int w, int h, int dpi) { return test::MakeBmp(w, h, 24, dpi); }, ImageFormat::kBmp,
     24, false, true},
    {"bmp8", [](int w, int h, int dpi) { return test::MakeBmp(w, h, 8, dpi); }, ImageFormat::kBmp,
     8, false, true},
};

class DecodeFormat : public testing::TestWithParam<FormatCase> {};

// Whatever decodes is identified with the decoded size and depth.
void ExpectSameHeader(const IdentifyResult& identified, const ZvBitmap& bitmap) {
  ASSERT_TRUE(identified.ok()) << identified.status;
  EXPECT_EQ(identified.info.width, bitmap.width);
  EXPECT_EQ(std::abs(identified.info.height), bitmap.height);
  EXPECT_EQ(identified.info.bitsPerPixel, bitmap.sourceBitsPerPixel);
}

bool Near(std::uint32_t argb, std::uint32_t rgb, int tolerance) {
  for (int shift : {0, 8, 16}) {
    const int got = (argb >> shift) & 0xFF, want = (rgb >> shift) & 0xFF;
    if (std::abs(got - want) > tolerance) return false;
  }
  return (argb >> 24) == 0xFF;
}

TEST_P(DecodeFormat, GivesSizeColoursRowOrderDepthAndResolution) {
  const FormatCase& c = GetParam();
  // An odd width exercises row padding; the height splits into two colours.
  const int width = 37, height = 20;
  const Bytes bytes = c.make(width, height, 300);
  DecodeResult result = DecodeImage(bytes);
  ASSERT_TRUE(result.ok()) << c.name << " status " << result.status;
  EXPECT_EQ(result.format, c.format);
  const ZvBitmap& bitmap = *result.bitmap;
  ASSERT_EQ(bitmap.width, width);
  ASSERT_EQ(bitmap.height, height);
  ASSERT_EQ(bitmap.pixels.size(), std::size_t{width} * height);
  EXPECT_EQ(bitmap.sourceBitsPerPixel, c.sourceBitsPerPixel);
  EXPECT_EQ(bitmap.xDpi, c.hasDpi ? 300 : 0);
  EXPECT_EQ(bitmap.yDpi, c.hasDpi ? 300 : 0);
  // The bitmap goes back to this library's heap through its maker's function.
  EXPECT_NE(bitmap.release, nullptr);

  // Identification reads the same header: the same size and depth.
  const IdentifyResult identified = IdentifyImage(bytes);
  ASSERT_TRUE(identified.ok()) << c.name << " status " << identified.status;
  EXPECT_EQ(identified.format, c.format);
  EXPECT_EQ(identified.info.width, width);
  EXPECT_EQ(identified.info.height, height);
  EXPECT_EQ(identified.info.bitsPerPixel, bitmap.sourceBitsPerPixel);
  const int tolerance = c.lossy ? 6 : 0;
  // Rows away from the colour edge, where a lossy coder is exact enough.
  for (int y : {1, height / 4, 3 * height / 4, height - 2}) {
    for (int x : {0, width / 2, width - 1}) {
      EXPECT_TRUE(Near(bitmap.pixels[y * width + x], test::ExpectedColour(y, height), tolerance))
          << c.name << " at " << x << "," << y << ": " << std::hex << bitmap.pixels[y * width + x];
    }
  }
}

// Every cut-off prefix and every single damaged byte must come back as a
// result, never as a crash, a hang or a read outside the bytes (the
// sanitizer build checks the last).
TEST_P(DecodeFormat, DamagedFilesNeverCrash) {
  const FormatCase& c = GetParam();
  const Bytes bytes = c.make(24, 10, 72);
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    // A heap copy of exactly the prefix, so that a read past it is caught.
    Bytes prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    DecodeResult result = DecodeImage(prefix);
    const IdentifyResult identified = IdentifyImage(prefix);
    if (result.ok()) {
      EXPECT_EQ(result.bitmap->pixels.size(), 240u);
      ExpectSameHeader(identified, *result.bitmap);
    }
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    Bytes damaged = bytes;
    damaged[i] ^= 0xA5;
    DecodeResult result = DecodeImage(damaged);
    const IdentifyResult identified = IdentifyImage(damaged);
    if (result.ok()) {
      EXPECT_EQ(std::size_t(result.bitmap->width) * result.bitmap->height,
                result.bitmap->pixels.size());
      ExpectSameHeader(identified, *result.bitmap);
    }
  }
}

TEST_P(DecodeFormat, PictureOverTheLimitsIsRefusedAtTheHeader) {
  const FormatCase& c = GetParam();
  const Bytes bytes = c.make(64, 32, 0);
  DecodeLimits small;
  small.maxPixels = 64 * 32 - 1;
  DecodeResult result = DecodeImage(bytes, small);
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.stage, DecodeStage::kHeader);
  EXPECT_EQ(result.status, kStatusTooLarge);
  EXPECT_EQ(result.bitmap, nullptr);

  DecodeLimits narrow;
  narrow.maxDimension = 63;
  EXPECT_EQ(DecodeImage(bytes, narrow).status, kStatusTooLarge);

  EXPECT_EQ(IdentifyImage(bytes, small).status, kStatusTooLarge);
  EXPECT_EQ(IdentifyImage(bytes, narrow).status, kStatusTooLarge);
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodeFormat, testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// What the previewer's format codes are made of.
TEST(IdentifyImage, ReportsProgressionInterlacingCompressionAndRowOrder) {
  const struct {
    const char* name;
    Bytes bytes;
    ImageFormat format;
    std::int64_t height;
    int bitsPerPixel;
    bool progressive;
    bool interlaced;
    int tiffCompression;
  } cases[] = {
      {"baseline jpeg", test::MakeJpeg(16, 8), ImageFormat::kJpeg, 8, 24, false, false, 0},
      {"progressive jpeg", test::MakeJpegWith(16, 8, {.progressive = true}), ImageFormat::kJpeg, 8,
       24, true, false, 0},
      {"grey jpeg", test::MakeJpegWith(16, 8, {.grey = true}), ImageFormat::kJpeg, 8, 8, false,
       false, 0},
      {"adam7 png", test::MakePngOfKind(16, 8, test::PngKind::kInterlaced), ImageFormat::kPng, 8,
       24, false, true, 0},
      {"16-bit png", test::MakePngOfKind(16, 8, test::PngKind::kRgb16), ImageFormat::kPng, 8, 48,
       false, false, 0},
      {"lzw tiff", test::MakeTiff(16, 8), ImageFormat::kTiff, 8, 24, false, false, 5},
      {"plain tiff", test::MakeTiffCompressed(16, 8, 0, 1), ImageFormat::kTiff, 8, 24, false,
       false, 1},
      {"interlaced gif", test::MakeGif(16, 8, true), ImageFormat::kGif, 8, 1, false, true, 0},
      {"top-down bmp", test::MakeBmp(16, 8, 24, 0, true), ImageFormat::kBmp, -8, 24, false, false,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const IdentifyResult identified = IdentifyImage(c.bytes);
    ASSERT_TRUE(identified.ok()) << identified.status;
    EXPECT_EQ(identified.format, c.format);
    EXPECT_EQ(identified.info.width, 16);
    EXPECT_EQ(identified.info.height, c.height);
    EXPECT_EQ(identified.info.bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(identified.info.progressive, c.progressive);
    EXPECT_EQ(identified.info.interlaced, c.interlaced);
    EXPECT_EQ(identified.info.tiffCompression, c.tiffCompression);
  }
  EXPECT_EQ(IdentifyImage(Bytes{'h', 'i'}).status, kStatusUnrecognised);
}

TEST(DecodeImage, UnknownBytesAreNotRecognised) {
  for (const Bytes& bytes :
       {Bytes{}, Bytes{'B'}, Bytes{0xFF, 0xD8}, Bytes{'h', 'e', 'l', 'l', 'o'}, Bytes(100, 0)}) {
    DecodeResult result = DecodeImage(bytes);
    EXPECT_EQ(result.format, ImageFormat::kUnknown);
    EXPECT_EQ(result.stage, DecodeStage::kRecognise);
    EXPECT_EQ(result.status, kStatusUnrecognised);
  }
}

// Headers that claim a huge picture in a few bytes must be refused before
// anything of that size is allocated.
TEST(DecodeImage, HugeClaimedDimensionsAreRefusedWithoutAllocating) {
  Bytes bmp = test::MakeBmp(4, 4);
  // Width and height fields of the info header.
  for (std::size_t field : {18u, 22u}) {
    bmp[field] = 0xFF, bmp[field + 1] = 0xFF, bmp[field + 2] = 0xFF, bmp[field + 3] = 0x3F;
  }
  EXPECT_EQ(DecodeImage(bmp).status, kStatusTooLarge);

  Bytes gif = test::MakeGif(4, 4);
  gif[6] = gif[7] = gif[8] = gif[9] = 0xFF;  // logical screen 65535 × 65535
  EXPECT_EQ(DecodeImage(gif).status, kStatusTooLarge);

  // A picture far larger than its screen, whose compressed lines could cost
  // minutes of decoding for a few bytes of file.
  gif = test::MakeGif(4, 4);
  const Bytes descriptor = {0x2C, 0, 0, 0, 0, 4, 0, 4, 0};
  auto at = std::search(gif.begin(), gif.end(), descriptor.begin(), descriptor.end());
  ASSERT_NE(at, gif.end());
  at[5] = at[6] = at[7] = at[8] = 0xFF;  // picture 65535 × 65535
  EXPECT_EQ(DecodeImage(gif).status, kStatusTooLarge);

  Bytes png = test::MakePng(4, 4);
  // Width in IHDR; the CRC no longer matches, which is refused as well.
  png[16] = 0x00, png[17] = 0x7F;
  EXPECT_FALSE(DecodeImage(png).ok());
}

// A chain of directories that comes back on itself is no file that a writer
// made; neither the decode nor the identification takes it.
TEST(DecodeImage, TiffWhoseDirectoryChainLoopsIsRefused) {
  Bytes tiff = test::MakeTiff(8, 4);
  ASSERT_TRUE(DecodeImage(tiff).ok());
  test::LoopTiffChain(tiff);
  const DecodeResult result = DecodeImage(tiff);
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.stage, DecodeStage::kHeader);
  EXPECT_FALSE(IdentifyImage(tiff).ok());
}

TEST(DecodeImage, RunLengthBitmap) {
  // 4 × 2 pixels, 8 bits, RLE8: bottom row 4 × index 1, top row 1 × 0 then
  // a literal run of 0, 0, 1 (padded to an even length), then the end.
  Bytes bmp = test::MakeBmp(4, 2, 8);
  const std::size_t pixels = 14 + 40 + 8;
  bmp.resize(pixels);
  bmp[30] = 1;  // compression RLE8
  const Bytes rle = {4, 1, 0, 0, 1, 0, 0, 3, 0, 0, 1, 0, 0, 1};
  bmp.insert(bmp.end(), rle.begin(), rle.end());
  DecodeResult result = DecodeImage(bmp);
  ASSERT_TRUE(result.ok()) << result.status;
  const auto& p = result.bitmap->pixels;
  const std::uint32_t top = 0xFF000000 | test::kTopColour;
  const std::uint32_t bottom = 0xFF000000 | test::kBottomColour;
  EXPECT_EQ(p, (std::vector<std::uint32_t>{top, top, top, bottom, bottom, bottom, bottom, bottom}));
}

// A 1 × 1 bitmap of 32 bits per pixel with bit fields: the red, green and
// blue masks follow the 40-byte info header.
Bytes BitFieldsBmp(std::uint32_t red, std::uint32_t green, std::uint32_t blue,
                   std::uint32_t pixel) {
  Bytes out{'B', 'M'};
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto put16 = [&](std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  put32(14 + 40 + 12 + 4);
  put32(0);
  put32(14 + 40 + 12);  // pixel data offset
  put32(40);
  put32(1);  // width
  put32(1);  // height
  put16(1);
  put16(32);
  put32(3);  // bit fields
  put32(4);
  for (int i = 0; i < 4; ++i) put32(0);
  for (std::uint32_t mask : {red, green, blue, pixel}) put32(mask);
  return out;
}

TEST(DecodeImage, BitFieldChannelsStayInsideTheirByte) {
  const struct {
    const char* name;
    std::uint32_t red, green, blue, pixel, expected;
  } cases[] = {
      {"bytes", 0xFF0000, 0xFF00, 0xFF, 0x123456, 0xFF123456},
      {"five-six-five", 0xF800, 0x07E0, 0x001F, 0xFFFF, 0xFFFFFFFF},
      // A red mask with a gap (bits 16 and 18) scales over bits 16..18: both
      // set is 5 of 7, and nothing reaches the alpha byte.
      {"gapped", 0x050000, 0xFF00, 0xFF, 0x05FFFF, 0xFFB6FFFF},
  };
  for (const auto& c : cases) {
    DecodeResult result = DecodeImage(BitFieldsBmp(c.red, c.green, c.blue, c.pixel));
    ASSERT_TRUE(result.ok()) << c.name << " status " << result.status;
    EXPECT_EQ(result.bitmap->pixels[0], c.expected) << c.name << std::hex << " got "
                                                    << result.bitmap->pixels[0];
  }
}

TEST(DecodeImage, CmykJpegWithInvertedInks) {
  // Stored 255 means no ink: cyan 0, magenta 255, yellow 0, black 0 is magenta.
  DecodeResult result = DecodeImage(test::MakeCmykJpeg(16, 8, 255, 0, 255, 255));
  ASSERT_TRUE(result.ok()) << result.status;
  EXPECT_EQ(result.bitmap->sourceBitsPerPixel, 32);
  EXPECT_TRUE(Near(result.bitmap->pixels[8 * 4 + 5], 0xFF00FF, 6))
      << std::hex << result.bitmap->pixels[37];
}

// The fitting of pictures into a 64 x 64 thumbnail, and the DCT scale that a
// thumbnail's decode may use for each: the reduced picture keeps at least
// the fitted size and fits to the very same box.
struct ReducedCase {
  PixelSize picture;
  PixelSize fitted;
  int scale;
};

const ReducedCase kReducedCases[] = {
    {{40, 30}, {40, 30}, 1},      {{640, 480}, {64, 48}, 8},    {{480, 640}, {48, 64}, 8},
    {{64, 32}, {64, 32}, 1},      {{100, 100}, {64, 64}, 1},    {{128, 128}, {64, 64}, 2},
    {{4000, 3000}, {64, 48}, 8},  {{3000, 4000}, {48, 64}, 8},  {{600, 100}, {64, 10}, 4},
    {{4032, 3024}, {64, 48}, 8},  {{63, 63}, {63, 63}, 1},      {{300, 7}, {64, 1}, 4},
};

TEST(DecodeImageForBox, FitsAndReducesJpegsNoFurtherThanTheirThumbnail) {
  const PixelSize box{64, 64};
  for (const ReducedCase& c : kReducedCases) {
    SCOPED_TRACE(testing::Message() << c.picture.width << " x " << c.picture.height);
    EXPECT_EQ(FitIntoBox(c.picture, box), c.fitted);
    EXPECT_EQ(ReducedJpegScale(c.picture, box), c.scale);
    const Bytes jpeg =
        test::MakeJpeg(static_cast<int>(c.picture.width), static_cast<int>(c.picture.height));
    DecodeResult result = DecodeImageForBox(jpeg, box);
    ASSERT_TRUE(result.ok()) << result.status;
    // The info is the whole picture's; the bitmap is libjpeg's rounded-up reduction.
    EXPECT_EQ(result.info.width, c.picture.width);
    EXPECT_EQ(result.info.height, c.picture.height);
    const ZvBitmap& bitmap = *result.bitmap;
    EXPECT_EQ(bitmap.width, (c.picture.width + c.scale - 1) / c.scale);
    EXPECT_EQ(bitmap.height, (c.picture.height + c.scale - 1) / c.scale);
    EXPECT_EQ(bitmap.pixels.size(), std::size_t(bitmap.width) * std::size_t(bitmap.height));
    EXPECT_EQ(FitIntoBox({bitmap.width, bitmap.height}, box), c.fitted);
    // Top and bottom halves keep their colours at the reduced size.
    const int x = bitmap.width / 2;
    for (int y : {0, bitmap.height - 1}) {
      if (bitmap.height < 8) break;
      EXPECT_TRUE(Near(bitmap.pixels[std::size_t(y) * bitmap.width + x],
                       test::ExpectedColour(y, bitmap.height), 8))
          << "row " << y << std::hex << " " << bitmap.pixels[std::size_t(y) * bitmap.width + x];
    }
  }
}

TEST(DecodeImageForBox, OtherFormatsAndEmptyBoxesDecodeWhole) {
  for (const Bytes& bytes : {test::MakePng(640, 480), test::MakeGif(640, 480)}) {
    DecodeResult result = DecodeImageForBox(bytes, {64, 64});
    ASSERT_TRUE(result.ok()) << result.status;
    EXPECT_EQ(result.bitmap->width, 640);
  }
  DecodeResult whole = DecodeImageForBox(test::MakeJpeg(640, 480), {0, 64});
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole.bitmap->width, 640);
}

TEST(DecodeImageForBox, LimitsAreThoseOfTheWholePicture) {
  DecodeLimits limits;
  limits.maxPixels = 640 * 479;
  const DecodeResult result = DecodeImageForBox(test::MakeJpeg(640, 480), {64, 64}, limits);
  EXPECT_EQ(result.stage, DecodeStage::kHeader);
  EXPECT_EQ(result.status, kStatusTooLarge);
  EXPECT_EQ(result.bitmap, nullptr);
}

// Real files from the shared corpus, where present.
TEST(DecodeImage, CorpusFiles) {
  const std::filesystem::path corpus = std::filesystem::path(ZV_SOURCE_DIR) / "../shared/corpus";
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no shared corpus at " << corpus;
  int decoded = 0;
  for (const char* name :
       {"iped/test_lenaTiff.tiff", "iped/test_horseGif.gif", "exiftool/GIF.gif", "exiftool/XMP.jpg",
        "exiftool/Minolta.jpg", "exiftool/BMP.bmp", "exiftool/PNG.png", "exiftool/ExifTool.tif"}) {
    std::ifstream in(corpus / name, std::ios::binary);
    if (!in) continue;
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DecodeResult result = DecodeImage(bytes);
    EXPECT_TRUE(result.ok()) << name << " status " << result.status;
    if (result.ok()) {
      EXPECT_GT(result.bitmap->width, 0);
      ++decoded;
    }
  }
  if (decoded == 0) GTEST_SKIP() << "none of the corpus pictures is present";
}

}  // namespace
}  // namespace img
