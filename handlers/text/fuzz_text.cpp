// Fuzz target for the text search over a memory stream: FindStart at a few
// positions, each answer a whole file within the input, and the kind.
#include <cstddef>
#include <cstdint>

#include "tests/support/memory_stream.h"
#include "text_content_handler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CASCIIContentHandler* handler = new CASCIIContentHandler(nullptr);
  zvtest::MemoryStream stream(data, size);
  const std::int64_t length = stream.GetSize();
  for (std::int64_t position : {std::int64_t{0}, std::int64_t{1}, length / 2}) {
    stream.SetPosition(position);
    bool found = false;
    std::int64_t start = -1, end = -1;
    if (handler->FindStart(&stream, 512, &found, &start, &end) &&
        (!found || start != position || end <= start || end > length))
      __builtin_trap();
  }
  stream.SetPosition(0);
  char mime[1024];
  handler->GetMimeType(&stream, mime);
  return 0;
}
