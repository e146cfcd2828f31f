// Fuzz target for the JPEG searches over a memory stream: FindStart at a few
// block positions and FindEnd on the whole input. The first byte picks the
// signature window; small size limits are not allowed by the property, so
// the inputs stay below them and the header walk and data scan run to an end.
#include <cstddef>
#include <cstdint>

#include "jpeg_content_handler.h"
#include "tests/support/fuzz_searches.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CJpegContentHandler* handler = new CJpegContentHandler(nullptr);
  if (size == 0) return 0;
  handler->SetIntProp("ExhaustiveScan", data[0] * 4);
  zvtest::FuzzSearches(*handler, data + 1, size - 1, true);
  return 0;
}
