#pragma once
// CWalkedEnd: what the stream the scan hands a search takes beside the
// CDataStream operations: how far a handler's walk read the file it reports
// cut by the medium's end (plugin/whole_file.h, ReportCutFile). A walk that
// reads through a buffer fetches more than it looks at; the bytes it looked
// at are the only ones its structure vouches for, and the scan lets the cut
// file hide no start behind them.

#include <cstdint>

class CWalkedEnd {
 public:
  // end: the absolute offset one past the last byte of the file's structure
  // the walk read (the end of the last record it checked). Told at most once
  // per search; a later call replaces an earlier one.
  virtual void TellWalkedEnd(std::int64_t end) = 0;

 protected:
  ~CWalkedEnd() = default;
};
