// The preview pane: what it shows for each kind of previewer and each
// failure, the fitting of pictures into it, and what it keeps so that a
// resize and the same selection read and decode nothing again.
#include "gui/preview/preview_pane.h"

#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "gui/config/qt_test_app.h"
#include "gui/config/test_folder.h"
#include "tests/support/scripted_previewer.h"

namespace {

using zvtest::ScriptedPreviewer;

// Writes a solid-colour JPEG of the given size and returns its path; a failed save fails the test
// but the path is still returned.
std::string WriteJpeg(const std::string& folder, const std::string& name, int width, int height) {
  QImage picture(width, height, QImage::Format_RGB32);
  picture.fill(QColor(200, 30, 40));
  const std::string path = folder + "/" + name;
  EXPECT_TRUE(picture.save(QString::fromStdString(path), "JPEG"));
  return path;
}

// The temporary stream is closed at the end of the statement, so the file is complete before the
// path returns. Binary mode keeps "\r\n" and "\r" as written.
std::string WriteText(const std::string& folder, const std::string& name, const std::string& text) {
  const std::string path = folder + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Previewers by type, as the engine would find them.
struct Previewers {
  // Each previewer answers one MIME type. The lookup below hands it out only for that exact
  // string.
  ScriptedPreviewer image{"PV_TEST_IMAGE", CPreviewHandler::kImage, "image/jpeg"};
  ScriptedPreviewer text{"PV_TEST_TEXT", CPreviewHandler::kText, "text/plain"};
  ScriptedPreviewer lines{"PV_TEST_LINES", CPreviewHandler::kLines, "text/x-lines"};
  // Kind 7 is the kind the tests treat as one the program does not know; MakePreview answers
  // kUnchanged for it.
  ScriptedPreviewer odd{"PV_TEST_ODD", 7, "x/odd"};

  PreviewerLookup Lookup() {
    // The lambda captures this, so the lookup is valid only while this Previewers lives. Any
    // unlisted type, such as "image/x-none", gets null, which MakePreview reports as kUnavailable.
    return [this](const std::string& type) -> CPreviewHandler* {
      for (ScriptedPreviewer* p : {&image, &text, &lines, &odd}) {
        if (type == p->GetMimeTypes()) return p;
      }
      return nullptr;
    };
  }
};

TEST(MakePreview, EachKindAndEachFailure) {
  EnsureTestApplication();
  TestFolder folder;
  Previewers previewers;
  const std::string jpeg = WriteJpeg(folder.path(), "img0001.jpg", 40, 30);
  const std::string text = WriteText(folder.path(), "txt0001.txt", "one\r\ntwo\rthree\nfour");
  // Never written, so the path names nothing on disk.
  const std::string gone = folder.path() + "/img0002.jpg";
  const std::string folderItself = folder.path();
  const struct {
    const char* name;
    std::string path;
    std::string type;
    std::function<void()> arrange;
    PreviewShows shows;
  } cases[] = {
      {"a picture", jpeg, "image/jpeg", [] {}, PreviewShows::kPicture},
      {"a type without previewer", jpeg, "image/x-none", [] {}, PreviewShows::kUnavailable},
      {"a saved file that is gone", gone, "image/jpeg", [] {}, PreviewShows::kCorrupted},
      {"a folder where the file was", folderItself, "image/jpeg", [] {}, PreviewShows::kCorrupted},
      {"a text file under an image type", text, "image/jpeg", [] {}, PreviewShows::kCorrupted},
      {"an image previewer that throws", jpeg, "image/jpeg",
       [&] { previewers.image.throwFromBitmap = true; }, PreviewShows::kCorrupted},
      {"a previewer that throws from GetKind", jpeg, "image/jpeg",
       [&] { previewers.image.throwFromKind = true; }, PreviewShows::kUnavailable},
      {"a text", text, "text/plain", [] {}, PreviewShows::kText},
      {"a text previewer that fails", text, "text/plain",
       [&] { previewers.text.failText = true; }, PreviewShows::kEmpty},
      {"a text previewer that throws", text, "text/plain",
       [&] { previewers.text.throwFromText = true; }, PreviewShows::kEmpty},
      {"a line previewer", text, "text/x-lines", [] {}, PreviewShows::kLines},
      {"a kind the program does not know", text, "x/odd", [] {}, PreviewShows::kUnchanged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Previewers fresh;
    // The arrange steps set flags on the shared previewers. Without this reset, a throwing flag
    // from one case would leak into every later case.
    previewers.image.throwFromBitmap = previewers.image.throwFromKind = false;
    previewers.text.failText = previewers.text.throwFromText = false;
    c.arrange();
    // A throw from GetKind gives kUnavailable, but a throw from the bitmap call gives kCorrupted.
    // A failing or throwing text previewer gives kEmpty.
    const PreviewContent content = MakePreview(previewers.Lookup(), c.path, c.type);
    EXPECT_EQ(content.shows, c.shows);
    if (c.shows == PreviewShows::kPicture) {
      // MakePreview keeps the picture at the file's own size; fitting happens only in
      // FitPreviewPicture.
      EXPECT_EQ(content.picture.size(), QSize(40, 30));
    }
    if (c.shows == PreviewShows::kText) {
      // "\r\n", a lone "\r" and "\n" all come out as "\n".
      EXPECT_EQ(content.text, QString("one\ntwo\nthree\nfour"));
    }
  }
}

TEST(MakePreview, TheTextStopsAt4095Characters) {
  EnsureTestApplication();
  TestFolder folder;
  Previewers previewers;
  const std::string path = WriteText(folder.path(), "txt0001.txt", std::string(10000, 'a'));
  const PreviewContent content = MakePreview(previewers.Lookup(), path, "text/plain");
  ASSERT_EQ(content.shows, PreviewShows::kText);
  // 10000 characters in the file come out as 4095 in the memo text.
  EXPECT_EQ(content.text.size(), 4095);
}

// Scale is the smaller of the two ratios and applies only when the picture is larger. For 640x480
// into 520x153: min(0.8125, 0.31875) gives 204x153. For 640x100: min(0.8125, 1.53) gives 520x81.
TEST(FitPreviewPicture, LargerFillsAWidthOrHeightSmallerKeepsItsSize) {
  EnsureTestApplication();
  const struct {
    QSize picture, client, shown;
  } cases[] = {
      {{640, 480}, {520, 153}, {204, 153}},  // fills the height
      {{640, 100}, {520, 153}, {520, 81}},   // fills the width
      {{40, 30}, {520, 153}, {40, 30}},      // its own size
      {{520, 20}, {520, 153}, {520, 20}},    // as wide as the pane: fitted, same size
      {{40, 30}, {0, 153}, {0, 0}},          // no room: nothing
  };
  for (const auto& c : cases) {
    QImage picture(c.picture, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    // A null result, as for a zero-width client, is compared as 0x0.
    const QImage shown = FitPreviewPicture(picture, c.client, Qt::gray);
    EXPECT_EQ(shown.isNull() ? QSize(0, 0) : shown.size(), c.shown)
        << c.picture.width() << " x " << c.picture.height();
  }
}

// The pane's controls laid out as the main window lays them out.
struct PaneWidgets {
  // The three controls are children of panel, so they are destroyed with it.
  QFrame panel;
  QLabel* image = new QLabel(&panel);
  QPlainTextEdit* memo = new QPlainTextEdit(&panel);
  QListWidget* lines = new QListWidget(&panel);

  PaneWidgets() {
    // The stacked layout shows one control at a time. Panel's 520x153 size matches the first
    // fitting case.
    auto* stack = new QStackedLayout(&panel);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(image);
    stack->addWidget(memo);
    stack->addWidget(lines);
    image->setAlignment(Qt::AlignCenter);
    panel.resize(520, 153);
    // isVisible is true only when every ancestor is shown, so the panel must be shown for the
    // visibility checks to mean anything.
    panel.show();
  }
  TPreviewPane::Controls Controls() { return {&panel, image, memo, lines}; }
  bool Visible(QWidget* w) const { return w->isVisible(); }
};

TEST(PreviewPane, ResizeAndTheSameSelectionDecodeNothingAgain) {
  EnsureTestApplication();
  TestFolder folder;
  Previewers previewers;
  PaneWidgets w;
  TPreviewPane pane(w.Controls(), previewers.Lookup());
  // The constructor hides all three controls.
  EXPECT_FALSE(w.image->isVisible() || w.memo->isVisible() || w.lines->isVisible());

  const std::string big = WriteJpeg(folder.path(), "img0001.jpg", 640, 480);
  pane.Show(big, "image/jpeg", QFont());
  ASSERT_TRUE(w.image->isVisible());
  // 640x480 fitted into 520x153 gives 204x153.
  EXPECT_EQ(w.image->pixmap().size(), QSize(204, 153));
  EXPECT_EQ(previewers.image.bitmapCalls, 1);

  // The same selection again, and resizes: fitted from the kept picture.
  pane.Show(big, "image/jpeg", QFont());
  // For 300x400: min(300/640, 400/480) = 0.46875 gives 300x225.
  w.panel.resize(300, 400);
  EXPECT_TRUE(pane.Refit());
  EXPECT_EQ(w.image->pixmap().size(), QSize(300, 225));
  // For 100x100: scale 0.15625 gives 100x75.
  w.panel.resize(100, 100);
  pane.Refit();
  EXPECT_EQ(w.image->pixmap().size(), QSize(100, 75));
  // The same path and type, unchanged on disk, plus two refits: still one decode.
  EXPECT_EQ(previewers.image.bitmapCalls, 1);
  EXPECT_EQ(pane.PreviewsMade(), 1);

  // Another file reads once; going back reads the first again.
  const std::string small = WriteJpeg(folder.path(), "img0002.jpg", 40, 30);
  pane.Show(small, "image/jpeg", QFont());
  EXPECT_EQ(w.image->pixmap().size(), QSize(40, 30));
  // The pane keeps only the last file. Going back to the first reads it again, making three bitmap
  // calls.
  pane.Show(big, "image/jpeg", QFont());
  EXPECT_EQ(previewers.image.bitmapCalls, 3);

  // Deleted after saving: the corrupted-file picture.
  QImage corrupted(16, 16, QImage::Format_ARGB32);
  corrupted.fill(Qt::black);
  QImage unavailable(24, 24, QImage::Format_ARGB32);
  unavailable.fill(Qt::white);
  pane.SetPlaceholders(corrupted, unavailable);
  // The removed file no longer matches the kept stamp, so Show reads again and gets the corrupted
  // placeholder.
  std::filesystem::remove(big);
  pane.Show(big, "image/jpeg", QFont());
  EXPECT_TRUE(w.image->isVisible());
  EXPECT_EQ(w.image->pixmap().size(), QSize(16, 16));
  // No previewer exists for this type, so the unavailable placeholder shows.
  pane.Show(big, "image/x-none", QFont());
  EXPECT_EQ(w.image->pixmap().size(), QSize(24, 24));
}

TEST(PreviewPane, TextLinesAndClearing) {
  EnsureTestApplication();
  TestFolder folder;
  Previewers previewers;
  PaneWidgets w;
  TPreviewPane pane(w.Controls(), previewers.Lookup());
  const std::string text = WriteText(folder.path(), "txt0001.txt", "hello\nworld");
  // The size 17 checks that the memo takes the font passed to Show.
  QFont font("Serif", 17);
  pane.Show(text, "text/plain", font);
  EXPECT_TRUE(w.memo->isVisible());
  EXPECT_FALSE(w.image->isVisible());
  EXPECT_EQ(w.memo->toPlainText(), QString("hello\nworld"));
  EXPECT_EQ(w.memo->font().pointSize(), 17);

  // A text previewer that fails leaves the pane empty.
  previewers.text.failText = true;
  // Appending changes the file on disk, so the next Show reads it again instead of reusing the
  // kept text.
  std::ofstream(text, std::ios::app) << "!";
  pane.Show(text, "text/plain", font);
  EXPECT_FALSE(w.memo->isVisible() || w.image->isVisible() || w.lines->isVisible());

  pane.Show(text, "text/x-lines", font);
  EXPECT_TRUE(w.lines->isVisible());
  // Line previewers get the list control, but it is left with no items.
  EXPECT_EQ(w.lines->count(), 0);

  // An unknown kind changes no control.
  pane.Show(text, "x/odd", font);
  // kUnchanged leaves the line list from the previous Show visible.
  EXPECT_TRUE(w.lines->isVisible());

  pane.Clear();
  EXPECT_FALSE(w.memo->isVisible() || w.image->isVisible() || w.lines->isVisible());
  // Refit is false after Clear because nothing is kept.
  EXPECT_FALSE(pane.Refit());
}

}  // namespace
