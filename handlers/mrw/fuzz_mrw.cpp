// Fuzz target for the Minolta raw header test over a memory stream, at a few
// block positions: a reported file lies within the stream and the size limit.
#include <cstddef>
#include <cstdint>

#include "mrw_content_handler.h"
#include "tests/support/fuzz_starts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CMRWContentHandler* handler = new CMRWContentHandler(nullptr);
  if (size == 0) return 0;
  const int maxKiB = 2048 + 512 * (data[0] % 4);
  handler->SetIntProp("MaxSize", maxKiB);
  zvtest::MemoryStream stream(data + 1, size - 1);
  zvtest::FuzzFindStarts(*handler, stream, 512, zvtest::StartKind::kWhole,
                         std::int64_t{maxKiB} * 1024);
  return 0;
}
