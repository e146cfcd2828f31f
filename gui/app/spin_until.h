#pragma once
// For tests and benchmarks: turns the event loop until a condition holds or
// time is up. Tests wait through WaitUntil (wait_until.h), which says what
// a wait that ran out was waiting for.

#include <QCoreApplication>
#include <QElapsedTimer>

// The bound of a wait for an event: a minute, far above what the event takes
// on a loaded machine; only a wait that will never end reaches it.
constexpr int kEventWaitMilliseconds = 60000;

template <typename Done>
bool SpinUntil(Done done, int milliseconds = kEventWaitMilliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < milliseconds) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return done();
}
