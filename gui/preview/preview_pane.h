#pragma once
// TPreviewPane: the preview panel of the main window with its three
// controls (the picture, the memo and the empty line list), filled for one
// saved file at a time.
//
// The pane keeps what it showed last: its own copy of the file's path and
// type (never a reference to the list's record) and the decoded picture or
// the text. Showing the same file again, unchanged on disk, reads and
// decodes nothing; a resize fits the kept picture into the new size from
// memory. The saved file is open only during one Show.

#include <QColor>
#include <QFont>
#include <QImage>
#include <string>

#include "gui/preview/preview_maker.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QWidget;

class TPreviewPane {
 public:
  struct Controls {
    QWidget* panel = nullptr;        // its colour is the background of pictures
    QLabel* image = nullptr;         // shows a picture centred
    QPlainTextEdit* memo = nullptr;  // the text
    QListWidget* lines = nullptr;    // shown empty for line previewers
  };

  // Hides the three controls.
  TPreviewPane(const Controls& controls, PreviewerLookup lookup);

  // The branding's placeholders; a null image shows an empty picture.
  void SetPlaceholders(const QImage& corrupted, const QImage& unavailable);

  // ShowPreview for a saved file; textFont is the font the memo takes.
  void Show(const std::string& path, const std::string& mimeType, const QFont& textFont);
  // ShowPreview(null): hides the three controls and forgets what was kept.
  void Clear();
  // Whether the pane shows this file now.
  bool Shows(const std::string& path, const std::string& mimeType) const;
  // Fits the kept picture into the picture control's size again, from
  // memory. False when the pane shows no file.
  bool Refit();

  // Times that a file was read and handed to a previewer.
  int PreviewsMade() const { return previewsMade_; }

 private:
  void Present();
  void ShowOnly(QWidget* control);
  QColor Background() const;

  Controls controls_;
  PreviewerLookup lookup_;
  QImage corrupted_;
  QImage unavailable_;

  bool showing_ = false;
  std::string path_;
  std::string mimeType_;
  SavedFileStamp stamp_;
  PreviewContent content_;
  int previewsMade_ = 0;
};
