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
  readEnd_ = std::max(readEnd_, pos_ + n);
  if (bufShort_) NoteShort(bufStart_, bufStart_ + bufLen_);
  return count <= bufLen_;
}

void BufferedReader::NoteShort(std::int64_t from, std::int64_t to) {
  if (shortFrom_ < 0 && to > markFrom_) shortFrom_ = std::max(from, markFrom_);
}

void BufferedReader::MarkUnreadable(std::int64_t from) {
  markFrom_ = from;
  shortFrom_ = -1;
  // The piece in the buffer may hold unreadable bytes past the mark.
  if (bufShort_) NoteShort(bufStart_, bufStart_ + bufLen_);
}

std::int64_t BufferedReader::FirstUnreadable(std::int64_t blockSize) {
  if (shortFrom_ < 0) return -1;
  const std::int64_t size = static_cast<std::int64_t>(buffer_.size());
  // A block the buffer cannot take is not read again: the piece's start.
  if (blockSize <= 0 || blockSize > size) return shortFrom_;
  const std::int64_t end = std::min(readEnd_, limit_);
  // The buffer is read into: nothing in it stays valid.
  bufLen_ = 0;
  bufShort_ = false;
  // Pieces that read whole hold no such block; a short one is read block
  // by block. Each step moves forward by a piece or a block.
  for (std::int64_t at = shortFrom_ / blockSize * blockSize; at < end;) {
    const std::int64_t n = std::min(size / blockSize * blockSize, end - at);
    stream_->SetPosition(at);
    ++reads_;
    if (stream_->GetPosition() == at && stream_->Read(n, buffer_.data()) == n) {
      at += n;
      continue;
    }
    for (const std::int64_t stop = at + n; at < stop; at += blockSize) {
      const std::int64_t b = std::min(blockSize, stop - at);
      stream_->SetPosition(at);
      ++reads_;
      if (stream_->GetPosition() != at || stream_->Read(b, buffer_.data()) < b) return at;
    }
  }
  return -1;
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
    readEnd_ = std::max(readEnd_, pos_ + count);
    if (!ReadExactly(out, count)) {
      NoteShort(pos_, pos_ + count);
      return Fail();
    }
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
