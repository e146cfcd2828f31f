// Fuzz target for the Sigma raw handler over a memory stream: the signature
// test at a few block positions and the tag search on the whole input, with
// the block size taken from the first byte.
#include <cstddef>
#include <cstdint>

#include "tests/support/fuzz_starts.h"
#include "x3f_content_handler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CX3FContentHandler* handler = new CX3FContentHandler(nullptr);
  if (size == 0) return 0;
  constexpr std::int64_t kBlockSizes[] = {512, 2048, 4096, 1026, 6, 0};
  const std::int64_t blockSize = kBlockSizes[data[0] % 6];
  zvtest::MemoryStream stream(data + 1, size - 1);
  const std::int64_t length = stream.GetSize();
  zvtest::FuzzFindStarts(*handler, stream, blockSize, zvtest::StartKind::kOpen);
  stream.SetPosition(0);
  std::int64_t end = -1;
  // A tag found lies wholly inside the window; its end 8 bytes behind it.
  if (handler->FindEnd(&stream, blockSize, &end) && (end < 8 || end > length)) __builtin_trap();
  return 0;
}
