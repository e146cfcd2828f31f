// Fuzz target for the MIDI searches over a memory stream: FindStart at the
// first byte and FindEnd on the whole input.
#include <cstddef>
#include <cstdint>

#include "midi_content_handler.h"
#include "tests/support/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CMIDIContentHandler* handler = new CMIDIContentHandler(nullptr);
  zvtest::MemoryStream stream(data, size);
  bool found = false;
  std::int64_t start = -1, end = -1;
  if (handler->FindStart(&stream, 512, &found, &start, &end) && (!found || start != 0 || end != -1))
    __builtin_trap();
  stream.SetPosition(0);
  end = -1;
  if (handler->FindEnd(&stream, 512, &end) && (end < 14 || end > stream.GetSize())) __builtin_trap();
  return 0;
}
