#include "plugin/buffered_reader.h"

#include <algorithm>
#include <cstring>

#include "plugin/data_stream.h"

bool BufferedReader::Ensure(std::int64_t count) {
  if (count < 0 || count > Remaining()) return false;
  if (pos_ >= bufStart_ && pos_ + count <= bufStart_ + bufLen_) return true;
  const std::int64_t size = static_cast<std::int64_t>(buffer_.size());
  const std::int64_t n = std::min(size, limit_ - pos_);
  stream_->SetPosition(pos_);
  ++reads_;
  const std::int64_t got =
      stream_->GetPosition() == pos_ ? stream_->Read(n, buffer_.data()) : 0;
  bufStart_ = pos_;
  bufLen_ = n;
  bufShort_ = got < n;
  return count <= bufLen_;
}

bool BufferedReader::Fetch(void* out, std::int64_t count) {
  if (count < 0 || count > Remaining()) return Fail();
  if (count == 0) return true;
  const std::int64_t size = static_cast<std::int64_t>(buffer_.size());
  if (count <= size && Ensure(count) && !bufShort_) {
    std::memcpy(out, buffer_.data() + (pos_ - bufStart_), static_cast<std::size_t>(count));
  } else {
    // Larger than the buffer, or from a piece with lost bytes: read it exactly.
    ++reads_;
    if (!ReadExactly(out, count)) return Fail();
  }
  pos_ += count;
  return true;
}

bool BufferedReader::Peek(std::int64_t count, std::span<const std::uint8_t>* out) {
  if (count < 0 || count > static_cast<std::int64_t>(buffer_.size()) || !Ensure(count))
    return Fail();
  *out = std::span<const std::uint8_t>(buffer_.data() + (pos_ - bufStart_),
                                       static_cast<std::size_t>(count));
  return true;
}

std::int64_t BufferedReader::Find(std::span<const std::uint8_t> pattern, std::int64_t until) {
  const std::int64_t plen = static_cast<std::int64_t>(pattern.size());
  const std::int64_t size = static_cast<std::int64_t>(buffer_.size());
  if (plen == 0 || plen >= size) return -1;
  const std::int64_t end = (until < 0 || until > limit_) ? limit_ : until;
  while (end - pos_ >= plen) {
    // The piece in the buffer is searched from the position on; a fill from
    // the position only when it holds less than the pattern there (a search
    // resumed behind a match reads nothing again).
    if (pos_ < bufStart_ || pos_ + plen > bufStart_ + bufLen_) Ensure(std::min(size, end - pos_));
    const std::int64_t avail = std::min(bufStart_ + bufLen_, end) - pos_;
    if (avail < plen) break;
    const std::uint8_t* base = buffer_.data() + (pos_ - bufStart_);
    const std::uint8_t* hit =
        std::search(base, base + avail, pattern.begin(), pattern.end());
    if (hit != base + avail) {
      pos_ += hit - base;
      return pos_;
    }
    // Keep the last plen - 1 bytes: a match may straddle two pieces.
    pos_ += avail - (plen - 1);
  }
  return -1;
}
