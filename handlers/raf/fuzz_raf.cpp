// Fuzz target for the Fuji raw header test over a memory stream, at a few
// block positions: a reported file lies within the stream, beyond its start.
#include <cstddef>
#include <cstdint>

#include "raf_content_handler.h"
#include "tests/support/fuzz_searches.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CRAFContentHandler* handler = new CRAFContentHandler(nullptr);
  zvtest::FuzzSearches(*handler, data, size, true);
  return 0;
}
