// Fuzz target for the GIF signature test and block walk over a memory
// stream.
#include <cstddef>
#include <cstdint>

#include "gif_content_handler.h"
#include "tests/support/fuzz_searches.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CGIFContentHandler* handler = new CGIFContentHandler(nullptr);
  zvtest::FuzzSearches(*handler, data, size, true);
  return 0;
}
