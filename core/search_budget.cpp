#include "core/search_budget.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace ZV {
namespace {

// a * b + c for non-negative values, saturating instead of overflowing.
std::int64_t MulAddClamped(std::int64_t a, std::int64_t b, std::int64_t c) {
  std::int64_t product;
  std::int64_t sum;
  if (__builtin_mul_overflow(a, b, &product) || __builtin_add_overflow(product, c, &sum))
    return std::numeric_limits<std::int64_t>::max();
  return sum;
}

}  // namespace

CSearchBudget::CSearchBudget(CDataStream* parent, std::size_t handlers, std::int64_t blockSize)
    : parent_(parent), blockSize_(blockSize > 0 ? blockSize : 1), accounts_(handlers) {}

void CSearchBudget::Begin(std::size_t k, std::int64_t scanned) {
  current_ = k < accounts_.size() ? &accounts_[k] : nullptr;
  used_ = 0;
  cut_ = false;
  if (current_ == nullptr) return;
  const std::int64_t credit =
      MulAddClamped(kCreditPerByte, std::max<std::int64_t>(scanned, 0), kFirstCredit) -
      current_->spent;
  allowance_ = std::max(credit, kFloorBlocks * blockSize_);
}

bool CSearchBudget::End() {
  const bool cut = cut_;
  if (current_ != nullptr) {
    current_->spent += used_;
    reRead_ += used_;
    if (cut) ++cutSearches_;
  }
  current_ = nullptr;
  used_ = 0;
  cut_ = false;
  return cut;
}

std::int64_t CSearchBudget::Read(std::int64_t count, void* buffer) {
  if (current_ == nullptr) return parent_->Read(count, buffer);
  const std::int64_t size = parent_->GetSize();
  const std::int64_t position = parent_->GetPosition();
  if (count <= 0 || position >= size) return parent_->Read(count, buffer);
  count = std::min(count, size - position);
  const std::int64_t end = position + count;
  // The bytes before the frontier come first in the read: they are the ones
  // this handler has read before.
  const std::int64_t again = std::max<std::int64_t>(0, std::min(end, current_->frontier) - position);
  const std::int64_t left = std::max<std::int64_t>(0, allowance_ - used_);
  if (again <= left) {
    used_ += again;
    current_->frontier = std::max(current_->frontier, end);
    return parent_->Read(count, buffer);
  }
  // Cut: what the search may still re-read, then the rest as unreadable.
  cut_ = true;
  used_ += left;
  auto* out = static_cast<std::uint8_t*>(buffer);
  const std::int64_t got = left > 0 ? parent_->Read(left, out) : 0;
  std::memset(out + left, 0, static_cast<std::size_t>(count - left));
  parent_->SetPosition(end);
  return got;
}

}  // namespace ZV
