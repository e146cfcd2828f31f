/*
 * Opens a file read-only, records whether it is a regular file and its size, and reads exact byte
 * ranges from it at given offsets. On top of that, it checks a file's first 64 bytes for a 64-bit
 * little-endian ELF header and lifts the header's fields, and it names the host's ELF machine
 * code. Only a regular file can be read: ReadAt on any other kind returns false.
 */
#include "core/elf_file.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "plugin/span_reader.h"

namespace ZV {
namespace {

// Offsets in the 64-bit ELF header (bytes from the file's start).
constexpr std::size_t kElf64HeaderSize = 64;
constexpr std::size_t kClassOffset = 4;
constexpr std::size_t kDataOffset = 5;
constexpr std::size_t kTypeOffset = 16;
constexpr std::size_t kMachineOffset = 18;
constexpr std::size_t kPhOffOffset = 32;
constexpr std::size_t kShOffOffset = 40;
constexpr std::size_t kPhEntSizeOffset = 54;
constexpr std::size_t kPhNumOffset = 56;
constexpr std::size_t kShEntSizeOffset = 58;
constexpr std::size_t kShNumOffset = 60;

}  // namespace

// On failure *error holds errno and nothing stays open; on success it is 0. Only a regular file
// gets a size, so a FIFO or device reports 0.
std::optional<ReadOnlyFile> ReadOnlyFile::Open(const char* path, int* error) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    *error = errno;
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    *error = errno;
    ::close(fd);
    return std::nullopt;
  }
  *error = 0;
  bool regular = S_ISREG(st.st_mode);
  return ReadOnlyFile(fd, regular, regular ? static_cast<std::uint64_t>(st.st_size) : 0);
}

// The moved-from object keeps fd -1, so only one destructor closes the descriptor.
ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : fd_(other.fd_), regular_(other.regular_), size_(other.size_) {
  other.fd_ = -1;
}

ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool ReadOnlyFile::ReadAt(std::uint64_t offset, std::size_t count, std::uint8_t* out) const {
  // offset is checked against size_ first, so size_ - offset cannot wrap: with size 100, offset 90
  // and count 20, 20 > 10 rejects the read.
  if (!regular_ || offset > size_ || count > size_ - offset) return false;
  std::size_t done = 0;
  while (done < count) {
    // pread may return fewer bytes than asked, so the loop goes on from done, and EINTR retries.
    ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // an error, or the file shrank under us
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadElfHeader(const ReadOnlyFile& file, ElfHeader* header) {
  std::uint8_t bytes[kElf64HeaderSize];
  if (!file.ReadAt(0, sizeof bytes, bytes)) return false;
  // 32-bit and big-endian files are rejected before any field is read, so the fixed offsets above
  // apply.
  if (std::memcmp(bytes, ELFMAG, SELFMAG) != 0 || bytes[kClassOffset] != ELFCLASS64 ||
      bytes[kDataOffset] != ELFDATA2LSB)
    return false;
  header->type = LoadU16LE(bytes + kTypeOffset);
  header->machine = LoadU16LE(bytes + kMachineOffset);
  header->programHeaderOffset = LoadU64LE(bytes + kPhOffOffset);
  header->programHeaderSize = LoadU16LE(bytes + kPhEntSizeOffset);
  header->programHeaderCount = LoadU16LE(bytes + kPhNumOffset);
  header->sectionHeaderOffset = LoadU64LE(bytes + kShOffOffset);
  header->sectionHeaderSize = LoadU16LE(bytes + kShEntSizeOffset);
  header->sectionHeaderCount = LoadU16LE(bytes + kShNumOffset);
  return true;
}

std::uint16_t HostElfMachine() {
#if defined(__x86_64__)
  // Chosen at compile time; other targets fail to build.
  return EM_X86_64;
#elif defined(__aarch64__)
  return EM_AARCH64;
#else
#error "HostElfMachine: unknown target"
#endif
}

}  // namespace ZV
