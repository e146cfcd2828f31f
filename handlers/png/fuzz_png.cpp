// Fuzz target for the PNG signature test and chunk walk over a memory stream.
#include <cstddef>
#include <cstdint>

#include "png_content_handler.h"
#include "tests/support/fuzz_searches.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CPNGContentHandler* handler = new CPNGContentHandler(nullptr);
  zvtest::FuzzSearches(*handler, data, size, true);
  return 0;
}
