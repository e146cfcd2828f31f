/*
 * Drives RunLaterStart with a round counter that only pause advances, and checks the result, the
 * number of raise requests and the number of pauses for each case.
 */
#include "gui/app/later_start.h"

#include <gtest/gtest.h>

namespace {

// Each round of a later start, scripted: from which round the running
// window answers, the lock is granted, and the wait is over (-1: never).
TEST(LaterStart, RaisesARunningWindowOrWaitsForTheLockOfAnEndingOne) {
  const struct {
    const char* name;
    int answersFrom;
    int lockFrom;
    int overFrom;
    LaterStartResult result;
    int rounds;
  } cases[] = {
      {"a running window answers at once", 0, -1, 50, LaterStartResult::kRaisedTheFirst, 1},
      {"the first is ending: its lock comes free", -1, 3, 50, LaterStartResult::kFirstNow, 4},
      {"the first is starting: its window answers later", 5, -1, 50,
       LaterStartResult::kRaisedTheFirst, 6},
      {"a window that answers wins over a free lock", 2, 2, 50,
       LaterStartResult::kRaisedTheFirst, 3},
      {"nobody answers and the lock stays held", -1, -1, 7, LaterStartResult::kNoAnswer, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int round = 0;
    int raises = 0;
    int pauses = 0;
    // from(first) is true from round first on; -1 means never. For lockFrom 3, rounds 0 to 2 fail
    // and round 3 takes the lock, giving 4 raises and 3 pauses.
    const auto from = [&round](int first) { return first >= 0 && round >= first; };
    const LaterStartResult result = RunLaterStart({
        [&] {
          ++raises;
          return from(c.answersFrom);
        },
        [&] { return from(c.lockFrom); },
        [&] { return !from(c.overFrom); },
        [&] {
          ++pauses;
          ++round;
        },
    });
    EXPECT_EQ(result, c.result);
    // Every round sends one raise request, and every round but the last pauses. With overFrom 7,
    // the time runs out at round 7, after 8 raises.
    EXPECT_EQ(raises, c.rounds);
    EXPECT_EQ(pauses, c.rounds - 1);
  }
}

}  // namespace
