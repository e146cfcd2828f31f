// The image previewer through the shipped library: pictures of every kind
// the real encoders write, the search for a JPEG inside other data, and
// damaged data, which must give false or a bitmap of the identified size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/handles.h"
#include "platform/imaging/test_images.h"
#include "plugin/preview_handler.h"
#include "plugin/thumbnailer.h"
#include "tests/preview/shipped_previewers.h"
#include "tests/support/memory_stream.h"

namespace {

namespace t = img::test;
using Bytes = std::vector<std::uint8_t>;
using zvtest::MemoryStream;

constexpr std::uint32_t kOpaque = 0xFF000000;
// Values of the TIFF Compression tag.
constexpr int kTiffNone = 1;
constexpr int kTiffLzw = 5;
constexpr int kTiffAdobeDeflate = 8;

std::uint32_t Grey(std::uint8_t level) {
  return kOpaque | std::uint32_t{level} << 16 | std::uint32_t{level} << 8 | level;
}

bool Near(std::uint32_t got, std::uint32_t want, int tolerance) {
  for (int shift : {0, 8, 16, 24}) {
    const int a = (got >> shift) & 0xFF, b = (want >> shift) & 0xFF;
    if (std::abs(a - b) > tolerance) return false;
  }
  return true;
}

std::string InfoText(int width, int height, int bitsPerPixel) {
  return "XRES=" + std::to_string(width) + "\nYRES=" + std::to_string(height) +
         "\nBPP=" + std::to_string(bitsPerPixel) + "\n";
}

// What the previewer answers for some bytes.
struct Preview {
  bool bitmapResult = false;
  HBITMAP bitmap = nullptr;
  bool infoResult = false;
  std::string info;

  Preview() = default;
  Preview(const Preview&) = delete;
  Preview& operator=(const Preview&) = delete;
  ~Preview() { plat::DeleteObject(bitmap); }
};

class PicturePreviewer : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(picture, nullptr) << zvtest::LoadShippedPreviewers().error; }

  void Run(const Bytes& bytes, Preview* out) {
    MemoryStream stream(bytes);
    out->bitmapResult = picture->GetBitmap("image/jpeg", &stream, &out->bitmap);
    char buffer[64] = "";
    MemoryStream again(bytes);
    out->infoResult = picture->GetInfo("image/jpeg", &again, buffer);
    out->info = buffer;
  }

  CPreviewHandler* picture = zvtest::LoadShippedPreviewers().picture;
};

struct FixtureCase {
  const char* name;
  std::function<Bytes()> make;
  int width;
  int height;
  int bitsPerPixel;
  std::uint32_t top;     // expected 0xAARRGGBB of the top half
  std::uint32_t bottom;  // and of the bottom half
  int tolerance;         // per channel
};

TEST_F(PicturePreviewer, PicturesOfEveryKindGiveSizeDepthInfoAndColours) {
  const std::uint32_t top = kOpaque | t::kTopColour;
  const std::uint32_t bottom = kOpaque | t::kBottomColour;
  const int w = 40, h = 20;
  const FixtureCase cases[] = {
      {"jpeg baseline", [&] { return t::MakeJpeg(w, h); }, w, h, 24, top, bottom, 8},
      {"jpeg grey", [&] { return t::MakeJpegWith(w, h, {.grey = true}); }, w, h, 8,
       Grey(t::kTopGrey), Grey(t::kBottomGrey), 4},
      {"jpeg progressive", [&] { return t::MakeJpegWith(w, h, {.progressive = true}); }, w, h, 24,
       top, bottom, 8},
      {"png rgba 8-bit", [&] { return t::MakePngOfKind(w, h, t::PngKind::kRgba8); }, w, h, 32, top,
       std::uint32_t{t::kBottomAlpha} << 24 | t::kBottomColour, 0},
      {"png palette", [&] { return t::MakePngOfKind(w, h, t::PngKind::kPalette); }, w, h, 8, top,
       bottom, 0},
      {"png 1-bit grey", [&] { return t::MakePngOfKind(w, h, t::PngKind::kGrey1); }, w, h, 1,
       Grey(0), Grey(0xFF), 0},
      {"png 16-bit rgb", [&] { return t::MakePngOfKind(w, h, t::PngKind::kRgb16); }, w, h, 48, top,
       bottom, 0},
      {"png interlaced", [&] { return t::MakePngOfKind(w, h, t::PngKind::kInterlaced); }, w, h, 24,
       top, bottom, 0},
      {"tiff uncompressed", [&] { return t::MakeTiffCompressed(w, h, 0, kTiffNone); }, w, h,
       24, top, bottom, 0},
      {"tiff lzw", [&] { return t::MakeTiffCompressed(w, h, 0, kTiffLzw); }, w, h, 24, top,
       bottom, 0},
      {"tiff deflate", [&] { return t::MakeTiffCompressed(w, h, 0, kTiffAdobeDeflate); }, w,
       h, 24, top, bottom, 0},
      {"gif", [&] { return t::MakeGif(w, h); }, w, h, 1, top, bottom, 0},
      {"gif interlaced", [&] { return t::MakeGif(w, h, true); }, w, h, 1, top, bottom, 0},
      {"bmp 24-bit", [&] { return t::MakeBmp(w, h, 24); }, w, h, 24, top, bottom, 0},
      {"bmp 8-bit palette", [&] { return t::MakeBmp(w, h, 8); }, w, h, 8, top, bottom, 0},
      // The header says 640 × -480: rows stored top-down.
      {"bmp top-down", [] { return t::MakeBmp(640, 480, 24, 0, true); }, 640, 480, 24, top, bottom,
       0},
  };
  for (const FixtureCase& c : cases) {
    SCOPED_TRACE(c.name);
    Preview preview;
    Run(c.make(), &preview);
    ASSERT_TRUE(preview.bitmapResult);
    ASSERT_NE(preview.bitmap, nullptr);
    const ZvBitmap& bitmap = *preview.bitmap;
    ASSERT_EQ(bitmap.width, c.width);
    ASSERT_EQ(bitmap.height, c.height);
    ASSERT_EQ(bitmap.pixels.size(), std::size_t(c.width) * c.height);
    EXPECT_EQ(bitmap.sourceBitsPerPixel, c.bitsPerPixel);
    EXPECT_TRUE(preview.infoResult);
    EXPECT_EQ(preview.info, InfoText(c.width, c.height, c.bitsPerPixel));
    // Rows away from the edge between the halves, where a lossy coder is
    // exact enough.
    for (int y : {1, c.height / 4, 3 * c.height / 4, c.height - 2}) {
      for (int x : {0, c.width / 2, c.width - 1}) {
        const std::uint32_t got = bitmap.pixels[std::size_t(y) * c.width + x];
        const std::uint32_t want = y < c.height / 2 ? c.top : c.bottom;
        EXPECT_TRUE(Near(got, want, c.tolerance))
            << "at " << x << "," << y << ": " << std::hex << got << " want " << want;
      }
    }
  }
}

// A small JPEG and filler that no decoder reads and that holds no 0xFF.
Bytes SmallJpeg() { return t::MakeJpegWith(8, 8, {.grey = true, .optimize = true, .quality = 50}); }
Bytes Filler(std::size_t size) { return Bytes(size, 'Z'); }

// Data of `total` bytes: filler with the pieces placed at their offsets.
Bytes Placed(std::size_t total, std::vector<std::pair<std::size_t, Bytes>> pieces) {
  Bytes bytes = Filler(total);
  for (const auto& [at, piece] : pieces) {
    std::copy(piece.begin(), piece.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return bytes;
}

TEST_F(PicturePreviewer, DataThatNoDecoderReadsShowsTheFirstJpegInside) {
  const Bytes jpeg = SmallJpeg();
  ASSERT_LE(jpeg.size(), 400u);
  // A JPEG start followed by data that is no JPEG header.
  const Bytes broken = {0xFF, 0xD8, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
  const struct {
    const char* name;
    Bytes bytes;
    bool found;
  } cases[] = {
      {"at 100 of 1000", Placed(1000, {{100, jpeg}}), true},
      {"at 487 of 1000, the last offset searched", Placed(1000, {{487, jpeg}}), true},
      {"at 488 of 1000, not searched", Placed(1000, {{488, jpeg}}), false},
      {"512 bytes are not searched", Placed(512, {{1, jpeg}}), false},
      {"only the first candidate is tried", Placed(1000, {{100, broken}, {200, jpeg}}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Preview preview;
    Run(c.bytes, &preview);
    EXPECT_EQ(preview.bitmapResult, c.found);
    if (c.found) {
      ASSERT_NE(preview.bitmap, nullptr);
      EXPECT_EQ(preview.bitmap->width, 8);
      EXPECT_EQ(preview.bitmap->height, 8);
    }
    // The data as a whole is no picture.
    EXPECT_FALSE(preview.infoResult);
  }
}

TEST_F(PicturePreviewer, DamagedDataGivesFalse) {
  Bytes cutJpeg = t::MakeJpeg(40, 20);
  cutJpeg.resize(100);  // inside its tables
  Bytes badIhdr = t::MakePng(40, 20);
  badIhdr[16] = badIhdr[17] = badIhdr[18] = badIhdr[19] = 0;  // width 0
  Bytes badZlib = t::MakePng(40, 20);
  // The first bytes of the IDAT chunk's zlib stream (after its header).
  for (std::size_t i = 8; i + 8 < badZlib.size(); ++i) {
    if (std::equal(badZlib.begin() + i + 4, badZlib.begin() + i + 8, "IDAT")) {
      for (std::size_t k = 0; k < 6; ++k) badZlib[i + 8 + 2 + k] ^= 0xFF;
      break;
    }
  }
  Bytes hugeBmp = t::MakeBmp(4, 4);
  hugeBmp.resize(54);  // the headers only
  for (std::size_t field : {18u, 22u}) hugeBmp[field] = hugeBmp[field + 1] = 0xFF;
  Bytes hugeGif = t::MakeGif(4, 4);
  hugeGif[6] = hugeGif[7] = hugeGif[8] = hugeGif[9] = 0xFF;
  hugeGif.resize(13);  // the screen descriptor only
  Bytes loopingTiff = t::MakeTiff(40, 20);
  t::LoopTiffChain(loopingTiff);
  const struct {
    const char* name;
    Bytes bytes;
    bool identified;  // GetInfo still reads the header
  } cases[] = {
      {"empty", {}, false},
      {"one byte", {0xFF}, false},
      {"jpeg cut inside its header", cutJpeg, false},
      {"png with a broken IHDR", badIhdr, false},
      {"png with a broken zlib stream", badZlib, true},
      {"bmp header claiming 65535 x 65535", hugeBmp, false},
      {"gif header claiming 65535 x 65535", hugeGif, false},
      {"tiff whose directory chain loops", loopingTiff, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Preview preview;
    Run(c.bytes, &preview);
    EXPECT_FALSE(preview.bitmapResult);
    EXPECT_EQ(preview.bitmap, nullptr);
    EXPECT_EQ(preview.infoResult, c.identified);
  }
}

// Thumbnails: JPEGs come at the DCT scale that still fills the box, the
// embedded JPEG too; other formats whole; an empty box, and the text
// previewer, as GetBitmap.
TEST_F(PicturePreviewer, ThumbnailsDecodeJpegsReducedAndOthersWhole) {
  const Bytes jpeg = t::MakeJpeg(640, 480);
  Bytes inside(100, 0);
  inside.insert(inside.end(), jpeg.begin(), jpeg.end());
  inside.resize(inside.size() + 600, 0);
  const struct {
    const char* name;
    CPreviewHandler* previewer;
    Bytes bytes;
    int boxWidth, boxHeight;
    bool made;
    int width, height;
  } cases[] = {
      {"jpeg 640 x 480 into 64 x 64", picture, jpeg, 64, 64, true, 80, 60},
      {"jpeg 640 x 480 into 320 x 240", picture, jpeg, 320, 240, true, 320, 240},
      {"jpeg 40 x 30 keeps its size", picture, t::MakeJpeg(40, 30), 64, 64, true, 40, 30},
      {"jpeg inside other data", picture, inside, 64, 64, true, 80, 60},
      {"png whole", picture, t::MakePng(640, 480), 64, 64, true, 640, 480},
      {"empty box", picture, jpeg, 0, 64, true, 640, 480},
      {"text previewer", zvtest::LoadShippedPreviewers().text, jpeg, 64, 64, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStream stream(c.bytes);
    Preview preview;
    EXPECT_EQ(zv::MakeThumbnailBitmap(zvtest::LoadShippedPreviewers().engine, c.previewer,
                                      "image/jpeg", &stream, c.boxWidth, c.boxHeight,
                                      &preview.bitmap),
              c.made);
    if (!c.made) continue;
    ASSERT_NE(preview.bitmap, nullptr);
    EXPECT_EQ(preview.bitmap->width, c.width);
    EXPECT_EQ(preview.bitmap->height, c.height);
    // The source's depth stays that of the whole picture.
    EXPECT_EQ(preview.bitmap->sourceBitsPerPixel, 24);
  }
  // A thumbnail leaves the next preview at full size.
  MemoryStream stream(jpeg);
  Preview full;
  ASSERT_TRUE(picture->GetBitmap("image/jpeg", &stream, &full.bitmap));
  EXPECT_EQ(full.bitmap->width, 640);
}

}  // namespace
