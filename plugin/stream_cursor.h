#pragma once
// StreamCursor: bounds-checked reads from a CDataStream at absolute offsets,
// with the byte order in every name (see ReadWindow). A read that does not
// fit the stream (or the cursor's limit), or that the stream delivers short,
// fails, sets the sticky error and leaves the cursor where it was; a header
// can be read field by field and checked once with Ok().
//
// The cursor positions the stream itself before every read, so other code may
// move the stream in between. Each field is one stream read: for walks over
// many fields use BufferedReader.

#include <cstddef>
#include <cstdint>

#include "plugin/read_window.h"

class StreamCursor : public ReadWindow<StreamCursor> {
 public:
  // limit: the reads never go at or past this offset (clamped to the stream
  // size); -1 means the stream size.
  explicit StreamCursor(CDataStream* stream, std::int64_t position = 0, std::int64_t limit = -1)
      : ReadWindow(stream, position, limit) {}

  // Up to count bytes at the position (less near the limit); returns the
  // number of bytes that were available in the window and moves past them.
  // Bytes the stream could not read arrive as zeros. Never sets the error.
  // *unreadable (when given) is set when the stream delivered short: some
  // of the bytes are such zeros.
  std::int64_t ReadSome(void* out, std::int64_t count, bool* unreadable = nullptr);

 private:
  friend class ReadWindow<StreamCursor>;
  bool Fetch(void* out, std::int64_t count);
};
