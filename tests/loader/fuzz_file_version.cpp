// Fuzz target: the version-note reader over arbitrary file contents. The
// bytes live in an anonymous memory file that is read through its path, the
// way the loader reads a library file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/file_version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int fd = memfd_create("zv-fuzz-version", MFD_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  std::uint64_t version = ZV::GetFileVersion(path.c_str());
  (void)ZV::FormatFileVersion(version);
  close(fd);
  return 0;
}
