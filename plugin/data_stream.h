#pragma once
// CDataStream: the one readable byte stream of the system. Positions, sizes
// and counts are signed 64-bit byte counts. The order of the operations is
// the contract between libraries.
//
// Streams clamp instead of failing: positions are kept within 0..size, reads
// stop at the end, and unreadable data arrives as zeros with a short result.

#include <cstdint>

class CDataStream {
 public:
  // Seek origins.
  static constexpr int kFromBegin = 1;
  static constexpr int kFromCurrent = 2;
  static constexpr int kFromEnd = 3;

  virtual ~CDataStream() {}

  virtual std::int64_t GetPosition() = 0;
  // Moves to position, clamped into 0..size.
  virtual void SetPosition(std::int64_t position) = 0;
  // Moves by offset from origin 1 (begin), 2 (current) or 3 (end) through
  // SetPosition; any other origin leaves the position. Returns the position.
  virtual std::int64_t Seek(std::int64_t offset, int origin) = 0;
  virtual std::int64_t GetSize() = 0;
  // Reads up to count bytes (count >= 0) into buffer, never past the end;
  // the position advances by the clamped count. Returns the bytes read
  // successfully, less than the clamped count where data was unreadable.
  virtual std::int64_t Read(std::int64_t count, void* buffer) = 0;
};
