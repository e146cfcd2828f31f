/*
 * Each round tries the raise request before the lock, so an answering window wins over a free
 * lock; time is checked only after both fail, then the loop pauses.
 */
#include "gui/app/later_start.h"

LaterStartResult RunLaterStart(const LaterStartSteps& steps) {
  for (;;) {
    if (steps.raiseFirst()) return LaterStartResult::kRaisedTheFirst;
    if (steps.takeLock()) return LaterStartResult::kFirstNow;
    if (!steps.timeLeft()) return LaterStartResult::kNoAnswer;
    steps.pause();
  }
}
