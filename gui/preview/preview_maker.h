#pragma once
// What the preview pane shows for one saved file, worked out without any
// widget: the previewer that serves the file's type reads the file through
// a CFileStream, and every call into it is guarded (a throw counts as a
// failure). Also the fitting of a picture into the pane and the stamp that
// tells whether a saved file is still the one that was previewed.

#include <sys/types.h>

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

class CPreviewHandler;

enum class PreviewShows {
  kEmpty,        // every preview control hidden (no file, or a text that could not be read)
  kUnavailable,  // no previewer serves the type: the preview-unavailable picture
  kCorrupted,    // the image previewer gave no picture: the corrupted-file picture
  kPicture,      // the file's picture, fitted into the pane
  kText,         // the memo with the beginning of the text
  kLines,        // the empty line list
  kUnchanged,    // a previewer of a kind this program does not know: nothing changes
};

struct PreviewContent {
  PreviewShows shows = PreviewShows::kEmpty;
  QImage picture;  // kPicture: the whole decoded picture
  QString text;    // kText
};

// The previewer of a MIME type, or null.
using PreviewerLookup = std::function<CPreviewHandler*(const std::string& mimeType)>;

// The text buffer handed to a text previewer: at most this many characters
// and a terminator.
inline constexpr int kPreviewTextBytes = 4096;

// Reads the saved file at path with the previewer of its type.
PreviewContent MakePreview(const PreviewerLookup& lookup, const std::string& path,
                           const std::string& mimeType);

// The picture fitted into the client size (never enlarged; the pane's
// fitting rule), on a bitmap of exactly the fitted size filled with the
// background first; null for an empty client or picture.
QImage FitPreviewPicture(const QImage& picture, QSize client, const QColor& background);

// Which file a path names now: device, inode, size and modification time.
// Two equal stamps of one path mean that the file was not replaced or
// rewritten in between, as far as the file system tells.
struct SavedFileStamp {
  bool present = false;  // a regular file is there
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;
  bool operator==(const SavedFileStamp&) const = default;
};
SavedFileStamp StampOf(const std::string& path);
