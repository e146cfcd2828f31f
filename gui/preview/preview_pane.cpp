#include "gui/preview/preview_pane.h"

#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <utility>

TPreviewPane::TPreviewPane(const Controls& controls, PreviewerLookup lookup)
    : controls_(controls), lookup_(std::move(lookup)) {
  // The picture follows the pane's size, never the other way round: a shown
  // picture must not keep the pane from shrinking.
  controls_.image->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  controls_.image->setMinimumSize(0, 0);
  ShowOnly(nullptr);
}

void TPreviewPane::SetPlaceholders(const QImage& corrupted, const QImage& unavailable) {
  corrupted_ = corrupted;
  unavailable_ = unavailable;
}

void TPreviewPane::Show(const std::string& path, const std::string& mimeType,
                        const QFont& textFont) {
  const SavedFileStamp stamp = StampOf(path);
  // The same file, not replaced or rewritten since: what is kept still holds.
  const bool kept = showing_ && path == path_ && mimeType == mimeType_ && stamp == stamp_;
  if (!kept) {
    content_ = MakePreview(lookup_, path, mimeType);
    ++previewsMade_;
    path_ = path;
    mimeType_ = mimeType;
    stamp_ = stamp;
    showing_ = true;
  }
  if (content_.shows == PreviewShows::kText) controls_.memo->setFont(textFont);
  Present();
}

void TPreviewPane::Clear() {
  showing_ = false;
  path_.clear();
  mimeType_.clear();
  content_ = {};
  ShowOnly(nullptr);
}

bool TPreviewPane::Shows(const std::string& path, const std::string& mimeType) const {
  return showing_ && path == path_ && mimeType == mimeType_;
}

bool TPreviewPane::Refit() {
  if (!showing_) return false;
  Present();
  return true;
}

void TPreviewPane::Present() {
  QLabel* image = controls_.image;
  switch (content_.shows) {
    case PreviewShows::kEmpty:
      ShowOnly(nullptr);
      break;
    case PreviewShows::kUnavailable:
      image->setPixmap(QPixmap::fromImage(unavailable_));
      ShowOnly(image);
      break;
    case PreviewShows::kCorrupted:
      image->setPixmap(QPixmap::fromImage(corrupted_));
      ShowOnly(image);
      break;
    case PreviewShows::kPicture:
      // Shown first, so that the control has its size in the pane.
      ShowOnly(image);
      image->setPixmap(QPixmap::fromImage(
          FitPreviewPicture(content_.picture, image->contentsRect().size(), Background())));
      break;
    case PreviewShows::kText:
      controls_.memo->setPlainText(content_.text);
      ShowOnly(controls_.memo);
      break;
    case PreviewShows::kLines:
      ShowOnly(controls_.lines);
      break;
    case PreviewShows::kUnchanged:
      break;
  }
}

void TPreviewPane::ShowOnly(QWidget* control) {
  if (control != nullptr) {
    // A stacked layout sizes only its current control; the control gets the
    // panel's client area now, before a picture is fitted into it.
    if (auto* stack = qobject_cast<QStackedLayout*>(controls_.panel->layout())) {
      stack->setCurrentWidget(control);
    }
    control->setGeometry(controls_.panel->contentsRect());
  }
  for (QWidget* each : {static_cast<QWidget*>(controls_.image),
                        static_cast<QWidget*>(controls_.memo),
                        static_cast<QWidget*>(controls_.lines)}) {
    if (each != control) each->hide();
  }
  if (control != nullptr) control->show();
}

QColor TPreviewPane::Background() const {
  return controls_.panel->palette().color(controls_.panel->backgroundRole());
}
