// Fuzz target: the Leica raw handler's searches over arbitrary bytes (see
// tests/support/fuzz_searches.h). Its end may lie past the window: the
// structure says how long the file is.
#include "leica_content_handler.h"
#include "tests/support/fuzz_searches.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CLeicaContentHandler* handler = new CLeicaContentHandler(nullptr);
  zvtest::FuzzSearches(*handler, data, size, false);
  return 0;
}
