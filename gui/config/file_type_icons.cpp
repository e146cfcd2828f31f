#include "gui/config/file_type_icons.h"

#include <QMimeDatabase>
#include <QPainter>
#include <QPixmap>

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
  QIcon icon = !handle->filePath.empty()
                   ? QIcon(QString::fromStdString(handle->filePath))
                   : QIcon::fromTheme(QString::fromStdString(handle->themeName));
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
