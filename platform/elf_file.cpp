#include "platform/elf_file.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/span_reader.h"

namespace plat {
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

// Real libraries have a few dozen sections and a handful of segments; the
// byte cap keeps a table of huge entries in a big file from sizing the
// buffer.
constexpr std::uint32_t kMaxTableEntries = 4096;
constexpr std::size_t kMaxTableBytes = 4 * 1024 * 1024;

// Where the used fields sit in one table entry, and its smallest size.
struct EntryLayout {
  std::size_t minSize;
  std::size_t type;    // 32-bit
  std::size_t offset;  // 64-bit, as are size and align
  std::size_t size;
  std::size_t align;
};
constexpr EntryLayout kSectionHeader{64, 4, 24, 32, 48};
constexpr EntryLayout kProgramHeader{56, 0, 8, 32, 48};

bool ReadTable(const ReadOnlyFile& file, std::uint64_t offset, std::uint32_t count,
               std::size_t entrySize, const EntryLayout& layout,
               std::vector<ElfTableEntry>* entries) {
  entries->clear();
  if (count == 0 || offset == 0) return true;
  if (count > kMaxTableEntries || entrySize < layout.minSize) return false;
  // At most 4096 entries of at most 65535 bytes: no overflow, and the read
  // below is bounded by the caps and the file's size before anything is
  // allocated.
  std::size_t bytes = static_cast<std::size_t>(count) * entrySize;
  if (bytes > kMaxTableBytes || offset > file.Size() || bytes > file.Size() - offset) return false;
  std::vector<std::uint8_t> table(bytes);
  if (!file.ReadAt(offset, bytes, table.data())) return false;
  for (std::size_t at = 0; at < bytes; at += entrySize) {
    const std::uint8_t* e = table.data() + at;
    entries->push_back({LoadU32LE(e + layout.type), LoadU64LE(e + layout.offset),
                        LoadU64LE(e + layout.size), LoadU64LE(e + layout.align)});
  }
  return true;
}

}  // namespace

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

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : fd_(other.fd_), regular_(other.regular_), size_(other.size_) {
  other.fd_ = -1;
}

ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool ReadOnlyFile::ReadAt(std::uint64_t offset, std::size_t count, std::uint8_t* out) const {
  if (!regular_ || offset > size_ || count > size_ - offset) return false;
  std::size_t done = 0;
  while (done < count) {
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

bool ReadSectionHeaders(const ReadOnlyFile& file, const ElfHeader& header,
                        std::vector<ElfTableEntry>* entries) {
  return ReadTable(file, header.sectionHeaderOffset, header.sectionHeaderCount,
                   header.sectionHeaderSize, kSectionHeader, entries);
}

bool ReadProgramHeaders(const ReadOnlyFile& file, const ElfHeader& header,
                        std::vector<ElfTableEntry>* entries) {
  return ReadTable(file, header.programHeaderOffset, header.programHeaderCount,
                   header.programHeaderSize, kProgramHeader, entries);
}

bool LoadableSegmentsInsideFile(const ReadOnlyFile& file, const ElfHeader& header) {
  std::vector<ElfTableEntry> segments;
  if (!ReadProgramHeaders(file, header, &segments) || segments.empty()) return false;
  for (const ElfTableEntry& s : segments) {
    if (s.type == PT_LOAD && (s.offset > file.Size() || s.size > file.Size() - s.offset))
      return false;
  }
  return true;
}

std::uint16_t HostElfMachine() {
#if defined(__x86_64__)
  return EM_X86_64;
#elif defined(__aarch64__)
  return EM_AARCH64;
#else
#error "HostElfMachine: unknown target"
#endif
}

}  // namespace plat
