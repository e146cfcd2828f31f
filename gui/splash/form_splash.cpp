/*
 * Builds the splash window, which is frameless and on top unless a debugger traces the process,
 * sizes and centres it on its picture when shown, and closes it when its repeating timer fires;
 * the timer is connected here but not started.
 */
#include "gui/splash/form_splash.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>

#include "gui/splash/debugger.h"

TFormSplash* FormSplash = nullptr;

TFormSplash::TFormSplash(QWidget* parent) : QWidget(parent) {
  setObjectName("FormSplash");
  Qt::WindowFlags flags = Qt::Window;
  if (!RunsUnderDebugger()) flags = Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
  setWindowFlags(flags);
  resize(688, 446);
  Image = new QLabel(this);
  Image->setObjectName("Image");
  Image->setGeometry(0, 0, 688, 446);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setSingleShot(false);
  connect(Timer1, &QTimer::timeout, this, &TFormSplash::Timer1Timer);
}

void TFormSplash::showEvent(QShowEvent* event) {
  // The label's pixmap sets the size, so an empty pixmap gives a zero-size window.
  const QSize size = Image->pixmap().size();
  Image->setGeometry(0, 0, size.width(), size.height());
  resize(size);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  QWidget::showEvent(event);
}

void TFormSplash::Timer1Timer() {
  // Stopping first keeps the repeating timer from firing again.
  Timer1->stop();
  close();
}
