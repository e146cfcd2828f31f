#include "plugin/stream_cursor.h"

#include <cstring>

#include "plugin/data_stream.h"

bool StreamCursor::Fetch(void* out, std::int64_t count) {
  if (count < 0 || count > Remaining() || !ReadExactly(out, count)) return Fail();
  pos_ += count;
  return true;
}

std::int64_t StreamCursor::ReadSome(void* out, std::int64_t count, bool* unreadable) {
  if (count <= 0) return 0;
  std::int64_t n = count < Remaining() ? count : Remaining();
  if (n <= 0) return 0;
  stream_->SetPosition(pos_);
  std::int64_t got = stream_->Read(n, out);
  if (got < n) {
    if (unreadable != nullptr) *unreadable = true;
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
