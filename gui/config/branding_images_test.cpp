/*
 * Tests the branding picture loaders against an in-memory branding tree. Each test gets a fresh
 * tree with a Graphics group, stores generated picture bytes there as blobs, and checks the
 * decoded size, a pixel colour and the exact debug lines the decoder writes. Further tests cover
 * values that give nothing and confirm that every load decodes anew. They also check icons from
 * icon files. When ZV_BIN_DIR names the built program folder, they cover the application-name
 * parameters and every picture of the shipped branding file.
 */
#include "gui/config/branding_images.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>

#include "gui/config/image_blob.h"
#include "gui/config/language.h"
#include "gui/config/language_texts.h"
#include "gui/config/qt_test_app.h"
#include "gui/config/util.h"
#include "platform/imaging/test_images.h"
#include "tests/support/log_capture.h"

namespace {

using img::test::Bytes;

// A branding tree with pictures under "Graphics", rebuilt for each test.
class BrandingImages : public testing::Test {
 protected:
  // OEMConfig is shared by all tests, so it is emptied here and again in TearDown. graphics_
  // points into it and stays valid only until the next Clear.
  void SetUp() override {
    EnsureTestApplication();
    Util::Initialize();
    OEMConfig->Clear();
    graphics_ = OEMConfig->CreateGroup("Graphics");
  }
  void TearDown() override {
    OEMConfig->Clear();
    Util::Finalize();
  }
  // Stores the bytes as a blob named name under Graphics; the size is narrowed to 32 bits, which
  // the small generated pictures fit.
  void Put(const char* name, const Bytes& bytes) {
    graphics_->CreateValue(name)->SetBlob(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  }

  COEMConfigGroup* graphics_ = nullptr;
};

// One decoding input: a label for SCOPED_TRACE, the bytes, and the debug lines expected in order
// while decoding them (none for BMP).
struct BlobCase {
  const char* name;
  Bytes bytes;
  std::vector<std::string> messages;
};

TEST_F(BrandingImages, DecodesEveryFormatWithItsMessages) {
  const BlobCase cases[] = {
      {"jpeg", img::test::MakeJpeg(40, 20), {"JPEG biCompression OK: JPEG"}},
      {"png", img::test::MakePng(40, 20), {"PNG biCompression OK: PNG "}},
      {"tiff", img::test::MakeTiff(40, 20), {"MISC biCompression OK: TIFu"}},
      {"gif", img::test::MakeGif(40, 20), {"MISC biCompression OK: GIFu"}},
      {"bmp", img::test::MakeBmp(40, 20), {}},
  };
  for (const BlobCase& c : cases) {
    SCOPED_TRACE(c.name);
    Put(c.name, c.bytes);
    // The capture starts after Put, so only lines written by the load itself are compared.
    zvtest::DebugOutputCapture capture;
    const QImage image = LoadOEMBitmap((std::string("Graphics/") + c.name).c_str());
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(40, 20));
    // Pixel (0, 19) lies in the bottom row of the 40 × 20 picture and is compared with the
    // generator's bottom colour, channel by channel.
    const QColor got(image.pixel(0, 19));
    const QColor want{QRgb(img::test::kBottomColour)};
    // JPEG may shift each channel by up to 8; the lossless formats must match exactly.
    const int tolerance = std::string(c.name) == "jpeg" ? 8 : 0;  // lossy
    EXPECT_LE(std::abs(got.red() - want.red()), tolerance);
    EXPECT_LE(std::abs(got.green() - want.green()), tolerance);
    EXPECT_LE(std::abs(got.blue() - want.blue()), tolerance);
    EXPECT_EQ(capture.lines, c.messages);
  }
}

TEST_F(BrandingImages, BrokenPicturesAreRefusedWithTheirMessages) {
  Bytes truncatedPng = img::test::MakePng(40, 20);
  // Cutting the last 30 bytes leaves the start of the PNG intact, so the format is still
  // recognised and only decoding fails, as the two expected lines show.
  truncatedPng.erase(truncatedPng.end() - 30, truncatedPng.end());
  Bytes badJpeg = img::test::MakeJpeg(16, 16);
  // Point the scan's first component at a Huffman table that is not there.
  for (std::size_t i = 0; i + 6 < badJpeg.size(); ++i) {
    if (badJpeg[i] == 0xFF && badJpeg[i + 1] == 0xDA) {
      badJpeg[i + 6] = 0x33;
      break;
    }
  }
  Bytes hugeGif = img::test::MakeGif(4, 4);
  // Overwrites four header bytes with 0xFF. The format is still recognised, and the expected lines
  // show the decoder refusing it at initialisation.
  hugeGif[6] = hugeGif[7] = hugeGif[8] = hugeGif[9] = 0xFF;
  // Every case must give a null bitmap. Formats that are recognised and then fail log two lines,
  // bytes no decoder recognises log one, and the broken bitmap header logs none.
  const BlobCase cases[] = {
      {"truncated png",
       truncatedPng,
       {"PNG biCompression OK: PNG ", "PNG decoder EXEC failed: Status 5"}},
      {"bad jpeg", badJpeg, {"JPEG biCompression OK: JPEG", "JPG decoder EXEC failed: Status 5"}},
      {"huge gif", hugeGif, {"MISC biCompression OK: GIFu", "MISC decoder INIT failed: Status 3"}},
      {"no picture", Bytes{'h', 'e', 'l', 'l', 'o'}, {"JPEG decoder query failed: Status 1"}},
      {"broken bitmap", Bytes{'B', 'M', 0, 0}, {}},
  };
  for (const BlobCase& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::DebugOutputCapture capture;
    // DecodeImageBlob is called directly, so the null bitmap itself is checked rather than only a
    // null QImage.
    HBITMAP bitmap = DecodeImageBlob(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()));
    EXPECT_EQ(bitmap, nullptr);
    // Called even on the expected null, so a bitmap wrongly returned by a failing case is still
    // released.
    plat::DeleteObject(bitmap);
    EXPECT_EQ(capture.lines, c.messages);
  }
}

TEST_F(BrandingImages, MissingOrNonPictureValuesGiveNothingSilently) {
  // A string value, an empty blob, a missing name and a group path all fail the blob check before
  // any decoder runs, which is why no debug line is expected.
  graphics_->CreateValue("Text")->SetString("not a picture");
  graphics_->CreateValue("Empty")->SetBlob(nullptr, 0);
  zvtest::DebugOutputCapture capture;
  for (const char* path : {"Graphics/Missing", "Graphics/Text", "Graphics/Empty", "Graphics"}) {
    EXPECT_TRUE(LoadOEMBitmap(path).isNull()) << path;
  }
  QToolButton button;
  const QIcon before = QIcon(QPixmap(8, 8));
  button.setIcon(before);
  LoadOEMGlyph(&button, "Graphics/Missing");
  // An equal cacheKey shows that the button still holds the very icon set before the call.
  EXPECT_EQ(button.icon().cacheKey(), before.cacheKey());
  QLabel label;
  LoadOEMPicture(&label, "Graphics/Missing");
  EXPECT_TRUE(label.pixmap().isNull());
  EXPECT_TRUE(capture.lines.empty());
}

TEST_F(BrandingImages, EveryLoadDecodesAfresh) {
  Put("Splash", img::test::MakePng(8, 8));
  QImage first = LoadOEMBitmap("Graphics/Splash");
  const QImage second = LoadOEMBitmap("Graphics/Splash");
  // Blackening the first image must leave the second unchanged, which shows that each load
  // produced its own pixel data; the mask drops the alpha byte before comparing.
  first.fill(Qt::black);
  EXPECT_EQ(second.pixel(0, 0) & 0xFFFFFF, img::test::kTopColour);

  QToolButton button;
  LoadOEMGlyph(&button, "Graphics/Splash");
  EXPECT_FALSE(button.icon().isNull());
  QLabel label;
  LoadOEMPicture(&label, "Graphics/Splash");
  EXPECT_EQ(label.pixmap().size(), QSize(8, 8));
}

// A Windows icon file with one 16 × 16 picture of 32 bits per pixel.
Bytes MakeIcon() {
  Bytes out = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0};
  // The picture's byte count: a 40-byte header, 16 × 16 four-byte pixels and 64 bytes of mask,
  // 1128 in all.
  const std::uint32_t size = 40 + 16 * 16 * 4 + 16 * 4;
  for (std::uint32_t v : {size, 22u}) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  const std::uint32_t header[] = {40, 16, 32, 0x00200001, 0, 0, 0, 0, 0, 0};
  for (std::uint32_t v : header) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  // Every pixel gets the same four bytes, so any sampled pixel must show the same colour.
  for (int i = 0; i < 16 * 16; ++i) out.insert(out.end(), {0x50, 0x28, 0xC8, 0xFF});
  out.resize(out.size() + 16 * 4, 0);  // AND mask: all visible
  return out;
}

TEST_F(BrandingImages, IconsFromBlobValues) {
  Put("Icon", MakeIcon());
  const QIcon icon = CreateIconFromValue(OEMConfig->FindValueByPath("Graphics/Icon"));
  ASSERT_FALSE(icon.isNull());
  // Pixel (3, 3) is arbitrary, since all pixels are equal; alpha is masked off before comparing.
  EXPECT_EQ(icon.pixmap(16).toImage().pixel(3, 3) & 0xFFFFFF, 0xC82850u);

  // A short blob that is not a readable icon file must give a null icon, just as a string value
  // and a null pointer do.
  Put("Broken", Bytes{0, 0, 1, 0, 9, 0, 1, 2, 3});
  graphics_->CreateValue("Text")->SetString("x");
  EXPECT_TRUE(CreateIconFromValue(OEMConfig->FindValueByPath("Graphics/Broken")).isNull());
  EXPECT_TRUE(CreateIconFromValue(OEMConfig->FindValueByPath("Graphics/Text")).isNull());
  EXPECT_TRUE(CreateIconFromValue(nullptr).isNull());
}

TEST_F(BrandingImages, ApplicationNameParameters) {
  // Skipped unless ZV_BIN_DIR is set and its folder holds the core library.
  const char* bin = std::getenv("ZV_BIN_DIR");
  if (bin == nullptr) GTEST_SKIP() << "ZV_BIN_DIR is not set";
  const std::string core = std::string(bin) + "/ZVCORE.so";
  if (!std::filesystem::exists(core)) GTEST_SKIP() << "no " << core;
  COEMConfigGroup* settings = OEMConfig->CreateGroup("Settings");
  settings->CreateValue("ShortApplicationName")->SetString("ZV");
  // An empty LongApplicationName in the branding tree lets the language's text be used instead, as
  // the expected LONGAPPNAME line shows.
  settings->CreateValue("LongApplicationName")->SetString("");
  // AppLanguage is global, so a copy is taken here and assigned back at the end of the test.
  const CLanguage saved = *AppLanguage;
  AppLanguage->SetText("Generic.LongApplicationName", "Long name from the language");

  std::string out = "kept";
  // A failed call must leave out exactly as it was.
  EXPECT_FALSE(AppNameParametersFor("/nonexistent/program", out));
  EXPECT_EQ(out, "kept");
  ASSERT_TRUE(AppNameParametersFor(core, out));
  // rfind from position 0 checks that out starts with these lines; the last part of LONGVERSION is
  // left open, and the final check wants a closing newline.
  EXPECT_EQ(out.rfind("SHORTAPPNAME=ZV\nLONGAPPNAME=Long name from the language\n"
                      "SHORTVERSION=3.5\nLONGVERSION=3.5.1.",
                      0),
            0u)
      << out;
  EXPECT_EQ(out.back(), '\n');
  *AppLanguage = saved;
}

// The shipped branding file: every glyph and picture decodes, and every
// icon of a file type or search group loads.
TEST_F(BrandingImages, ShippedBrandingPictures) {
  const char* bin = std::getenv("ZV_BIN_DIR");
  if (bin == nullptr) GTEST_SKIP() << "ZV_BIN_DIR is not set";
  const std::string branding = std::string(bin) + "/ZV.OEM";
  if (!std::filesystem::exists(branding)) GTEST_SKIP() << "no " << branding;
  ASSERT_TRUE(OEMConfig->LoadFile(branding));
  int pictures = 0, icons = 0;
  for (const char* groupName : {"Buttons", "Graphics"}) {
    const COEMConfigGroup* group = OEMConfig->FindGroup(groupName);
    ASSERT_NE(group, nullptr) << groupName;
    // NextValue(nullptr) gives the first value and each value gives the next, ending with null.
    for (const COEMConfigValue* v = group->NextValue(nullptr); v; v = group->NextValue(v)) {
      const std::string path = std::string(groupName) + "/" + v->GetName();
      EXPECT_FALSE(LoadOEMBitmap(path.c_str()).isNull()) << path;
      ++pictures;
    }
  }
  // Walks every group under FileTypes and SearchFor at any depth with a stack; a missing top group
  // is pushed as null and skipped when popped.
  std::vector<const COEMConfigGroup*> pending{OEMConfig->FindGroup("FileTypes"),
                                              OEMConfig->FindGroup("SearchFor")};
  while (!pending.empty()) {
    const COEMConfigGroup* parent = pending.back();
    pending.pop_back();
    if (parent == nullptr) continue;
    for (const COEMConfigGroup* g = parent->NextGroup(nullptr); g; g = parent->NextGroup(g)) {
      if (const COEMConfigValue* icon = g->FindValue("Icon")) {
        EXPECT_FALSE(CreateIconFromValue(icon).isNull()) << g->GetPath();
        ++icons;
      }
      pending.push_back(g);
    }
  }
  // Non-zero counts show that the shipped file really had pictures and icons to check.
  EXPECT_GT(pictures, 0);
  EXPECT_GT(icons, 0);
}

}  // namespace
