#pragma once
// Reads shared by the checks of the data behind a JPEG's end of image. Every
// one goes through the stream cursor, so none reads past its limit.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "jpeg_search.h"
#include "plugin/stream_cursor.h"

namespace jpeg {

inline bool Equal(const std::uint8_t* bytes, std::string_view text) {
  return std::memcmp(bytes, text.data(), text.size()) == 0;
}

// All count bytes are printable ASCII (names and box types).
inline bool Printable(const std::uint8_t* bytes, std::size_t count) {
  return std::all_of(bytes, bytes + count, [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; });
}

// Exactly count bytes at offset, or false.
inline bool ReadAt(StreamCursor& cursor, std::int64_t offset, void* out, std::int64_t count) {
  cursor.ClearError();
  return cursor.Seek(offset) && cursor.ReadBytes(out, count);
}

// Reads forward from `from` to the cursor's limit in runs of kDataReadSize
// bytes and calls check(offset) for each occurrence of magic, at most
// maxCandidates times. Answers the first value of check that is not
// `none`, or `none`. Runs overlap by the magic's length less one, so a magic
// split between two runs is seen once. check may move the cursor.
template <typename Check>
std::int64_t SearchForward(StreamCursor& cursor, std::int64_t from, std::string_view magic,
                           int maxCandidates, std::int64_t none, Check check) {
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kDataReadSize);
  const auto overlap = static_cast<std::int64_t>(magic.size()) - 1;
  int candidates = 0;
  for (std::int64_t position = from;;) {
    cursor.ClearError();
    if (!cursor.Seek(position)) return none;
    const std::int64_t count = cursor.ReadSome(buffer.get(), kDataReadSize);
    if (count <= overlap) return none;
    const std::uint8_t* p = buffer.get();
    const std::uint8_t* stop = p + count - overlap;
    while ((p = static_cast<const std::uint8_t*>(std::memchr(p, magic[0], stop - p))) != nullptr) {
      if (Equal(p, magic)) {
        if (++candidates > maxCandidates) return none;
        const std::int64_t answer = check(position + (p - buffer.get()));
        if (answer != none) return answer;
      }
      if (++p >= stop) break;
    }
    position += count - overlap;
  }
}

}  // namespace jpeg
