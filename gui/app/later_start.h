#pragma once
// What a start of the program does that finds the instance lock held by
// another: it asks that instance's window to come forward and ends, as the
// user wanted the program's window; or, where no window answers because the
// other instance is ending (it holds the lock until its process is gone) or
// has not yet opened its window, it tries again until the lock is free and
// then starts as the first instance. A start that ended with no window while
// one was on its way out, or minimised, left the user with nothing.
// Plain logic over the steps, which the main routine gives.

#include <functional>

enum class LaterStartResult {
  kRaisedTheFirst,  // the running window took the raise request: end
  kFirstNow,        // the lock was granted: start as the first instance
  kNoAnswer,        // neither before the wait ended
};

struct LaterStartSteps {
  std::function<bool()> raiseFirst;  // sends the raise request; true when delivered
  std::function<bool()> takeLock;    // true once the instance lock is granted
  std::function<bool()> timeLeft;    // false once the wait is over
  std::function<void()> pause;       // between two rounds
};

// Tries the raise request, then the lock, once a round, until one succeeds
// or no time is left.
LaterStartResult RunLaterStart(const LaterStartSteps& steps);
