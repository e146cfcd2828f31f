#pragma once
// PieceMemory: stretches of a device's bytes held in memory, by their first
// byte; the oldest held are let go first. Stretches never overlap: one that
// would overlap a stretch held is not taken, so that every byte held was
// read once and is answered from one place.
//
// Each stretch takes a slot of slotBytes (it is no longer), so that the
// memory is budgetBytes at most whatever the stretches' lengths, and a slot
// let go is used again as it is: holding pieces costs no allocation once the
// memory is full. The slots lie in one region of large pages
// (large_pages.h), mapped at the first stretch taken and given back by
// Clear. A stretch that begins where the last one taken ends is
// added to it while its slot has room (a sequence of small reads fills one
// slot).
//
// Each stretch may name sectors of it that could not be read (held as
// zeros): the caller tells them apart from the bytes read.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "platform/large_pages.h"

namespace plat {

class PieceMemory {
 public:
  struct Piece {
    std::int64_t end;                       // exclusive byte offset
    std::uint8_t* bytes;                    // a slot; its first end - first bytes held
    std::vector<std::int64_t> badSectors;   // by sector number, sorted
  };
  using Held = std::map<std::int64_t, Piece>;

  PieceMemory(std::int64_t budgetBytes, std::int64_t slotBytes)
      : slotBytes_(slotBytes), slots_(budgetBytes / slotBytes) {}

  // Takes a copy of the bytes of [from, to) with their bad sectors, unless
  // the stretch is empty, longer than a slot, or overlaps one held (or the
  // memory could not be mapped). False when it was not taken.
  bool Keep(std::int64_t from, std::int64_t to, const std::uint8_t* bytes,
            std::vector<std::int64_t> badSectors);
  void Clear();
  // Holds budgetBytes from now on; a budget of another number of slots
  // lets go of every stretch held (Clear).
  void SetBudget(std::int64_t budgetBytes);

  // The stretch that holds the byte at offset, or null.
  const Held::value_type* At(std::int64_t offset) const;
  // The first byte of the first stretch that starts past offset; limit when
  // none starts before limit.
  std::int64_t NextStart(std::int64_t offset, std::int64_t limit) const;
  // Every stretch held, by first byte.
  const Held& Pieces() const { return held_; }

 private:
  // A slot not holding a stretch; null when none is left.
  std::uint8_t* TakeSlot();

  std::int64_t slotBytes_;
  std::int64_t slots_;
  LargePageRegion region_;
  std::int64_t slotsUsed_ = 0;       // slots of the region handed out so far
  std::vector<std::uint8_t*> free_;  // slots handed out and let go
  Held held_;
  std::deque<std::int64_t> order_;  // first bytes, oldest first
};

}  // namespace plat
