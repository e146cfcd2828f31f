#pragma once
// For the window tests: a paint device that keeps every text drawn on it
// with the rectangle it takes, so that a test can tell whether a delegate
// drew a text whole and where. Nothing else drawn is kept.

#include <QPaintDevice>
#include <QPaintEngine>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <vector>

struct DrawnText {
  QString text;
  QRectF rect;  // in the device's coordinates: the advance, ascent to descent
};

class DrawnTextRecorder : public QPaintDevice {
 public:
  // like: the widget whose resolution the device takes, so that the fonts
  // measure as they do on it.
  DrawnTextRecorder(const QWidget& like, QSize size);
  ~DrawnTextRecorder() override;

  QPaintEngine* paintEngine() const override;
  // The texts drawn since the last Take, in drawing order; empty ones left out.
  std::vector<DrawnText> Take();

 protected:
  int metric(PaintDeviceMetric metric) const override;

 private:
  class Engine : public QPaintEngine {
   public:
    Engine();
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& state) override;
    void drawTextItem(const QPointF& origin, const QTextItem& item) override;
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {
    }
    void drawRects(const QRectF*, int) override {}
    void drawRects(const QRect*, int) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    Type type() const override { return QPaintEngine::User; }

    QTransform transform;
    std::vector<DrawnText> texts;
  };

  int dpiX_;
  int dpiY_;
  QSize size_;
  mutable Engine engine_;
};
