#pragma once
// Saving a delivered file: the whole window, from its start, into an open
// file descriptor.

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "plugin/data_stream.h"

namespace zvscan {

// Bytes copied per read.
constexpr std::int64_t kCopyChunk = 1 << 20;

inline bool WriteAll(int fd, const char* data, std::int64_t count) {
  while (count > 0) {
    ssize_t n = write(fd, data, static_cast<std::size_t>(count));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= n;
  }
  return true;
}

// Writes all GetSize() bytes of file to fd and adds them to *size. An
// unreadable stretch (a bad block) arrives as zeros with a short result; the
// zeros are kept in its place, so the file keeps its length and every byte
// after the stretch. False when writing failed.
inline bool SaveStream(CDataStream* file, int fd, std::int64_t* size) {
  std::vector<char> buffer(static_cast<std::size_t>(kCopyChunk));
  file->SetPosition(0);
  for (std::int64_t left = file->GetSize(); left > 0;) {
    const std::int64_t want = left < kCopyChunk ? left : kCopyChunk;
    // Bytes a stream leaves untouched read as zeros, never as the last chunk's.
    std::memset(buffer.data(), 0, static_cast<std::size_t>(want));
    file->Read(want, buffer.data());
    if (!WriteAll(fd, buffer.data(), want)) return false;
    *size += want;
    left -= want;
  }
  return true;
}

}  // namespace zvscan
