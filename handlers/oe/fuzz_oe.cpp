// Fuzz target for the Outlook Express header reads and the type over a memory stream (see
// tests/support/fuzz_searches.h).
#include <cstddef>
#include <cstdint>

#include "oe_content_handler.h"
#include "tests/support/fuzz_searches.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static COEContentHandler* handler = new COEContentHandler(nullptr);
  zvtest::FuzzSearches(*handler, data, size, true);
  zvtest::MemoryStream stream(data, size);
  char buffer[1024];
  handler->GetMimeType(&stream, buffer);
  return 0;
}
