#include "platform/piece_memory.h"

#include <cstring>
#include <utility>

namespace plat {

bool PieceMemory::Keep(std::int64_t from, std::int64_t to, const std::uint8_t* bytes,
                       std::vector<std::int64_t> badSectors) {
  if (to <= from || to - from > budget_) return false;
  const auto next = held_.lower_bound(from);
  if (At(from) != nullptr || (next != held_.end() && next->first < to)) return false;
  while (bytes_ + (to - from) > budget_ && !order_.empty()) {
    const auto old = held_.find(order_.front());
    order_.pop_front();
    if (old == held_.end()) continue;
    bytes_ -= old->second.end - old->first;
    held_.erase(old);
  }
  Piece piece;
  piece.end = to;
  piece.bytes = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(to - from));
  std::memcpy(piece.bytes.get(), bytes, static_cast<std::size_t>(to - from));
  piece.badSectors = std::move(badSectors);
  held_.emplace(from, std::move(piece));
  order_.push_back(from);
  bytes_ += to - from;
  return true;
}

void PieceMemory::Clear() {
  held_.clear();
  order_.clear();
  bytes_ = 0;
}

const PieceMemory::Held::value_type* PieceMemory::At(std::int64_t offset) const {
  auto it = held_.upper_bound(offset);
  if (it == held_.begin()) return nullptr;
  --it;
  return it->second.end > offset ? &*it : nullptr;
}

std::int64_t PieceMemory::NextStart(std::int64_t offset, std::int64_t limit) const {
  const auto next = held_.upper_bound(offset);
  return next != held_.end() && next->first < limit ? next->first : limit;
}

}  // namespace plat
