#pragma once
// Fitting a picture into a thumbnail or the preview, and the thumbnail itself.

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>

// The size of a picture of width x height inside a target: kept when both
// sides are strictly smaller (never enlarged), else scaled to the target's
// width or height by the ratio of the sides, the other side truncated toward
// zero. Sides of 0 or less fit as they are.
QSize FitPicture(QSize picture, QSize target);

// Where a picture lands in a thumbnail of size target: the fitted size,
// centred (offsets truncated toward zero).
QRect ThumbnailRect(QSize picture, QSize target);

// A bitmap of exactly the target size, filled with background, with the
// picture stretched into its ThumbnailRect.
QImage ScaleThumbnailImage(const QImage& picture, QSize target, const QColor& background);
