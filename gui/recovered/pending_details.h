#pragma once
// The rows of the recovered-file list whose thumbnail and properties text are
// still to be made, and which of them to make next; and which rows a view
// shows. Plain logic: the window asks, this answers.
//
// A scan lists each file as soon as it is saved, with its type's icon in
// place of the thumbnail and no properties. Making both reads the saved file
// again and decodes the picture, which costs many times what saving the file
// does; done for every file while the scan ran, it made the scan through the
// window several times slower than the same scan without a window. So the
// window makes them later: for rows on screen, a few in each event pass of
// the scan, and for every other row a few per timer tick once the scan has
// returned, rows on screen first (so rows scrolled into view come next).

#include <cstddef>
#include <functional>
#include <set>
#include <vector>

class CPendingDetails {
 public:
  // A new row (rows are numbered as in the list, from 0).
  void Add(int row) { rows_.insert(row); }
  // The list was emptied: nothing is pending any more.
  void Clear() { rows_.clear(); }
  bool Empty() const { return rows_.empty(); }
  std::size_t Count() const { return rows_.size(); }
  bool Pending(int row) const { return rows_.count(row) > 0; }

  // At most budget pending rows of first..last, lowest first; they are no
  // longer pending.
  std::vector<int> TakeRange(int first, int last, std::size_t budget);
  // At most budget rows: the pending rows of first..last, then the lowest
  // pending rows elsewhere; they are no longer pending.
  std::vector<int> TakeNext(int first, int last, std::size_t budget);

 private:
  std::set<int> rows_;
};

// Where a view shows a row: before the part on screen (scrolled past), on
// screen, or after it.
enum class RowPlace { kBefore, kShown, kAfter };

// The rows a view shows, first..last; empty (last < first) when it shows
// none. Rows are laid out in order, so the shown ones are consecutive: the
// first is found by bisection and at most maxRows are walked from it. place
// is asked about rows below count only.
struct RowSpan {
  int first = 0;
  int last = -1;
  bool Empty() const { return last < first; }
};
RowSpan ShownRows(int count, const std::function<RowPlace(int row)>& place, int maxRows);
