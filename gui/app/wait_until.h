#pragma once
// For tests: waits for the event a test needs, turning the event loop. The
// bound is only a guard, far above what a loaded machine takes (several test
// programs at once on every core, a sanitized build): a wait that reaches it
// fails and names what it waited for.

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "gui/app/spin_until.h"

template <typename Done>
::testing::AssertionResult WaitUntil(const char* what, Done done,
                                     int milliseconds = kEventWaitMilliseconds) {
  QElapsedTimer timer;
  timer.start();
  if (SpinUntil(done, milliseconds)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "gave up after " << timer.elapsed() / 1000.0 << " s waiting for " << what;
}
