/*
 * Works out the preview of a saved file. MakePreview looks up the previewer for the MIME type and
 * asks for its kind. It then reads a picture or a text through a CFileStream, and every previewer
 * call is wrapped by Guarded. FitPreviewPicture scales a decoded picture into the pane's client
 * size over the background colour. StampOf records a file's identity from stat(), so two readings
 * of one path can be compared.
 */
#include "gui/preview/preview_maker.h"

#include <sys/stat.h>

#include <QPainter>
#include <memory>
#include <vector>

#include "gui/app/file_stream.h"
#include "gui/config/image_blob.h"
#include "platform/imaging/image_decoder.h"
#include "plugin/preview_handler.h"

namespace {

// Runs a call into a previewer; an exception counts as the failure value.
template <typename Result, typename Call>
Result Guarded(Result failure, Call&& call) {
  try {
    return call();
  } catch (...) {
    return failure;
  }
}

// The memo's lines: Windows and old Mac line ends become line feeds.
QString TextOfBuffer(const char* buffer) {
  // Decoding stops at the first NUL byte, which the buffer from TextOf always has.
  QString text = QString::fromLocal8Bit(buffer);
  // The \r\n pairs must go first: "a\r\nb" becomes "a\nb", whereas replacing \r alone first would
  // give "a\n\nb".
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QChar('\r'), QChar('\n'));
  return text;
}

PreviewContent PictureOf(CPreviewHandler* previewer, const std::string& mimeType,
                         CFileStream* stream) {
  HBITMAP bitmap = nullptr;
  const bool made =
      Guarded(false, [&] { return previewer->GetBitmap(mimeType.c_str(), stream, &bitmap); });
  // The bitmap goes back to the library that made it, whatever happens here.
  const std::unique_ptr<ZvBitmap, void (*)(HBITMAP)> owned(made ? bitmap : nullptr,
                                                           plat::DeleteObject);
  PreviewContent content;
  content.picture = ImageFromBitmap(owned.get());
  // A bitmap that yields no image counts as a corrupted file.
  content.shows = content.picture.isNull() ? PreviewShows::kCorrupted : PreviewShows::kPicture;
  return content;
}

PreviewContent TextOf(CPreviewHandler* previewer, const std::string& mimeType,
                      CFileStream* stream) {
  // One byte more than the previewer is told of, so the text always ends.
  std::vector<char> buffer(kPreviewTextBytes + 1, '\0');
  int length = kPreviewTextBytes;
  PreviewContent content;
  // On false or a throw, content stays kEmpty and the pane hides every control.
  if (Guarded(false, [&] {
        return previewer->GetText(mimeType.c_str(), stream, buffer.data(), &length);
      })) {
    content.shows = PreviewShows::kText;
    content.text = TextOfBuffer(buffer.data());
  }
  return content;
}

}  // namespace

PreviewContent MakePreview(const PreviewerLookup& lookup, const std::string& path,
                           const std::string& mimeType) {
  // The stream is opened before the lookup, and the picture or text reader gets its address.
  CFileStream stream(path);
  // The explicit type argument is needed because nullptr alone would deduce std::nullptr_t as
  // Result.
  CPreviewHandler* previewer = Guarded<CPreviewHandler*>(nullptr, [&] { return lookup(mimeType); });
  PreviewContent content;
  if (previewer == nullptr) {
    content.shows = PreviewShows::kUnavailable;
    return content;
  }
  // A previewer that cannot even say its kind serves nothing.
  const int kind = Guarded(-1, [&] { return previewer->GetKind(); });
  switch (kind) {
    case -1:
      content.shows = PreviewShows::kUnavailable;
      return content;
    case CPreviewHandler::kImage:
      return PictureOf(previewer, mimeType, &stream);
    case CPreviewHandler::kText:
      return TextOf(previewer, mimeType, &stream);
    case CPreviewHandler::kLines:
      content.shows = PreviewShows::kLines;
      return content;
    default:
      // kUnchanged makes Present leave the pane exactly as it was.
      content.shows = PreviewShows::kUnchanged;
      return content;
  }
}

QImage FitPreviewPicture(const QImage& picture, QSize client, const QColor& background) {
  // A null picture or an empty client gives a null image, which makes the label's pixmap empty.
  if (picture.isNull() || client.width() <= 0 || client.height() <= 0) return {};
  const img::PixelSize fitted =
      img::FitIntoBox({picture.width(), picture.height()}, {client.width(), client.height()});
  // A fit that rounds down to no pixels also gives a null image rather than a bitmap of zero size.
  if (fitted.width <= 0 || fitted.height <= 0) return {};
  QImage shown(static_cast<int>(fitted.width), static_cast<int>(fitted.height),
               QImage::Format_ARGB32);
  // A bitmap that cannot be allocated comes back null, and that is returned as is.
  if (shown.isNull()) return {};
  // Filling first lets transparent parts of the picture show the pane's background.
  shown.fill(background);
  QPainter painter(&shown);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRect(0, 0, shown.width(), shown.height()), picture);
  return shown;
}

SavedFileStamp StampOf(const std::string& path) {
  SavedFileStamp stamp;
  struct stat status {};
  // When stat fails or the path is not a regular file, the stamp keeps present false and all
  // zeros, so two readings of a missing file compare equal.
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return stamp;
  stamp.present = true;
  stamp.device = status.st_dev;
  stamp.inode = status.st_ino;
  stamp.size = status.st_size;
  // The seconds are widened to 64 bits before the multiplication; 2 s and 5 ns give 2000000005.
  stamp.modifiedNs = std::int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec;
  return stamp;
}
