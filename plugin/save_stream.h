#pragma once
// Saving a delivered file: the whole window, from its start, into an open
// file descriptor. zvscan and the program save every recovered file through
// it, so both write the same bytes for the same window.

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "plugin/data_stream.h"

namespace zv {

// Bytes copied per read.
constexpr std::int64_t kCopyChunk = 1 << 20;

// The write call; tests put one in that fails or writes little.
using WriteFunction = ssize_t (*)(int fd, const void* data, std::size_t count);

// Writes all count bytes, again after an interrupted or short write. False,
// with errno telling why, when a write fails; a write that takes nothing
// counts as a full medium (ENOSPC).
inline bool WriteAll(int fd, const char* data, std::int64_t count,
                     WriteFunction write = ::write) {
  while (count > 0) {
    const ssize_t n = write(fd, data, static_cast<std::size_t>(count));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    data += n;
    count -= n;
  }
  return true;
}

// What a copy met besides the bytes it wrote.
struct SaveReport {
  // Bytes the stream could not read (bad blocks): zeros in the file.
  std::int64_t unreadable = 0;
  // Not one byte of the file could be read: the copy answered false (EIO).
  bool nothingRead = false;
};

// Writes all GetSize() bytes of file to fd and adds them to *size. An
// unreadable stretch (a bad block) arrives as zeros with a short result; the
// zeros are kept in its place, so the file keeps its length and every byte
// after the stretch. buffer is the copy buffer, grown to kCopyChunk once and
// kept by a caller that saves many files. False, errno telling why, when
// writing failed.
//
// A file of which not one byte could be read holds nothing of the medium's,
// only zeros: the copy answers false with errno EIO (and nothingRead in the
// report), and the caller removes it as a file that could not be saved. A
// file of no bytes has nothing to read and is kept.
//
// cancelled, when given, is the caller's note that it has answered a cancel
// to the engine since this copy began: a short read then is the cancel, not
// a bad block, and every read after it is short too. The copy stops there
// and answers false with errno ECANCELED; the file is not whole, and the
// caller removes it.
inline bool SaveStream(CDataStream* file, int fd, std::int64_t* size, std::vector<char>* buffer,
                       WriteFunction write = ::write, const bool* cancelled = nullptr,
                       SaveReport* report = nullptr) {
  if (buffer->size() < static_cast<std::size_t>(kCopyChunk)) {
    buffer->resize(static_cast<std::size_t>(kCopyChunk));
  }
  file->SetPosition(0);
  const std::int64_t whole = file->GetSize();
  std::int64_t unreadable = 0;
  for (std::int64_t left = whole; left > 0;) {
    const std::int64_t want = left < kCopyChunk ? left : kCopyChunk;
    // Bytes a stream leaves untouched read as zeros, never as the last chunk's.
    std::memset(buffer->data(), 0, static_cast<std::size_t>(want));
    const std::int64_t got = file->Read(want, buffer->data());
    if (got < want) {
      if (cancelled != nullptr && *cancelled) {
        errno = ECANCELED;
        return false;
      }
      const std::int64_t missing = want - (got > 0 ? got : 0);
      unreadable += missing;
      if (report != nullptr) report->unreadable += missing;
    }
    if (!WriteAll(fd, buffer->data(), want, write)) return false;
    *size += want;
    left -= want;
  }
  if (whole > 0 && unreadable >= whole) {
    if (report != nullptr) report->nothingRead = true;
    errno = EIO;
    return false;
  }
  return true;
}

inline bool SaveStream(CDataStream* file, int fd, std::int64_t* size) {
  std::vector<char> buffer;
  return SaveStream(file, fd, size, &buffer);
}

}  // namespace zv
