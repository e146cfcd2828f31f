#include "core/search_budget.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/clamped.h"

namespace ZV {

CSearchBudget::CSearchBudget(CDataStream* parent, std::size_t handlers, std::int64_t blockSize)
    : parent_(parent),
      blockSize_(blockSize > 0 ? blockSize : 1),
      accounts_(handlers),
      limit_(parent->GetSize()) {}

void CSearchBudget::SetPosition(std::int64_t position) {
  parent_->SetPosition(std::min(position, limit_));
}

std::int64_t CSearchBudget::Seek(std::int64_t offset, int origin) {
  std::int64_t base;
  if (origin == kFromBegin) base = 0;
  else if (origin == kFromCurrent) base = parent_->GetPosition();
  else if (origin == kFromEnd) base = limit_;
  else return parent_->GetPosition();
  std::int64_t to;
  if (__builtin_add_overflow(base, offset, &to)) to = offset < 0 ? 0 : limit_;
  SetPosition(std::max<std::int64_t>(to, 0));
  return parent_->GetPosition();
}

bool CSearchBudget::Open(std::size_t k, bool retry, std::int64_t* from) {
  current_ = k < accounts_.size() ? &accounts_[k] : nullptr;
  used_ = 0;
  retry_ = retry;
  cut_ = false;
  limit_ = parent_->GetSize();
  if (current_ == nullptr) return false;
  frontier_ = current_->frontier;
  reached_ = frontier_;
  *from = std::max<std::int64_t>(*from, 0);
  asked_ = *from;
  walked_ = -1;
  return true;
}

void CSearchBudget::Begin(std::size_t k, std::int64_t scanned, std::int64_t from) {
  if (!Open(k, false, &from)) return;
  const std::int64_t credit =
      MulAddClamped(kCreditPerByte, std::max<std::int64_t>(scanned, 0), kFirstCredit) -
      current_->spent;
  allowance_ = std::max(credit, kFloorBlocks * blockSize_);
  // A search of a handler cut before, reading on from its first byte inside
  // the stretch the cut search read, would meet the bytes read before up to
  // the frontier: where its credit ends short of that, so does its view.
  if (current_->cutBefore > from && frontier_ > from && frontier_ - from > allowance_)
    limit_ = std::min(limit_, from + allowance_);
}

void CSearchBudget::BeginRetry(std::size_t k, std::int64_t from, std::int64_t viewEnd) {
  if (!Open(k, true, &from)) return;
  limit_ = std::clamp(viewEnd, from, limit_);
  allowance_ =
      std::max(MulAddClamped(kRetryReadsPerByte, limit_ - from, 0), kFloorBlocks * blockSize_);
}

void CSearchBudget::BeginInner(std::size_t k, std::int64_t from, std::int64_t allowance,
                               std::int64_t viewEnd) {
  if (!Open(k, true, &from)) return;
  inner_ = Account{};
  current_ = &inner_;
  frontier_ = reached_ = 0;
  allowance_ = std::max(allowance, kFloorBlocks * blockSize_);
  // It cannot read on from its first byte past from + allowance_: its view
  // may end there (no nearer than viewEnd), so that a walk or a search for
  // an end marker stops there, as in a limited view.
  if (viewEnd >= 0) limit_ = std::min(limit_, std::max(viewEnd, AddClamped(from, allowance_)));
}

bool CSearchBudget::End() {
  const bool cut = cut_;
  if (current_ != nullptr && current_ != &inner_) {
    current_->frontier = reached_;
    // A retry reads from a credit of its own.
    if (!retry_) current_->spent += used_;
    if (cut) current_->cutBefore = std::max(current_->cutBefore, asked_);
  }
  current_ = nullptr;
  retry_ = false;
  cut_ = false;
  limit_ = parent_->GetSize();
  return cut;
}

std::int64_t CSearchBudget::Read(std::int64_t count, void* buffer) {
  if (current_ == nullptr) return parent_->Read(count, buffer);
  const std::int64_t size = limit_;
  const std::int64_t position = parent_->GetPosition();
  if (count <= 0 || position >= size) return 0;
  count = std::min(count, size - position);
  const std::int64_t end = position + count;
  asked_ = std::max(asked_, end);
  // The bytes before the frontier come first in the read: they are the ones
  // this handler's searches before this one have read. A retry counts every
  // byte it reads.
  const std::int64_t again =
      retry_ ? count : std::max<std::int64_t>(0, std::min(end, frontier_) - position);
  // A search may go back over what it reads: it is cut at twice its credit
  // (a retry at its own credit).
  const std::int64_t most = retry_ ? allowance_ : MulAddClamped(2, allowance_, 0);
  const std::int64_t left = std::max<std::int64_t>(0, most - used_);
  if (again <= left) {
    used_ += again;
    reached_ = std::max(reached_, end);
    return parent_->Read(count, buffer);
  }
  // Cut: what the search may still read, then the rest as unreadable. An
  // inner search, whose answer only tells of the file judged, sees the
  // stream end there instead, so that it stops at once.
  cut_ = true;
  used_ += left;
  if (current_ == &inner_) {
    limit_ = position + left;
    const std::int64_t got = left > 0 ? parent_->Read(left, buffer) : 0;
    reached_ = std::max(reached_, position + left);
    return got;
  }
  auto* out = static_cast<std::uint8_t*>(buffer);
  const std::int64_t got = left > 0 ? parent_->Read(left, out) : 0;
  reached_ = std::max(reached_, position + left);
  std::memset(out + left, 0, static_cast<std::size_t>(count - left));
  parent_->SetPosition(end);
  return got;
}

}  // namespace ZV
