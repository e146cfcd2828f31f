#include "gui/recovered/thumbnail.h"

#include <QPainter>

QSize FitPicture(QSize picture, QSize target) {
  const int w = picture.width();
  const int h = picture.height();
  if (w <= 0 || h <= 0) return picture;
  if (w < target.width() && h < target.height()) return picture;
  const double ratio = static_cast<double>(w) / static_cast<double>(h);
  const double targetRatio =
      static_cast<double>(target.width()) / static_cast<double>(target.height());
  if (ratio > targetRatio) {
    return {target.width(), static_cast<int>(static_cast<double>(target.width()) / ratio)};
  }
  return {static_cast<int>(static_cast<double>(target.height()) * ratio), target.height()};
}

QRect ThumbnailRect(QSize picture, QSize target) {
  const QSize fitted = FitPicture(picture, target);
  return {(target.width() - fitted.width()) / 2, (target.height() - fitted.height()) / 2,
          fitted.width(), fitted.height()};
}

QImage ScaleThumbnailImage(const QImage& picture, QSize target, const QColor& background) {
  QImage thumbnail(target, QImage::Format_ARGB32);
  thumbnail.fill(background);
  if (picture.isNull()) return thumbnail;
  QPainter painter(&thumbnail);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(ThumbnailRect(picture.size(), target), picture);
  return thumbnail;
}
