/*
 * Supplies a paint device whose engine drops every drawing call except text items. Each non-empty
 * text is recorded with its rectangle, mapped through the painter's last transform. The metrics
 * report the given size and the given widget's resolution, so fonts measure as they do on that
 * widget.
 */
#include "gui/main/drawn_texts.h"

#include <QWidget>
#include <utility>

DrawnTextRecorder::DrawnTextRecorder(const QWidget& like, QSize size)
    : dpiX_(like.logicalDpiX()), dpiY_(like.logicalDpiY()), size_(size) {}

DrawnTextRecorder::~DrawnTextRecorder() = default;

QPaintEngine* DrawnTextRecorder::paintEngine() const { return &engine_; }

// Leaves the list empty for the next paint.
std::vector<DrawnText> DrawnTextRecorder::Take() { return std::exchange(engine_.texts, {}); }

int DrawnTextRecorder::metric(PaintDeviceMetric metric) const {
  switch (metric) {
    case PdmWidth:
      return size_.width();
    case PdmHeight:
      return size_.height();
    case PdmWidthMM:
      // Pixels become millimetres through 25.4 mm per inch, written as 254 / 10 in integers: 960
      // pixels at 96 dpi give 960 * 254 / 960 = 254.
      return size_.width() * 254 / (10 * dpiX_);
    case PdmHeightMM:
      return size_.height() * 254 / (10 * dpiY_);
    case PdmNumColors:
      return 0;
    case PdmDepth:
      return 32;
    case PdmDpiX:
    case PdmPhysicalDpiX:
      return dpiX_;
    case PdmDpiY:
    case PdmPhysicalDpiY:
      return dpiY_;
    case PdmDevicePixelRatio:
      return 1;
    case PdmDevicePixelRatioScaled:
      return static_cast<int>(devicePixelRatioFScale());
    default:
      return QPaintDevice::metric(metric);
  }
}

DrawnTextRecorder::Engine::Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}

void DrawnTextRecorder::Engine::updateState(const QPaintEngineState& state) {
  // Only a changed transform is copied; it then holds for every text until the next change.
  if (state.state().testFlag(QPaintEngine::DirtyTransform)) transform = state.transform();
}

void DrawnTextRecorder::Engine::drawTextItem(const QPointF& origin, const QTextItem& item) {
  if (item.text().isEmpty()) return;
  // The origin is on the baseline, so the box runs from the ascent above it to the descent below,
  // across the text's advance.
  const QRectF rect(origin.x(), origin.y() - item.ascent(), item.width(),
                    item.ascent() + item.descent());
  texts.push_back({item.text(), transform.mapRect(rect)});
}
