// Fuzz target for the PDF header test and forward end search over a memory stream (see
// tests/support/fuzz_searches.h).
#include <cstddef>
#include <cstdint>

#include "pdf_content_handler.h"
#include "tests/support/fuzz_searches.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CPDFContentHandler* handler = new CPDFContentHandler(nullptr);
  zvtest::FuzzSearches(*handler, data, size, true);
  return 0;
}
