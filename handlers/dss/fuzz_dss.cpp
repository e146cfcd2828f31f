// Fuzz target for the DSS search over a memory stream: FindStart at the
// first byte. A reported file starts there; its end lies within the data or,
// for a recording the data's end cut, past it.
#include <cstddef>
#include <cstdint>

#include "dss_content_handler.h"
#include "tests/support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CDSSContentHandler* handler = new CDSSContentHandler(nullptr);
  zvtest::MemoryStream stream(data, size);
  const std::int64_t positions[] = {0};
  zvtest::CheckFileStarts(*handler, stream, positions);
  return 0;
}
