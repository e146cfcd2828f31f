// Fuzz target: the TIFF reader, analyzer and handler searches over arbitrary
// bytes in a memory stream, at position 0 and behind a 3-byte prefix.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/memory_stream.h"
#include "tiff.h"
#include "tiff_analyzer.h"
#include "tiff_content_handler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CTIFFContentHandler* handler = new CTIFFContentHandler(nullptr);
  for (std::size_t prefix : {0, 3}) {
    std::vector<std::uint8_t> bytes(prefix, 0xAB);
    bytes.insert(bytes.end(), data, data + size);
    zvtest::MemoryStream stream(std::move(bytes));
    stream.SetPosition(static_cast<std::int64_t>(prefix));
    std::int64_t end = -1;
    handler->FindEnd(&stream, 512, &end);
    stream.SetPosition(static_cast<std::int64_t>(prefix));
    char mime[1024];
    handler->GetMimeType(&stream, mime);
    bool found = false;
    std::int64_t start = -1;
    stream.SetPosition(static_cast<std::int64_t>(prefix));
    handler->FindStart(&stream, 512, &found, &start, &end);
  }
  return 0;
}
