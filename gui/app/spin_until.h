#pragma once
// For tests: turns the event loop until a condition holds or time is up.

#include <QCoreApplication>
#include <QElapsedTimer>

template <typename Done>
bool SpinUntil(Done done, int milliseconds = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < milliseconds) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return done();
}
