// Fuzz target for the MPEG pack walk and end-code search over a memory
// stream: FindStart at every 64th byte, in order, as the scan asks, so the
// record of one search serves the next. A reported file lies after its
// block, inside the data, and is longer than its pack start code.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mpeg_content_handler.h"
#include "tests/support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CMPEGContentHandler* handler = new CMPEGContentHandler(nullptr);
  zvtest::MemoryStream stream(data, size);
  std::vector<std::int64_t> positions;
  for (std::int64_t p = 0; p < stream.GetSize(); p += 64) positions.push_back(p);
  zvtest::CheckFileStarts(*handler, stream, positions, 5);
  return 0;
}
