// Fuzz target for the JPEG searches over a memory stream: FindStart at a few
// block positions and FindEnd on the whole input. The first byte picks the
// signature window; small size limits are not allowed by the property, so
// the inputs stay below them and the header walk and data scan run to an end.
#include <cstddef>
#include <cstdint>

#include "jpeg_content_handler.h"
#include "tests/support/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CJpegContentHandler* handler = new CJpegContentHandler(nullptr);
  if (size == 0) return 0;
  handler->SetIntProp("ExhaustiveScan", data[0] * 4);
  zvtest::MemoryStream stream(data + 1, size - 1);
  const std::int64_t length = stream.GetSize();
  for (std::int64_t position : {std::int64_t{0}, std::int64_t{1}, length / 2, length - 3}) {
    if (position < 0) continue;
    stream.SetPosition(position);
    bool found = false;
    std::int64_t start = -1, end = -1;
    if (handler->FindStart(&stream, 512, &found, &start, &end)) {
      if (!found || start < position || end <= start || start > length)
        __builtin_trap();  // a whole file lies after the block position
    }
  }
  stream.SetPosition(0);
  std::int64_t end = -1;
  if (handler->FindEnd(&stream, 512, &end) && (end < 2 || end > length)) __builtin_trap();
  std::int64_t start = -1;
  handler->FindMissingStart(&stream, 512, &start);
  return 0;
}
