// Fuzz target for the RealAudio record walk over a memory stream: FindStart at a few
// block positions. A reported file starts at its block, inside the data.
#include <cstddef>
#include <cstdint>

#include "ra_content_handler.h"
#include "tests/support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CRMContentHandler* handler = new CRMContentHandler(nullptr);
  zvtest::MemoryStream stream(data, size);
  const std::int64_t length = stream.GetSize();
  const std::int64_t positions[] = {0, 16, length / 2};
  zvtest::CheckFileStarts(*handler, stream, positions);
  return 0;
}
