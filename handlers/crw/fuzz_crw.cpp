// Fuzz target for the Canon raw handler over a memory stream: the header test
// at a few block positions and the end search on the whole input, with the
// size limit taken from the first byte. The end may lie up to 3 bytes past
// the window (8 bytes behind a value that lies in it).
#include <cstddef>
#include <cstdint>

#include "crw_content_handler.h"
#include "tests/support/fuzz_searches.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CCanonRawContentHandler* handler = new CCanonRawContentHandler(nullptr);
  if (size == 0) return 0;
  handler->SetIntProp("MaxSize", 2048 + 512 * (data[0] % 4));
  zvtest::FuzzSearches(*handler, data + 1, size - 1, false);
  return 0;
}
