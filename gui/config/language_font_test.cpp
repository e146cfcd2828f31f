/*
 * Checks that ApplyLanguageFont takes the family and size from the shared language table and keeps
 * the font for an empty name. Each test changes the one global table, so the fixture copies
 * *AppLanguage first and copies it back afterwards.
 */
#include "gui/config/language_font.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <memory>

#include "gui/config/language.h"
#include "gui/config/qt_test_app.h"

namespace {

class LanguageFont : public testing::Test {
 protected:
  void SetUp() override {
    // A Qt application must exist before any QWidget is made. The window then starts at DejaVu
    // Serif 13, so a kept font can be told apart from a new one.
    EnsureTestApplication();
    saved_ = *AppLanguage;
    window_ = std::make_unique<QWidget>();
    window_->setFont(QFont("DejaVu Serif", 13));
  }
  void TearDown() override { *AppLanguage = saved_; }

  CLanguage saved_;
  std::unique_ptr<QWidget> window_;
};

TEST_F(LanguageFont, NameAndSizeFromTheLanguage) {
  const struct {
    const char* name;  // null: the key is missing
    const char* size;
    QString family;
    int points;
  } cases[] = {
      {"DejaVu Sans", "11", "DejaVu Sans", 11},
      // A size that is no number, or none that Qt can take, gives 8.
      {"DejaVu Sans", "large", "DejaVu Sans", 8},
      {"DejaVu Sans", "11pt", "DejaVu Sans", 8},
      {"DejaVu Sans", "0", "DejaVu Sans", 8},
      // Without the key the key itself names the family.
      {nullptr, "10", "Font.Name", 10},
  };
  for (const auto& c : cases) {
    // LoadDefault empties the table each round, so a Font.Name from an earlier case cannot reach
    // the case without the key.
    AppLanguage->LoadDefault();
    if (c.name != nullptr) AppLanguage->SetText("Font.Name", c.name);
    AppLanguage->SetText("Font.Size", c.size);
    ApplyLanguageFont(*window_);
    EXPECT_EQ(window_->font().family(), c.family) << c.size;
    EXPECT_EQ(window_->font().pointSize(), c.points) << c.size;
  }
}

TEST_F(LanguageFont, AnEmptyNameKeepsTheFont) {
  AppLanguage->SetText("Font.Name", "");
  AppLanguage->SetText("Font.Size", "20");
  ApplyLanguageFont(*window_);
  EXPECT_EQ(window_->font().family(), "DejaVu Serif");
  EXPECT_EQ(window_->font().pointSize(), 13);
}

}  // namespace
