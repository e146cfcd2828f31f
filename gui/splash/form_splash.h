#pragma once
// TFormSplash: the branded picture shown while the main window is built.
// Frameless and on top of other windows, except under a debugger, where it
// is an ordinary window that does not cover the debugger. Its timer closes
// (hides) it; the main window sets the time.

#include <QWidget>

class QLabel;
class QTimer;

class TFormSplash : public QWidget {
  Q_OBJECT

 public:
  explicit TFormSplash(QWidget* parent = nullptr);

  // Stops the timer and hides the window.
  void Timer1Timer();

  QLabel* Image = nullptr;
  QTimer* Timer1 = nullptr;

 protected:
  // FormShow: the window takes the picture's size.
  void showEvent(QShowEvent* event) override;
};

extern TFormSplash* FormSplash;
