/*
 * Takes pending rows from the ordered set, rows in the shown range first, and finds a view's shown
 * rows by a bisection for the first row not before the screen, then a walk bounded by maxRows.
 */
#include "gui/recovered/pending_details.h"

std::vector<int> CPendingDetails::TakeRange(int first, int last, std::size_t budget) {
  std::vector<int> taken;
  for (auto at = rows_.lower_bound(first);
       at != rows_.end() && *at <= last && taken.size() < budget;) {
    taken.push_back(*at);
    // erase returns the next element, so the loop moves on as it removes.
    at = rows_.erase(at);
  }
  return taken;
}

std::vector<int> CPendingDetails::TakeNext(int first, int last, std::size_t budget) {
  std::vector<int> taken = TakeRange(first, last, budget);
  // Fills the rest of the budget from the lowest pending rows: with 0..3 and 7..9 pending, range
  // 8..20 and budget 3 give 8, 9, 0.
  while (taken.size() < budget && !rows_.empty()) {
    taken.push_back(*rows_.begin());
    rows_.erase(rows_.begin());
  }
  return taken;
}

RowSpan ShownRows(int count, const std::function<RowPlace(int row)>& place, int maxRows) {
  // The first row that is not before the shown part.
  int low = 0, high = count;
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (place(middle) == RowPlace::kBefore) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  // Starts empty at low, so when low reaches count the span stays empty, as {100, 99}.
  RowSpan span{low, low - 1};
  while (span.last + 1 < count && span.last - span.first + 1 < maxRows &&
         place(span.last + 1) == RowPlace::kShown) {
    ++span.last;
  }
  return span;
}
