// Fuzz target for the ZIP walk, run from FindStart over a memory stream (see
// tests/support/fuzz_searches.h).
#include <cstddef>
#include <cstdint>

#include "zip_content_handler.h"
#include "tests/support/fuzz_searches.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CZIPContentHandler* handler = new CZIPContentHandler(nullptr);
  zvtest::FuzzSearches(*handler, data, size, true);
  return 0;
}
