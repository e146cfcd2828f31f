// Fuzz target for the Minolta raw header test over a memory stream, at a few
// block positions, with the size limit taken from the first byte: a reported
// file lies within the stream, beyond its start.
#include <cstddef>
#include <cstdint>

#include "mrw_content_handler.h"
#include "tests/support/fuzz_searches.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CMRWContentHandler* handler = new CMRWContentHandler(nullptr);
  if (size == 0) return 0;
  handler->SetIntProp("MaxSize", 2048 + 512 * (data[0] % 4));
  zvtest::FuzzSearches(*handler, data + 1, size - 1, true);
  return 0;
}
