// Fuzz target: the Photoshop handler's searches over arbitrary bytes (see
// tests/support/fuzz_searches.h). Its end may lie past the window: the
// structure says how long the file is.
#include "psd_content_handler.h"
#include "tests/support/fuzz_searches.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CPSDContentHandler* handler = new CPSDContentHandler(nullptr);
  zvtest::FuzzSearches(*handler, data, size, false);
  return 0;
}
