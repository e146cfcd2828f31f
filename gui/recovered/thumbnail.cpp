/*
 * Scales a picture's size into a target box through the imaging library's fit, centres the fitted
 * size, and paints the picture smoothly onto a background-filled bitmap of exactly the target
 * size.
 */
#include "gui/recovered/thumbnail.h"

#include <QPainter>

#include "platform/imaging/image_decoder.h"

QSize FitPicture(QSize picture, QSize target) {
  const img::PixelSize fitted =
      img::FitIntoBox({picture.width(), picture.height()}, {target.width(), target.height()});
  return {static_cast<int>(fitted.width), static_cast<int>(fitted.height)};
}

QRect ThumbnailRect(QSize picture, QSize target) {
  const QSize fitted = FitPicture(picture, target);
  // Offsets are half the leftover space, truncated: 640x480 in 64x64 fits to 64x48, placed at (0,
  // 8).
  return {(target.width() - fitted.width()) / 2, (target.height() - fitted.height()) / 2,
          fitted.width(), fitted.height()};
}

QImage ScaleThumbnailImage(const QImage& picture, QSize target, const QColor& background) {
  QImage thumbnail(target, QImage::Format_ARGB32);
  thumbnail.fill(background);
  // A null picture still yields a full bitmap of plain background.
  if (picture.isNull()) return thumbnail;
  QPainter painter(&thumbnail);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(ThumbnailRect(picture.size(), target), picture);
  return thumbnail;
}
