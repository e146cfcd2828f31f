#include "gui/config/file_type_icons.h"

#include <QApplication>
#include <QMimeDatabase>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <string_view>

namespace {

// The icons of the drive kinds and of disk-image files, and what stands in
// for each where the theme lacks it: other names of the theme, then the
// style's own picture. Nothing of a drive's icon is ever read from the
// drive or the image: its content is the medium's, not a picture of ours.
struct KindIcon {
  std::string_view name;
  std::string_view alternatives[2];
  QStyle::StandardPixmap style;
};
constexpr KindIcon kKindIcons[] = {
    {"drive-harddisk", {}, QStyle::SP_DriveHDIcon},
    {"drive-removable-media", {"media-removable", "drive-harddisk"}, QStyle::SP_DriveHDIcon},
    {"drive-optical", {"media-optical"}, QStyle::SP_DriveCDIcon},
    {"media-floppy", {"drive-removable-media", "media-removable"}, QStyle::SP_DriveFDIcon},
    {"application-x-raw-disk-image", {"application-x-cd-image", kGenericFileIcon},
     QStyle::SP_FileIcon},
};

// The theme's icon of a name; for a kind's name the first of its stand-ins
// that the theme has, else the style's picture.
QIcon ThemeIcon(const std::string& name) {
  const QString themeName = QString::fromStdString(name);
  for (const KindIcon& kind : kKindIcons) {
    if (kind.name != name) continue;
    if (QIcon::hasThemeIcon(themeName)) return QIcon::fromTheme(themeName);
    for (std::string_view alternative : kind.alternatives) {
      const QString other = QString::fromUtf8(alternative.data(), alternative.size());
      if (!other.isEmpty() && QIcon::hasThemeIcon(other)) return QIcon::fromTheme(other);
    }
    const bool widgets = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    return widgets ? QApplication::style()->standardIcon(kind.style) : QIcon();
  }
  return QIcon::fromTheme(themeName);
}

}  // namespace

HICON CreateFileTypeIcon(const std::string& extension, int pixelSize) {
  // A stand-in file name: the database matches names, not bare extensions,
  // and ignores a name that is only a dot and an extension.
  const QString name = QStringLiteral("file.") + QString::fromStdString(extension);
  const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  std::string chosen = kGenericFileIcon;
  for (const QString& candidate : {type.iconName(), type.genericIconName()}) {
    if (!candidate.isEmpty() && QIcon::hasThemeIcon(candidate)) {
      chosen = candidate.toStdString();
      break;
    }
  }
  HICON icon = plat::CreateIconHandle(chosen);
  icon->pixelSize = pixelSize;
  return icon;
}

QIcon IconFromHandle(HICON handle) {
  if (handle == nullptr) return {};
  QIcon icon = ThemeIcon(handle->themeName);
  if (!handle->selected && !handle->linkOverlay) return icon;
  const int size = handle->pixelSize > 0 ? handle->pixelSize : kLargeIconPixels;
  QPixmap pixmap = icon.pixmap(size, handle->selected ? QIcon::Selected : QIcon::Normal);
  if (handle->linkOverlay && !pixmap.isNull()) {
    const QPixmap emblem =
        QIcon::fromTheme(QStringLiteral("emblem-symbolic-link")).pixmap(size / 2);
    QPainter painter(&pixmap);
    painter.drawPixmap(0, size - emblem.height(), emblem);
  }
  return QIcon(pixmap);
}
