#pragma once
// CMediumEnd: what a source whose medium may end short of its blocks tells
// its reader beside the CDataSource operations. A disk-image file's size
// need not be a whole number of blocks (its last block reads as its last
// bytes and zeros), and its data may end before the size it was opened
// with (the file cut while it is read, or a file system that claims more
// than it holds). The medium's last byte is the last byte it holds: a
// reader saves nothing past it and asks nothing past it.

#include <cstdint>

class CMediumEnd {
 public:
  // The bytes the medium holds, as known now: at most block count × block
  // size; less where its last block is short, or where a read met the end
  // of its data (a read that ended there failed with ERROR_HANDLE_EOF).
  virtual std::int64_t MediumBytes() = 0;

 protected:
  ~CMediumEnd() = default;
};
