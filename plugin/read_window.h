#pragma once
// ReadWindow: what the stream readers of the plugin framework share. It holds
// the position and the limit of the reads over a CDataStream and the sticky
// error, and derives every field read from the reader's one Fetch, so the
// byte order is in every name and every reader fails the same way: a read
// that does not fit fails, sets the error and leaves the position alone.
//
// Reader is the derived class; it supplies
//   bool Fetch(void* out, std::int64_t count)
// which copies exactly count bytes at the position and moves past them, or
// sets the error and answers false.

#include <cstdint>

#include "plugin/data_stream.h"
#include "plugin/span_reader.h"

template <typename Reader>
class ReadWindow {
 public:
  std::int64_t Position() const { return pos_; }
  std::int64_t Limit() const { return limit_; }
  std::int64_t Remaining() const { return limit_ - pos_; }
  bool Ok() const { return ok_; }
  void ClearError() { ok_ = true; }

  // Moves to an absolute offset within 0..limit; false and the sticky error
  // beyond.
  bool Seek(std::int64_t position) {
    if (position < 0 || position > limit_) return Fail();
    pos_ = position;
    return true;
  }
  // Moves forward; count must be >= 0 and fit.
  bool Skip(std::int64_t count) {
    if (count < 0 || count > Remaining()) return Fail();
    pos_ += count;
    return true;
  }

  bool ReadU8(std::uint8_t* out) { return Self().Fetch(out, 1); }
  bool ReadU16LE(std::uint16_t* out) { return ReadInt(false, out); }
  bool ReadU16BE(std::uint16_t* out) { return ReadInt(true, out); }
  bool ReadU32LE(std::uint32_t* out) { return ReadInt(false, out); }
  bool ReadU32BE(std::uint32_t* out) { return ReadInt(true, out); }
  bool ReadU64LE(std::uint64_t* out) { return ReadInt(false, out); }
  bool ReadU64BE(std::uint64_t* out) { return ReadInt(true, out); }
  bool ReadU16(bool bigEndian, std::uint16_t* out) { return ReadInt(bigEndian, out); }
  bool ReadU32(bool bigEndian, std::uint32_t* out) { return ReadInt(bigEndian, out); }
  // Exactly count bytes, or false.
  bool ReadBytes(void* out, std::int64_t count) { return Self().Fetch(out, count); }

 protected:
  // limit: the reads never go at or past this offset (clamped to the stream
  // size); -1 means the stream size. A position outside 0..limit sets the
  // error, and no read succeeds until a Seek into the window.
  ReadWindow(CDataStream* stream, std::int64_t position, std::int64_t limit)
      : stream_(stream), limit_(stream->GetSize()) {
    if (limit >= 0 && limit < limit_) limit_ = limit;
    if (limit_ < 0) limit_ = 0;
    if (position >= 0 && position <= limit_) {
      pos_ = position;
    } else {
      // Parked at the limit, so that a read that does not look at Ok()
      // first fails too instead of reading at offset 0.
      pos_ = limit_;
      ok_ = false;
    }
  }

  bool Fail() {
    ok_ = false;
    return false;
  }
  // Reads count bytes at pos_ straight from the stream, without moving.
  bool ReadExactly(void* out, std::int64_t count) {
    stream_->SetPosition(pos_);
    return stream_->GetPosition() == pos_ && stream_->Read(count, out) == count;
  }

  CDataStream* stream_;
  std::int64_t pos_ = 0;
  std::int64_t limit_ = 0;
  bool ok_ = true;

 private:
  Reader& Self() { return static_cast<Reader&>(*this); }
  template <typename T>
  bool ReadInt(bool bigEndian, T* out) {
    std::uint8_t raw[sizeof(T)];
    if (!Self().Fetch(raw, sizeof(T))) return false;
    *out = SpanReader::Decode<T>(raw, bigEndian);
    return true;
  }
};
