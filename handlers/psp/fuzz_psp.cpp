// Fuzz target for the Paint Shop Pro signature test and block walk over a
// memory stream.
#include <cstddef>
#include <cstdint>

#include "psp_content_handler.h"
#include "tests/support/fuzz_searches.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CPSPContentHandler* handler = new CPSPContentHandler(nullptr);
  zvtest::FuzzSearches(*handler, data, size, true);
  return 0;
}
