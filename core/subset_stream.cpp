#include "core/subset_stream.h"

#include <limits>

#include "core/stream_seek.h"

namespace ZV {

void CSubsetStream::SetPosition(std::int64_t position) {
  if (position < 0) position = 0;
  else if (position > GetSize()) position = GetSize();
  position_ = position;
}

std::int64_t CSubsetStream::Seek(std::int64_t offset, int origin) {
  std::int64_t target;
  if (SeekTarget(origin, offset, position_, GetSize(), &target)) SetPosition(target);
  return position_;
}

std::int64_t CSubsetStream::Read(std::int64_t count, void* buffer) {
  const std::int64_t left = GetSize() - position_;
  if (count > left) count = left;
  // Nothing to read (also in a window of negative size): the position stays.
  if (count <= 0) return 0;
  std::int64_t from;
  if (__builtin_add_overflow(start_, position_, &from) || from < 0) {
    // Bytes before the parent's first one do not exist; the parent would
    // clamp the position to 0 and hand out bytes from the wrong place.
    position_ += count;
    return 0;
  }
  const std::int64_t parentPosition = parent_->GetPosition();
  parent_->SetPosition(from);
  const std::int64_t result = parent_->Read(count, buffer);
  position_ += count;
  parent_->SetPosition(parentPosition);
  return result;
}

}  // namespace ZV
