// Fuzz target for the RAR marker test and block walk over a memory stream (see
// tests/support/fuzz_searches.h).
#include <cstddef>
#include <cstdint>

#include "rar_content_handler.h"
#include "tests/support/fuzz_searches.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CRARContentHandler* handler = new CRARContentHandler(nullptr);
  zvtest::FuzzSearches(*handler, data, size, true);
  return 0;
}
