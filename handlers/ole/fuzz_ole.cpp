// Fuzz target for the compound-document searches over a memory stream (see
// tests/support/fuzz_searches.h), with the largest FAT count allowed, so the
// extended-table chain is followed as far as it can go.
#include <cstddef>
#include <cstdint>

#include "ole_content_handler.h"
#include "tests/support/fuzz_searches.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static COLEContentHandler* handler = [] {
    auto* h = new COLEContentHandler(nullptr);
    h->SetIntProp("MaxBBDBlocks", 4096);
    return h;
  }();
  // The end comes from the FAT and may lie past the window.
  zvtest::FuzzSearches(*handler, data, size, false);
  zvtest::MemoryStream stream(data, size);
  char buffer[1024];
  handler->GetMimeType(&stream, buffer);
  return 0;
}
