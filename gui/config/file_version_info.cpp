// GetFixedFileInfo: the version note of an ELF file, read by parsing the
// file's section headers (the file is never loaded). Every field comes from
// the file, so each is checked against the file's size before use.

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "gui/config/system_queries.h"
#include "plugin/span_reader.h"

namespace {

constexpr std::uint32_t kSectionTypeNote = 7;
constexpr std::uint32_t kVersionNoteType = 1;
constexpr std::size_t kMaxNoteSectionBytes = 64 * 1024;
constexpr std::uint64_t kMaxSectionTableBytes = 4 * 1024 * 1024;
constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;

class FileDescriptor {
 public:
  explicit FileDescriptor(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  // Exactly count bytes at offset, or false.
  bool ReadAt(std::uint64_t offset, std::size_t count, std::vector<std::uint8_t>* out) const {
    out->assign(count, 0);
    std::size_t done = 0;
    while (done < count) {
      const ssize_t got =
          ::pread(fd_, out->data() + done, count - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
    return true;
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Reads an unsigned field of the file's width and byte order.
struct ElfFields {
  bool wide;  // 64-bit file
  bool bigEndian;

  bool U16(SpanReader& r, std::uint64_t* out) const {
    std::uint16_t v = 0;
    if (!(bigEndian ? r.ReadU16BE(&v) : r.ReadU16LE(&v))) return false;
    *out = v;
    return true;
  }
  bool U32(SpanReader& r, std::uint64_t* out) const {
    std::uint32_t v = 0;
    if (!(bigEndian ? r.ReadU32BE(&v) : r.ReadU32LE(&v))) return false;
    *out = v;
    return true;
  }
  // An address or offset: 64 bits wide in 64-bit files, else 32.
  bool Word(SpanReader& r, std::uint64_t* out) const {
    if (!wide) return U32(r, out);
    return bigEndian ? r.ReadU64BE(out) : r.ReadU64LE(out);
  }
};

// Looks for the "ZV" note of type 1 in one note section's bytes.
bool FindVersionNote(const std::vector<std::uint8_t>& notes, const ElfFields& elf,
                     std::uint16_t version[4]) {
  SpanReader reader(notes.data(), notes.size());
  std::uint64_t nameSize = 0, descriptorSize = 0, type = 0;
  while (elf.U32(reader, &nameSize) && elf.U32(reader, &descriptorSize) && elf.U32(reader, &type)) {
    const std::size_t paddedName = (nameSize + 3) / 4 * 4;
    const std::size_t paddedDescriptor = (descriptorSize + 3) / 4 * 4;
    std::span<const std::uint8_t> name, descriptor;
    if (!reader.ReadSpan(paddedName, &name) || !reader.ReadSpan(paddedDescriptor, &descriptor)) {
      return false;
    }
    if (type == kVersionNoteType && nameSize == 3 && std::memcmp(name.data(), "ZV", 3) == 0 &&
        descriptorSize >= 8) {
      SpanReader numbers(descriptor);
      for (int i = 0; i < 4; ++i) {
        std::uint64_t v = 0;
        if (!elf.U16(numbers, &v)) return false;
        version[i] = static_cast<std::uint16_t>(v);
      }
      return true;
    }
  }
  return false;
}

bool ReadVersionNote(const std::string& fileName, std::uint16_t version[4]) {
  FileDescriptor file(fileName);
  std::vector<std::uint8_t> header;
  if (!file.ok() || !file.ReadAt(0, 64, &header)) return false;
  if (std::memcmp(header.data(),
                  "\x7F"
                  "ELF",
                  4) != 0)
    return false;
  const ElfFields elf{header[4] == 2, header[5] == 2};
  SpanReader reader(header.data(), header.size());
  // Section header table: offset, entry size and count.
  std::uint64_t tableOffset = 0, entrySize = 0, count = 0;
  if (!reader.Seek(elf.wide ? 0x28 : 0x20) || !elf.Word(reader, &tableOffset) ||
      !reader.Seek(elf.wide ? 0x3A : 0x2E) || !elf.U16(reader, &entrySize) ||
      !elf.U16(reader, &count)) {
    return false;
  }
  const std::uint64_t minimumEntry = elf.wide ? 64 : 40;
  if (entrySize < minimumEntry || count == 0 || entrySize * count > kMaxSectionTableBytes) {
    return false;
  }
  std::vector<std::uint8_t> table;
  if (!file.ReadAt(tableOffset, entrySize * count, &table)) return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    SpanReader entry(table.data() + i * entrySize, entrySize);
    std::uint64_t type = 0, flags = 0, address = 0, offset = 0, size = 0;
    if (!entry.Seek(4) || !elf.U32(entry, &type) || !elf.Word(entry, &flags) ||
        !elf.Word(entry, &address) || !elf.Word(entry, &offset) || !elf.Word(entry, &size)) {
      return false;
    }
    if (type != kSectionTypeNote || size == 0 || size > kMaxNoteSectionBytes) continue;
    std::vector<std::uint8_t> notes;
    if (file.ReadAt(offset, size, &notes) && FindVersionNote(notes, elf, version)) return true;
  }
  return false;
}

}  // namespace

bool GetFixedFileInfo(const std::string& fileName, VSFixedFileInfo* destination) {
  std::uint16_t v[4] = {0, 0, 0, 0};
  if (!ReadVersionNote(fileName, v)) return false;
  VSFixedFileInfo info{};
  info.dwSignature = kFixedFileInfoSignature;
  info.dwStrucVersion = 0x00010000;
  info.dwFileVersionMS = info.dwProductVersionMS = std::uint32_t{v[0]} << 16 | v[1];
  info.dwFileVersionLS = info.dwProductVersionLS = std::uint32_t{v[2]} << 16 | v[3];
  *destination = info;
  return true;
}
