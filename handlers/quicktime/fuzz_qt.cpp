// Fuzz target for the QuickTime atom walk over a memory stream: FindStart at
// a few block positions, FindEnd on windows from each start it reports, and
// the type of the file there.
#include <cstddef>
#include <cstdint>

#include "qt_content_handler.h"
#include "tests/support/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CQTContentHandler* handler = new CQTContentHandler(nullptr);
  zvtest::MemoryStream stream(data, size);
  const std::int64_t length = stream.GetSize();
  for (std::int64_t position : {std::int64_t{0}, std::int64_t{8}, length / 2}) {
    stream.SetPosition(position);
    bool found = false;
    std::int64_t start = -1, end = -1;
    if (!handler->FindStart(&stream, 512, &found, &start, &end)) continue;
    if (!found || start != position || end != -1) __builtin_trap();
    zvtest::MemoryStream window(data + start, static_cast<std::size_t>(length - start));
    std::int64_t fileEnd = -1;
    // The window ends with the data: an end past it is a movie the data's end cut.
    if (handler->FindEnd(&window, 512, &fileEnd) && fileEnd < 8) __builtin_trap();
    window.SetPosition(0);
    char buffer[1024];
    if (!handler->GetMimeType(&window, buffer)) __builtin_trap();
  }
  return 0;
}
