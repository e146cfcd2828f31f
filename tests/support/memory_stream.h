#pragma once
// A CDataStream over bytes in memory, for handler tests and fuzz targets
// (header-only, so fuzz targets use it without the test library).
//
// It keeps the stream contract: positions clamp into 0..size, reads stop at
// the end and advance by the clamped count. Bytes in the unreadable ranges
// arrive as zeros and are left out of the result, as a data-source stream
// delivers failed blocks. Every read is counted, with the furthest byte it
// touched, so tests can check how much a search read.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "plugin/data_stream.h"

namespace zvtest {

class MemoryStream : public CDataStream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  MemoryStream(const std::uint8_t* data, std::size_t size) : bytes_(data, data + size) {}

  std::vector<std::uint8_t>& Bytes() { return bytes_; }

  std::int64_t GetPosition() override { return pos_; }
  void SetPosition(std::int64_t position) override {
    pos_ = std::clamp<std::int64_t>(position, 0, GetSize());
  }
  std::int64_t Seek(std::int64_t offset, int origin) override {
    if (origin == kFromBegin) SetPosition(offset);
    if (origin == kFromCurrent) SetPosition(pos_ + offset);
    if (origin == kFromEnd) SetPosition(GetSize() + offset);
    return pos_;
  }
  std::int64_t GetSize() override { return static_cast<std::int64_t>(bytes_.size()); }
  std::int64_t Read(std::int64_t count, void* buffer) override {
    ++reads;
    std::int64_t n = std::clamp<std::int64_t>(count, 0, GetSize() - pos_);
    auto* out = static_cast<std::uint8_t*>(buffer);
    if (n > 0) std::memcpy(out, bytes_.data() + pos_, static_cast<std::size_t>(n));
    std::int64_t good = n;
    auto lose = [&](std::int64_t first, std::int64_t end) {
      std::int64_t a = std::max(first, pos_), b = std::min(end, pos_ + n);
      if (a >= b) return;
      std::memset(out + (a - pos_), 0, static_cast<std::size_t>(b - a));
      good -= b - a;
    };
    for (const auto& [first, end] : unreadable) lose(first, end);
    lose(shortFrom, INT64_MAX);
    bytesRead += n;
    furthestRead = std::max(furthestRead, pos_ + n);
    pos_ += n;
    return good;
  }

  // [first, end) byte ranges that cannot be read; they must not overlap each
  // other or the range from shortFrom.
  std::vector<std::pair<std::int64_t, std::int64_t>> unreadable;
  // Offset from which every byte is unreadable; the default never is.
  std::int64_t shortFrom = INT64_MAX;
  // Read accounting.
  int reads = 0;
  std::int64_t bytesRead = 0;
  std::int64_t furthestRead = 0;

 private:
  std::vector<std::uint8_t> bytes_;
  std::int64_t pos_ = 0;
};

// A MemoryStream that also keeps the count that each read asked for, for
// tests of how a stream is read in pieces.
class PieceRecordingStream : public MemoryStream {
 public:
  using MemoryStream::MemoryStream;
  std::int64_t Read(std::int64_t count, void* buffer) override {
    asked.push_back(count);
    return MemoryStream::Read(count, buffer);
  }
  std::vector<std::int64_t> asked;
};

}  // namespace zvtest
