#pragma once
// StreamCursor: bounds-checked reads from a CDataStream at absolute offsets,
// with the byte order in every name. A read that does not fit the stream (or
// the cursor's limit), or that the stream delivers short, fails, sets the
// sticky error and leaves the cursor where it was; a header can be read field
// by field and checked once with Ok().
//
// The cursor positions the stream itself before every read, so other code may
// move the stream in between.

#include <cstddef>
#include <cstdint>

class CDataStream;

class StreamCursor {
 public:
  // limit: the reads never go at or past this offset (clamped to the stream
  // size); -1 means the stream size.
  explicit StreamCursor(CDataStream* stream, std::int64_t position = 0, std::int64_t limit = -1);

  std::int64_t Position() const { return pos_; }
  std::int64_t Limit() const { return limit_; }
  std::int64_t Remaining() const { return limit_ - pos_; }
  bool Ok() const { return ok_; }
  void ClearError() { ok_ = true; }

  // Moves to an absolute offset within 0..limit; false and the sticky error
  // beyond.
  bool Seek(std::int64_t position);
  // Moves forward; count must be >= 0 and fit.
  bool Skip(std::int64_t count);

  bool ReadU8(std::uint8_t* out);
  bool ReadU16LE(std::uint16_t* out);
  bool ReadU16BE(std::uint16_t* out);
  bool ReadU32LE(std::uint32_t* out);
  bool ReadU32BE(std::uint32_t* out);
  bool ReadU64LE(std::uint64_t* out);
  bool ReadU64BE(std::uint64_t* out);
  bool ReadU16(bool bigEndian, std::uint16_t* out);
  bool ReadU32(bool bigEndian, std::uint32_t* out);
  // Exactly count bytes, or false.
  bool ReadBytes(void* out, std::int64_t count);

  // Up to count bytes at the position (less near the limit); returns the
  // number of bytes that were available in the window and moves past them.
  // Bytes the stream could not read arrive as zeros. Never sets the error.
  std::int64_t ReadSome(void* out, std::int64_t count);

 private:
  bool Fetch(void* out, std::int64_t count);
  template <typename T>
  bool ReadInt(bool bigEndian, T* out);

  CDataStream* stream_;
  std::int64_t pos_;
  std::int64_t limit_;
  bool ok_ = true;
};
