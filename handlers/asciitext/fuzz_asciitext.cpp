// Fuzz target for the older text search over a memory stream: FindStart at a
// few positions, each answer a whole file within the input, and the kind.
// The first byte picks the window size, so short inputs also reach the
// sample loop and the lead-out.
#include <cstddef>
#include <cstdint>

#include "ascii_content_handler.h"
#include "tests/support/fuzz_searches.h"
#include "tests/support/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CASCIIContentHandler* handler = new CASCIIContentHandler(nullptr);
  if (size == 0) return 0;
  handler->SetIntProp("SampleSize", 128 + 32 * (data[0] % 8));
  zvtest::FuzzSearches(*handler, data + 1, size - 1, true, 512);
  zvtest::MemoryStream stream(data + 1, size - 1);
  char mime[1024];
  handler->GetMimeType(&stream, mime);
  return 0;
}
