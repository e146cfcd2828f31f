// Fuzz target for the ASF object walk over a memory stream: FindStart at a few
// block positions. A reported file starts at its block, inside the data.
#include <cstddef>
#include <cstdint>

#include "asf_content_handler.h"
#include "tests/support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CASFContentHandler* handler = new CASFContentHandler(nullptr);
  zvtest::MemoryStream stream(data, size);
  const std::int64_t length = stream.GetSize();
  const std::int64_t positions[] = {0, 24, length / 2};
  zvtest::CheckFileStarts(*handler, stream, positions);
  return 0;
}
