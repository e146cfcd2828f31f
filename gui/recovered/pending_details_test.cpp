// Which rows get their thumbnail and properties next, and which rows a view
// shows, without any widget.
#include <gtest/gtest.h>

#include <vector>

#include "gui/recovered/pending_details.h"

namespace {

CPendingDetails RowsUpTo(int count) {
  CPendingDetails pending;
  for (int row = 0; row < count; ++row) pending.Add(row);
  return pending;
}

TEST(PendingDetails, ShownRowsFirstThenTheLowestOthersEachOnce) {
  CPendingDetails pending = RowsUpTo(10);
  // Rows 4..6 on screen, at most two per pass.
  EXPECT_EQ(pending.TakeRange(4, 6, 2), (std::vector<int>{4, 5}));
  EXPECT_EQ(pending.TakeRange(4, 6, 2), (std::vector<int>{6}));
  EXPECT_TRUE(pending.TakeRange(4, 6, 2).empty());  // nothing shown is left
  EXPECT_FALSE(pending.Pending(5));
  EXPECT_TRUE(pending.Pending(7));
  // The idle queue: the shown rows (8 and 9 after a scroll), then from the top.
  EXPECT_EQ(pending.TakeNext(8, 20, 3), (std::vector<int>{8, 9, 0}));
  EXPECT_EQ(pending.TakeNext(8, 20, 3), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(pending.TakeNext(0, -1, 3), (std::vector<int>{7}));  // nothing shown
  EXPECT_TRUE(pending.Empty());
  EXPECT_TRUE(pending.TakeNext(0, 9, 3).empty());
}

TEST(PendingDetails, ClearingTheListDropsEveryPendingRow) {
  CPendingDetails pending = RowsUpTo(5);
  pending.Clear();
  EXPECT_TRUE(pending.Empty());
  EXPECT_TRUE(pending.TakeNext(0, 4, 10).empty());
  // Rows of the next list count from 0 again.
  pending.Add(0);
  EXPECT_EQ(pending.Count(), 1u);
  EXPECT_EQ(pending.TakeNext(0, -1, 10), (std::vector<int>{0}));
}

TEST(ShownRows, FoundByBisectionAndBoundedByTheWalk) {
  struct Case {
    int count, firstShown, lastShown, maxRows;
    RowSpan expected;
  } cases[] = {
      {100, 40, 59, 500, {40, 59}},    // scrolled into the middle
      {100, 0, 19, 500, {0, 19}},      // at the top
      {10, 0, 9, 500, {0, 9}},         // every row fits
      {100, 90, 99, 500, {90, 99}},    // at the end
      {100, 40, 59, 5, {40, 44}},      // no more than maxRows
      {0, 0, -1, 500, {0, -1}},        // an empty list
      {100, 100, 99, 500, {100, 99}},  // scrolled past every row
  };
  for (const Case& c : cases) {
    int asked = 0;
    const RowSpan span = ShownRows(
        c.count,
        [&](int row) {
          ++asked;
          EXPECT_GE(row, 0);
          EXPECT_LT(row, c.count);
          return row < c.firstShown   ? RowPlace::kBefore
                 : row <= c.lastShown ? RowPlace::kShown
                                      : RowPlace::kAfter;
        },
        c.maxRows);
    EXPECT_EQ(span.first, c.expected.first) << c.count << " " << c.firstShown;
    EXPECT_EQ(span.last, c.expected.last) << c.count << " " << c.firstShown;
    // Bisection and the walk: never a question per row of a long list.
    EXPECT_LE(asked, 8 + std::min(c.maxRows, c.lastShown - c.firstShown + 2)) << c.count;
  }
}

}  // namespace
