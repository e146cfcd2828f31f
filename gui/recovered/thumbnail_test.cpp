// Fitting pictures into thumbnails, and the previewer that serves a type.
#include <gtest/gtest.h>

#include <string>

#include "gui/recovered/preview_lookup.h"
#include "gui/recovered/thumbnail.h"
#include "tests/support/fake_plugins.h"
#include "tests/support/list_engine.h"

namespace {

TEST(Thumbnail, FittingIntoSixtyFourBySixtyFour) {
  struct Case {
    QSize picture;
    QRect placed;
  } cases[] = {
      {{40, 30}, {12, 17, 40, 30}},   // smaller both ways: kept, centred
      {{640, 480}, {0, 8, 64, 48}},   // wider
      {{480, 640}, {8, 0, 48, 64}},   // taller
      {{100, 100}, {0, 0, 64, 64}},   // square
      {{64, 32}, {0, 16, 64, 32}},    // one side equal: the fitting branch
      {{32, 32}, {16, 16, 32, 32}},   // a large icon
      {{1, 1000}, {32, 0, 0, 64}},    // truncated toward zero
      {{63, 63}, {0, 0, 63, 63}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ThumbnailRect(c.picture, {64, 64}), c.placed)
        << c.picture.width() << "x" << c.picture.height();
  }
  EXPECT_EQ(FitPicture({0, 10}, {64, 64}), QSize(0, 10));
}

TEST(Thumbnail, TheBitmapHasTheTargetSizeAndTheBackgroundAroundThePicture) {
  QImage picture(640, 480, QImage::Format_ARGB32);
  picture.fill(Qt::red);
  const QImage thumbnail = ScaleThumbnailImage(picture, {64, 64}, Qt::white);
  EXPECT_EQ(thumbnail.size(), QSize(64, 64));
  EXPECT_EQ(thumbnail.pixelColor(32, 2), QColor(Qt::white));
  EXPECT_EQ(thumbnail.pixelColor(32, 32), QColor(Qt::red));
  EXPECT_EQ(thumbnail.pixelColor(32, 61), QColor(Qt::white));
}

class ListedPreviewer : public zvtest::FakePreviewHandler {
 public:
  ListedPreviewer(CZorvanta* engine, std::string name, const char* types)
      : FakePreviewHandler(engine, std::move(name)), types_(types) {}
  const char* GetMimeTypes() override { return types_; }

 private:
  const char* types_;
};

TEST(FindPreviewHandler, SplitsAtSemicolonsAndMatchesExactly) {
  zvtest::ListEngine engine;
  ListedPreviewer first(&engine, "PV_A", "text/plain;image/png;");
  ListedPreviewer second(&engine, "PV_B", "image/png;image/jpeg;;x/last");
  engine.previewers = {&first, &second};
  struct Case {
    const char* type;
    CPreviewHandler* previewer;
  } cases[] = {
      {"image/png", &first},    // listed by both: the first in the engine's order
      {"image/jpeg", &second},  // in the middle of a list
      {"x/last", &second},      // behind an empty entry
      {"", &second},            // ";;" gives an empty entry; a trailing ";" does not
      {"Image/jpeg", nullptr},  // case counts
      {" image/jpeg", nullptr}, // blanks count
      {"image", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(FindPreviewHandler(&engine, c.type), c.previewer) << c.type;
  engine.previewers = {&first};
  EXPECT_EQ(FindPreviewHandler(&engine, ""), nullptr);
}

}  // namespace
