// Fuzz target for the ARJ walk, run from FindStart over a memory stream (see
// tests/support/fuzz_searches.h).
#include <cstddef>
#include <cstdint>

#include "arj_content_handler.h"
#include "tests/support/fuzz_searches.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CARJContentHandler* handler = new CARJContentHandler(nullptr);
  zvtest::FuzzSearches(*handler, data, size, true);
  return 0;
}
