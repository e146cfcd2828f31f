// Fuzz target for the Canon raw handler over a memory stream: the header test
// at a few block positions and the end search on the whole input, with the
// size limit taken from the first byte.
#include <cstddef>
#include <cstdint>

#include "crw_content_handler.h"
#include "tests/support/fuzz_starts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CCanonRawContentHandler* handler = new CCanonRawContentHandler(nullptr);
  if (size == 0) return 0;
  handler->SetIntProp("MaxSize", 2048 + 512 * (data[0] % 4));
  zvtest::MemoryStream stream(data + 1, size - 1);
  const std::int64_t length = stream.GetSize();
  zvtest::FuzzFindStarts(*handler, stream, 512, zvtest::StartKind::kOpen);
  stream.SetPosition(0);
  std::int64_t end = -1;
  // The end is 8 bytes behind a value that lies wholly inside the window.
  if (handler->FindEnd(&stream, 512, &end) && (end < 15 || end > length + 3)) __builtin_trap();
  return 0;
}
