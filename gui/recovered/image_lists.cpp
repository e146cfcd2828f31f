#include "gui/recovered/image_lists.h"

#include <QApplication>
#include <QStyle>

#include "gui/config/file_type_icons.h"
#include "gui/config/icon_manager.h"
#include "gui/recovered/thumbnail.h"

int TImageList::Add(const QPixmap& image) {
  images_.push_back(image);
  return static_cast<int>(images_.size()) - 1;
}

void TImageList::Set(int index, const QPixmap& image) {
  if (index >= 0 && index < Count()) images_[static_cast<std::size_t>(index)] = image;
}

QPixmap TImageList::At(int index) const {
  if (index < 0 || index >= Count()) return {};
  return images_[static_cast<std::size_t>(index)];
}

namespace {

QPixmap IconPixmap(const std::string& extension, std::uint32_t flags, int pixels) {
  CIconManager icons;
  icons.Flags = flags;
  HICON handle = icons.GetIcon("." + extension);
  const QIcon icon = IconFromHandle(handle);
  plat::DestroyIcon(handle);
  QPixmap pixmap = icon.pixmap(pixels, pixels);
  // A desktop without an icon for the type: the style's plain file icon,
  // so that the row does not show an empty square.
  if (pixmap.isNull()) pixmap = QApplication::style()->standardIcon(QStyle::SP_FileIcon).pixmap(pixels, pixels);
  if (pixmap.isNull()) {
    // An image list keeps one entry per file even when nothing gives an icon.
    pixmap = QPixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
  }
  return pixmap;
}

}  // namespace

const FileTypeImages& CFileTypeImageCache::Get(const std::string& extension, QSize thumbnailSize,
                                               const QColor& background) {
  auto [at, added] = images_.try_emplace(extension);
  if (added) {
    FileTypeImages& images = at->second;
    images.large = IconPixmap(extension, 1, kLargeIconPixels);
    images.small = IconPixmap(extension, 0, kSmallIconPixels);
    images.iconThumbnail =
        QPixmap::fromImage(ScaleThumbnailImage(images.large.toImage(), thumbnailSize, background));
  }
  return at->second;
}
