// Fuzz target for the DSS search over a memory stream: FindStart at the
// first byte.
#include <cstddef>
#include <cstdint>

#include "dss_content_handler.h"
#include "tests/support/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CDSSContentHandler* handler = new CDSSContentHandler(nullptr);
  zvtest::MemoryStream stream(data, size);
  bool found = false;
  std::int64_t start = -1, end = -1;
  if (handler->FindStart(&stream, 512, &found, &start, &end) &&
      (!found || start != 0 || end <= start || end > stream.GetSize()))
    __builtin_trap();
  return 0;
}
