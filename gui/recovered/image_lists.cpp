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

// The desktop's icon of the extension; null when the desktop has none.
QPixmap DesktopIconPixmap(const std::string& extension, std::uint32_t flags, int pixels) {
  CIconManager icons;
  icons.Flags = flags;
  HICON handle = icons.GetIcon("." + extension);
  const QIcon icon = IconFromHandle(handle);
  plat::DestroyIcon(handle);
  return icon.pixmap(pixels, pixels);
}

// The style's plain file icon, or a transparent square when the style has
// none: an image list keeps one entry per file even when nothing gives an icon.
QPixmap PlainFilePixmap(int pixels) {
  QPixmap pixmap = QApplication::style()->standardIcon(QStyle::SP_FileIcon).pixmap(pixels, pixels);
  if (pixmap.isNull()) {
    pixmap = QPixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
  }
  return pixmap;
}

}  // namespace

QPixmap CFileTypeImageCache::IconPixmap(const std::string& extension, std::uint32_t flags,
                                        int pixels) {
  QPixmap pixmap = DesktopIconPixmap(extension, flags, pixels);
  if (!pixmap.isNull()) return pixmap;
  // A desktop without an icon for the type: the style's plain file icon, so
  // that the row does not show an empty square. Made once per size, as many
  // types may lack an icon.
  auto [at, added] = plainFile_.try_emplace(pixels);
  if (added) at->second = PlainFilePixmap(pixels);
  return at->second;
}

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
