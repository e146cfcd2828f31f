// Fuzz target for the bitmap header test over a memory stream. The first byte
// picks "MaxSize" within its range, so sizes near the limit are reached.
#include <cstddef>
#include <cstdint>

#include "bitmap_content_handler.h"
#include "tests/support/fuzz_searches.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CBitmapContentHandler* handler = new CBitmapContentHandler(nullptr);
  if (size == 0) return 0;
  handler->SetIntProp("MaxSize", 2048 + 512 * data[0]);
  zvtest::FuzzSearches(*handler, data + 1, size - 1, true);
  return 0;
}
