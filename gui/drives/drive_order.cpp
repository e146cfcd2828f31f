#include "gui/drives/drive_order.h"

namespace {

bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The end of the run of digits that starts at i.
qsizetype DigitsEnd(const QString& s, qsizetype i) {
  while (i < s.size() && IsDigit(s[i])) ++i;
  return i;
}

// <0, 0 or >0 as the number written in a[ai, aEnd) is below, equal to or
// above the one in b[bi, bEnd), of any length.
int CompareNumbers(const QString& a, qsizetype ai, qsizetype aEnd, const QString& b, qsizetype bi,
                   qsizetype bEnd) {
  while (ai < aEnd && a[ai] == u'0') ++ai;
  while (bi < bEnd && b[bi] == u'0') ++bi;
  if (aEnd - ai != bEnd - bi) return aEnd - ai < bEnd - bi ? -1 : 1;
  for (; ai < aEnd; ++ai, ++bi) {
    if (a[ai] != b[bi]) return a[ai] < b[bi] ? -1 : 1;
  }
  return 0;
}

}  // namespace

bool DriveNameBefore(const QString& a, const QString& b) {
  qsizetype i = 0;
  qsizetype j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      const qsizetype aEnd = DigitsEnd(a, i);
      const qsizetype bEnd = DigitsEnd(b, j);
      if (const int order = CompareNumbers(a, i, aEnd, b, j, bEnd); order != 0) return order < 0;
      i = aEnd;
      j = bEnd;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j];
    ++i;
    ++j;
  }
  if (i < a.size() || j < b.size()) return j < b.size();
  return a < b;
}
