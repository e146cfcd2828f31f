// Fuzz target for the RIFF header over a memory stream: FindStart at a few
// block positions and the type of what it reports. A reported file starts at
// its block, inside the data; a file the data's end cut is typed from the
// bytes the data holds.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "riff_content_handler.h"
#include "tests/support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CRIFFContentHandler* handler = new CRIFFContentHandler(nullptr);
  zvtest::MemoryStream stream(data, size);
  const std::int64_t length = stream.GetSize();
  for (std::int64_t position : {std::int64_t{0}, std::int64_t{1}, length / 2}) {
    stream.SetPosition(position);
    bool found = false;
    std::int64_t start = -1, end = -1;
    if (!handler->FindStart(&stream, 512, &found, &start, &end)) continue;
    if (!found || start != position || !zvtest::IsReportableFile(start, end, length))
      __builtin_trap();
    zvtest::MemoryStream file(data + start, static_cast<std::size_t>(std::min(end, length) - start));
    char buffer[1024];
    handler->GetMimeType(&file, buffer);
  }
  return 0;
}
