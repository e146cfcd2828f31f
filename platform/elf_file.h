#pragma once
// Bounded reading of ELF files on disk, for code that must learn about a
// library without loading it. A library file is treated as hostile: every
// offset and size taken from it is checked against the file's size before it
// is used, and nothing is allocated by an unchecked field.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace plat {

// A file opened read-only for reads at absolute byte offsets. It never blocks
// on a FIFO and never follows a read past the file's size.
class ReadOnlyFile {
 public:
  // The file at path, or nothing with the errno of the failure in *error.
  static std::optional<ReadOnlyFile> Open(const char* path, int* error);

  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&&) = delete;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  bool IsRegular() const { return regular_; }
  std::uint64_t Size() const { return size_; }
  // Reads exactly count bytes at offset into out; false (out undefined) when
  // the range is not wholly inside the file or the read fails.
  bool ReadAt(std::uint64_t offset, std::size_t count, std::uint8_t* out) const;

 private:
  ReadOnlyFile(int fd, bool regular, std::uint64_t size)
      : fd_(fd), regular_(regular), size_(size) {}
  int fd_;
  bool regular_;
  std::uint64_t size_;
};

// The fields of a 64-bit little-endian ELF header that the plugin loader and
// the version-note reader use.
struct ElfHeader {
  std::uint16_t type = 0;     // ET_DYN for shared objects
  std::uint16_t machine = 0;  // EM_X86_64, ...
  std::uint64_t programHeaderOffset = 0;
  std::uint16_t programHeaderSize = 0;  // bytes per entry
  std::uint16_t programHeaderCount = 0;
  std::uint64_t sectionHeaderOffset = 0;
  std::uint16_t sectionHeaderSize = 0;
  std::uint16_t sectionHeaderCount = 0;
};

// False for anything but a regular file that starts with a 64-bit
// little-endian ELF header (other classes and byte orders are not read).
bool ReadElfHeader(const ReadOnlyFile& file, ElfHeader* header);

// The fields of a section header (sh_type, sh_offset, sh_size, sh_addralign)
// or program header (p_type, p_offset, p_filesz, p_align) that the readers use.
struct ElfTableEntry {
  std::uint32_t type = 0;
  std::uint64_t offset = 0;  // bytes from the file's start
  std::uint64_t size = 0;    // bytes in the file
  std::uint64_t align = 0;
};

// The section or program header table, read whole. False when the table
// does not lie inside the file, its entries are smaller than the format's,
// or it has more than 4096 entries or 4 MB (2^22 bytes); an absent table is
// empty.
bool ReadSectionHeaders(const ReadOnlyFile& file, const ElfHeader& header,
                        std::vector<ElfTableEntry>* entries);
bool ReadProgramHeaders(const ReadOnlyFile& file, const ElfHeader& header,
                        std::vector<ElfTableEntry>* entries);

// Whether the bytes of every loadable segment lie inside the file. The
// dynamic linker maps segments without that check, and touching a page past
// the end of a truncated file kills the process with SIGBUS.
bool LoadableSegmentsInsideFile(const ReadOnlyFile& file, const ElfHeader& header);

// The ELF machine number of the libraries that this process can load.
std::uint16_t HostElfMachine();

}  // namespace plat
