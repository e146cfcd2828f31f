/*
 * Holds stretches of device bytes in fixed-size slots taken from one large-page region. Keep turns
 * away empty, oversized and overlapping stretches. It then appends a stretch to the last one taken
 * when it follows on and fits, or else frees the oldest stretches, in the order held in order_,
 * until a slot is free and copies the stretch into it. TakeSlot reuses freed slots before handing
 * out the region's next unused one, and maps the region on first need. At and NextStart look
 * stretches up in held_, keyed by first byte. Clear and a changed SetBudget drop everything and
 * release the region.
 */
#include "platform/piece_memory.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace plat {

bool PieceMemory::Keep(std::int64_t from, std::int64_t to, const std::uint8_t* bytes,
                       std::vector<std::int64_t> badSectors) {
  // A budget below one slot makes slots_ 0, and then every stretch is refused. With a budget of
  // 300 and slots of 100, a 101-byte stretch is refused.
  if (to <= from || to - from > slotBytes_ || slots_ <= 0) return false;
  const auto next = held_.lower_bound(from);
  // An overlap is either a stretch holding from, or the first stretch starting at or after from
  // that begins before to. For a held [100,200), [50,101) gets lower_bound 100 < 101 and is
  // refused.
  if (At(from) != nullptr || (next != held_.end() && next->first < to)) return false;
  if (!order_.empty() && badSectors.empty()) {
    // Behind the last stretch taken, in its slot while it has room.
    const auto last = held_.find(order_.back());
    // The new stretch and the last one must both be free of bad sectors, so each piece's
    // badSectors list stays its own. For example, last [500,550) with new [550,600) gives 600 -
    // 500 = 100, which fits a 100-byte slot, so the new bytes land at offset 50.
    if (last != held_.end() && last->second.end == from && last->second.badSectors.empty() &&
        to - last->first <= slotBytes_) {
      std::memcpy(last->second.bytes + (from - last->first), bytes,
                  static_cast<std::size_t>(to - from));
      last->second.end = to;
      return true;
    }
  }
  // Frees the oldest stretches until fewer than slots_ are held, so that TakeSlot has a freed slot
  // to give.
  while (static_cast<std::int64_t>(held_.size()) >= slots_ && !order_.empty()) {
    const auto old = held_.find(order_.front());
    order_.pop_front();
    // An order_ entry with no piece under it is dropped without freeing a slot.
    if (old == held_.end()) continue;
    free_.push_back(old->second.bytes);
    held_.erase(old);
  }
  Piece piece;
  piece.bytes = TakeSlot();
  // Stretches evicted above stay evicted even when no slot is found.
  if (piece.bytes == nullptr) return false;
  std::memcpy(piece.bytes, bytes, static_cast<std::size_t>(to - from));
  piece.end = to;
  piece.badSectors = std::move(badSectors);
  held_.emplace(from, std::move(piece));
  order_.push_back(from);
  return true;
}

std::uint8_t* PieceMemory::TakeSlot() {
  if (!free_.empty()) {
    std::uint8_t* slot = free_.back();
    free_.pop_back();
    return slot;
  }
  if (slotsUsed_ >= slots_) return nullptr;
  // The region is sized for all slots_ at once, so later slots never need another mapping.
  if (region_.Base() == nullptr &&
      !region_.Map(static_cast<std::size_t>(slots_) * static_cast<std::size_t>(slotBytes_)))
    return nullptr;
  // Slot k starts k * slotBytes_ into the region; with 100-byte slots the third one is at Base() +
  // 200.
  return region_.Base() + slotsUsed_++ * slotBytes_;
}

void PieceMemory::Clear() {
  held_.clear();
  order_.clear();
  free_.clear();
  slotsUsed_ = 0;
  region_.Release();
}

void PieceMemory::SetBudget(std::int64_t budgetBytes) {
  // A negative budget counts as zero. A budget of 399 with 100-byte slots gives 3 slots, the same
  // as 300, so nothing is dropped.
  const std::int64_t slots = std::max<std::int64_t>(budgetBytes, 0) / slotBytes_;
  if (slots == slots_) return;
  // Clear must come first: the region was mapped for the old slot count, and slotsUsed_ indexes
  // into it.
  Clear();
  slots_ = slots;
}

const PieceMemory::Held::value_type* PieceMemory::At(std::int64_t offset) const {
  // Stretches never overlap, so only the last one starting at or before offset can hold it.
  // Because end is exclusive, a held [200,300) answers At(299) but not At(300).
  auto it = held_.upper_bound(offset);
  if (it == held_.begin()) return nullptr;
  --it;
  return it->second.end > offset ? &*it : nullptr;
}

std::int64_t PieceMemory::NextStart(std::int64_t offset, std::int64_t limit) const {
  // upper_bound skips a stretch starting exactly at offset: with stretches at 100 and 200,
  // NextStart(100, 1000) gives 200.
  const auto next = held_.upper_bound(offset);
  return next != held_.end() && next->first < limit ? next->first : limit;
}

}  // namespace plat
