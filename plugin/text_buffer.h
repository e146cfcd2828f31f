#pragma once
// Copies into the callers' fixed 1024-byte text buffers. The interfaces pass
// no size, so every copy is cut at 1023 characters and terminated: a long name
// or path can never run past a caller's buffer.

#include <cstddef>
#include <cstring>
#include <string_view>

constexpr std::size_t kTextBufferSize = 1024;

inline void CopyToTextBuffer(char* buffer, std::string_view text) {
  std::size_t n = text.size() < kTextBufferSize - 1 ? text.size() : kTextBufferSize - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}
