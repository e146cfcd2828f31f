#pragma once
// EndCodeSearch: the running end of a program stream whose items cannot be
// followed, found by looking at its bytes for program end codes.
//
// A search from the block p looks at every end code 00 00 01 B9 that starts
// at p + 4 or later and ends at or before the limit (p + max). An end code
// followed at once by a pack start code lets the stream go on; the first one
// that is not (other bytes, or the data's end) ends it. The running end is
// just past that end code, or else just past the last end code met, or else
// p + 4.
//
// Which end codes exist, and which of them end a stream, does not depend on
// where the search began. So one record serves the blocks that follow: the
// search keeps where it began, how far it has looked (its frontier), the last
// end code it met and the one that ended it. A search from a later block
// inside that extent takes the answer from the record, or goes on from the
// frontier; the medium is read about once, however many blocks ask. Without
// the record, a long stream refused for want of an end code would be searched
// up to max again from nearly every block inside it.
//
// The record is sealed with the first bytes of the block where it began (a
// pack start code and the clock that follows it), read again before the
// record is used: a new scan of another medium that happens to reuse the
// stream object and its size does not take the old answers.

#include <cstdint>
#include <span>

#include "plugin/search_memo.h"

class CDataStream;

namespace mpeg {

class EndCodeSearch {
 public:
  // Called at the top of every FindStart: a record of another stream, or of
  // an earlier scan, is forgotten.
  void Observe(CDataStream* stream, std::int64_t position);

  // The running end for the block p (at a pack start code) and the limit
  // p + max. head: the first bytes at p (at least 4), as read by the caller.
  // buffer: the handler's read buffer (at least 64 bytes).
  std::int64_t RunningEnd(CDataStream* stream, std::span<std::uint8_t> buffer, std::int64_t p,
                          std::int64_t limit, std::span<const std::uint8_t> head);

 private:
  struct Learnt {
    std::int64_t lastCode = -1;  // the last end code met that lets the stream go on
    std::int64_t finalCode = -1;  // the end code that ended the search
  };
  // Looks from `from` (at or after the record's start) up to limit, adding
  // to the record.
  void Search(CDataStream* stream, std::span<std::uint8_t> buffer, std::int64_t from,
              std::int64_t limit);
  // Whether the bytes of the seal are still those on the stream.
  bool SealHolds(CDataStream* stream);

  zv::SearchMemo<Learnt> memo_;
};

}  // namespace mpeg
