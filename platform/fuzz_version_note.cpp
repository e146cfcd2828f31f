// Fuzz target: the bounded ELF reader and the version-note walk over
// arbitrary file contents. The bytes live in an anonymous memory file that is
// read through its path, the way the plugin loader and the program read a
// library file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/elf_file.h"
#include "platform/version_note.h"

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
  std::uint64_t version = 0;
  (void)plat::ReadVersionNote(path.c_str(), &version);
  // The plugin loader's look at a library before it is handed to dlopen.
  int error = 0;
  std::optional<plat::ReadOnlyFile> file = plat::ReadOnlyFile::Open(path.c_str(), &error);
  plat::ElfHeader header;
  if (file && plat::ReadElfHeader(*file, &header))
    (void)plat::LoadableSegmentsInsideFile(*file, header);
  close(fd);
  return 0;
}
