#pragma once
// BufferedReader: forward reads of a CDataStream through a buffer that the
// caller owns, for the walks and searches of the format handlers. It belongs
// to the family of SpanReader and StreamCursor: the byte order is in every
// name, nothing is read at or past the limit, and a read that does not fit
// fails, leaves the position where it was and sets a sticky error, so that a
// record can be read field by field and checked once with Ok() (see
// ReadWindow).
//
// The stream is read in pieces of the buffer's size, so a walk over many
// small fields costs one stream read per buffer, not one per field. Seeking
// back into the buffered piece costs nothing; elsewhere the next read refills.
//
// The buffer (typically 64 KiB, a member of the handler allocated once) must
// outlive the reader and hold at least 16 bytes. The reader keeps the stream
// position to itself: it positions the stream before each fill, so other code
// may move the stream in between.
//
// Unreadable blocks: a data-source stream delivers them as zeros and counts
// them out of the result. After such a short fill the reader cannot tell
// which buffered bytes are real, so each field of that piece is fetched
// directly and fails when the stream comes back short; Find and Peek treat
// the piece's bytes as they came (zeros for lost blocks).

#include <cstddef>
#include <cstdint>
#include <span>

#include "plugin/read_window.h"

class BufferedReader : public ReadWindow<BufferedReader> {
 public:
  // limit: reads never go at or past this offset (clamped to the stream
  // size); -1 means the stream size. A position outside 0..limit sets the
  // error.
  BufferedReader(CDataStream* stream, std::span<std::uint8_t> buffer, std::int64_t position = 0,
                 std::int64_t limit = -1)
      : ReadWindow(stream, position, limit), buffer_(buffer) {}

  // Number of stream reads so far (for tests and benchmarks).
  int StreamReads() const { return reads_; }

  // A view of the next count bytes (count at most the buffer's size) without
  // moving; valid until the next call on the reader. False, with the error
  // set, when they do not fit before the limit.
  bool Peek(std::int64_t count, std::span<const std::uint8_t>* out);

  // The offset of the first occurrence of pattern that starts at or after the
  // position and ends at or before `until` (clamped to the limit); -1 when
  // there is none. Moves the position to the match, or to where the search
  // stopped. pattern must be non-empty and shorter than the buffer. Never
  // sets the error.
  std::int64_t Find(std::span<const std::uint8_t> pattern, std::int64_t until = -1);

  // Unreadable bytes on a walk's way. A walk marks the offset behind the
  // last record it read whole (from 0 at construction); when it then fails,
  // or runs on to the limit, it asks where it first met bytes the stream
  // could not read at or past the mark: those stopped it, not damage nor
  // the medium's end, wherever they lie before the place it stopped at.
  void MarkUnreadable(std::int64_t from);
  // The start of the first block (blockSize bytes at multiples of it) that
  // reads short at or past the mark, looked for from the first piece that
  // came back short since the mark up to the furthest byte read; -1 when
  // none did (or its blocks read now). Reads those blocks again, one at a
  // time inside a short piece; the buffered piece is let go.
  std::int64_t FirstUnreadable(std::int64_t blockSize);

 private:
  friend class ReadWindow<BufferedReader>;
  // Makes [pos_, pos_ + count) available in the buffer; false when it lies
  // past the limit. count <= buffer size.
  bool Ensure(std::int64_t count);
  bool Fetch(void* out, std::int64_t count);
  // [from, to) came back short: noted where it reaches past the mark and
  // none was before.
  void NoteShort(std::int64_t from, std::int64_t to);

  std::span<std::uint8_t> buffer_;
  std::int64_t bufStart_ = 0;  // stream offset of buffer_[0]
  std::int64_t bufLen_ = 0;    // bytes valid in the buffer
  bool bufShort_ = false;      // the fill came back short: fetch fields directly
  std::int64_t markFrom_ = 0;  // see MarkUnreadable
  std::int64_t shortFrom_ = -1;  // the first byte at or past the mark of a short piece
  std::int64_t readEnd_ = 0;     // the furthest byte a fill or fetch asked for
  int reads_ = 0;
};
