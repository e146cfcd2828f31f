#pragma once
// TFormAbout: the about box. The branding's about picture, logo and web
// address, and an OK button; hovering over the address colours it red and
// clicking it opens it (http and https only). Two hidden key sequences,
// typed with Shift and Alt held, show a hidden picture for 15 ticks of the
// timer and a credit line.

#include <QDialog>

#include "gui/about/hidden_sequences.h"

class QLabel;
class QPushButton;
class QTimer;

class TFormAbout : public QDialog {
  Q_OBJECT

 public:
  // Ticks of Timer1 that the hidden picture stays.
  static constexpr int kHiddenPictureTicks = 15;

  explicit TFormAbout(QWidget* parent = nullptr);

  void LabelURLMouseEnter();
  void LabelURLMouseLeave();
  void LabelURLClick();
  void Timer1Timer();
  // The hidden picture, decoded from the program's data.
  static QImage HiddenPicture();

  QLabel* Image = nullptr;
  QWidget* PanelBottom = nullptr;
  QLabel* LabelURL = nullptr;
  QLabel* ImageUpgrade = nullptr;
  QPushButton* BtnOK = nullptr;
  QTimer* Timer1 = nullptr;

  int CountDown() const { return countDown_; }
  const THiddenSequences& Sequences() const { return sequences_; }

 protected:
  // FormShow.
  void showEvent(QShowEvent* event) override;
  // FormKeyDown.
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetUrlColour(const QColor& colour);

  int countDown_ = 0;
  THiddenSequences sequences_;
};

extern TFormAbout* FormAbout;
