#include "plugin/stream_cursor.h"

#include <cstring>

#include "plugin/data_stream.h"
#include "plugin/span_reader.h"

StreamCursor::StreamCursor(CDataStream* stream, std::int64_t position, std::int64_t limit)
    : stream_(stream), pos_(0), limit_(stream->GetSize()) {
  if (limit >= 0 && limit < limit_) limit_ = limit;
  if (limit_ < 0) limit_ = 0;
  if (position >= 0 && position <= limit_) {
    pos_ = position;
  } else {
    ok_ = false;
  }
}

bool StreamCursor::Seek(std::int64_t position) {
  if (position < 0 || position > limit_) {
    ok_ = false;
    return false;
  }
  pos_ = position;
  return true;
}

bool StreamCursor::Skip(std::int64_t count) {
  if (count < 0 || count > Remaining()) {
    ok_ = false;
    return false;
  }
  pos_ += count;
  return true;
}

bool StreamCursor::Fetch(void* out, std::int64_t count) {
  if (count < 0 || count > Remaining()) {
    ok_ = false;
    return false;
  }
  stream_->SetPosition(pos_);
  if (stream_->GetPosition() != pos_ || stream_->Read(count, out) != count) {
    ok_ = false;
    return false;
  }
  pos_ += count;
  return true;
}

template <typename T>
bool StreamCursor::ReadInt(bool bigEndian, T* out) {
  std::uint8_t raw[sizeof(T)];
  if (!Fetch(raw, sizeof(T))) return false;
  *out = SpanReader::Decode<T>(raw, bigEndian);
  return true;
}

bool StreamCursor::ReadU8(std::uint8_t* out) { return Fetch(out, 1); }
bool StreamCursor::ReadU16LE(std::uint16_t* out) { return ReadInt(false, out); }
bool StreamCursor::ReadU16BE(std::uint16_t* out) { return ReadInt(true, out); }
bool StreamCursor::ReadU32LE(std::uint32_t* out) { return ReadInt(false, out); }
bool StreamCursor::ReadU32BE(std::uint32_t* out) { return ReadInt(true, out); }
bool StreamCursor::ReadU64LE(std::uint64_t* out) { return ReadInt(false, out); }
bool StreamCursor::ReadU64BE(std::uint64_t* out) { return ReadInt(true, out); }
bool StreamCursor::ReadU16(bool bigEndian, std::uint16_t* out) { return ReadInt(bigEndian, out); }
bool StreamCursor::ReadU32(bool bigEndian, std::uint32_t* out) { return ReadInt(bigEndian, out); }

bool StreamCursor::ReadBytes(void* out, std::int64_t count) { return Fetch(out, count); }

std::int64_t StreamCursor::ReadSome(void* out, std::int64_t count) {
  if (count <= 0) return 0;
  std::int64_t n = count < Remaining() ? count : Remaining();
  if (n <= 0) return 0;
  stream_->SetPosition(pos_);
  std::int64_t got = stream_->Read(n, out);
  if (got < n) {
    // A short count does not say which bytes are missing: a data-source
    // stream puts zeros in place of failed blocks and delivers the rest. Read
    // once more into a zeroed buffer, so the readable bytes stay wherever
    // they are and whatever the stream leaves out is zero.
    std::memset(out, 0, static_cast<std::size_t>(n));
    stream_->SetPosition(pos_);
    stream_->Read(n, out);
  }
  pos_ += n;
  return n;
}
