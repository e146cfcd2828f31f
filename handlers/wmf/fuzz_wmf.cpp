// Fuzz target for the metafile header test over a memory stream. The first
// byte picks "MinSize" within its range.
#include <cstddef>
#include <cstdint>

#include "tests/support/fuzz_searches.h"
#include "wmf_content_handler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CWMFContentHandler* handler = new CWMFContentHandler(nullptr);
  if (size == 0) return 0;
  handler->SetIntProp("MinSize", 16 * (data[0] % 5));
  zvtest::FuzzSearches(*handler, data + 1, size - 1, true);
  return 0;
}
