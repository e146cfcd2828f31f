#include "gui/app/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

CFileStream::CFileStream(const std::string& path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; only a
  // regular file is kept.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st;
  if (fd.valid() && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) Handle = std::move(fd);
}

CFileStream::~CFileStream() = default;

std::int64_t CFileStream::Seek(std::int64_t offset, int origin) {
  if (!Handle.valid()) return 0;
  int whence;
  switch (origin) {
    case 0:
    case kFromBegin:
      whence = SEEK_SET;
      break;
    case kFromCurrent:
      whence = SEEK_CUR;
      break;
    case kFromEnd:
      whence = SEEK_END;
      break;
    default:
      return 0;  // never handed on: lseek's 3 and 4 are SEEK_DATA and SEEK_HOLE
  }
  const off_t position = ::lseek(Handle.get(), static_cast<off_t>(offset), whence);
  return position < 0 ? 0 : static_cast<std::int64_t>(position);
}

std::int64_t CFileStream::GetPosition() {
  if (!Handle.valid()) return 0;
  return Seek(0, kFromCurrent);
}

void CFileStream::SetPosition(std::int64_t position) {
  if (!Handle.valid()) return;
  Seek(position, kFromBegin);
}

std::int64_t CFileStream::GetSize() {
  if (!Handle.valid()) return 0;
  struct stat st;
  return ::fstat(Handle.get(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

std::int64_t CFileStream::Read(std::int64_t count, void* buffer) {
  if (!Handle.valid() || count < 0) return 0;
  // One request of at most 2^32 - 1 bytes, as the stream always read; the
  // kernel may hand a regular file over in parts, so read until done.
  const std::uint64_t wanted = static_cast<std::uint64_t>(count) & 0xFFFFFFFFu;
  auto* out = static_cast<unsigned char*>(buffer);
  std::uint64_t done = 0;
  while (done < wanted) {
    const ssize_t n = ::read(Handle.get(), out + done, wanted - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return static_cast<std::int64_t>(done);
    if (n == 0) break;
    done += static_cast<std::uint64_t>(n);
  }
  return static_cast<std::int64_t>(done);
}
