// Fuzz target for the MP3 search over a memory stream: FindStart at a few
// positions, each answer a file that starts within the input. The first byte sets
// "MaxInterFrameSpace".
#include <cstddef>
#include <cstdint>

#include "mp3_content_handler.h"
#include "tests/support/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CMP3ContentHandler* handler = new CMP3ContentHandler(nullptr);
  if (size == 0) return 0;
  handler->SetIntProp("MaxInterFrameSpace", data[0] * 2);
  zvtest::MemoryStream stream(data + 1, size - 1);
  const std::int64_t length = stream.GetSize();
  for (std::int64_t position : {std::int64_t{0}, std::int64_t{1}, length / 3, length / 2}) {
    stream.SetPosition(position);
    bool found = false;
    std::int64_t start = -1, end = -1;
    // A file cut by the input's end claims at most its last frame or ID3v1
    // tag past it.
    if (handler->FindStart(&stream, 512, &found, &start, &end) &&
        (!found || start != position || end <= start || start >= length || end > length + 8192))
      __builtin_trap();
  }
  return 0;
}
