// Fuzz target for the Sigma raw handler over a memory stream: the signature
// test at a few block positions and the tag search on the whole input, with
// the block size taken from the first byte (those of disks and optical
// drives, one that is not a multiple of 4, one shorter than a tag, none).
#include <cstddef>
#include <cstdint>

#include "tests/support/fuzz_searches.h"
#include "x3f_content_handler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CX3FContentHandler* handler = new CX3FContentHandler(nullptr);
  if (size == 0) return 0;
  constexpr std::int64_t kBlockSizes[] = {512, 2048, 4096, 1026, 3, 0};
  const std::int64_t blockSize = kBlockSizes[data[0] % 6];
  zvtest::FuzzSearches(*handler, data + 1, size - 1, true, blockSize);
  return 0;
}
