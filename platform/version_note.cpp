#include "platform/version_note.h"

#include <elf.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/elf_file.h"
#include "platform/span_reader.h"

namespace plat {
namespace {

// Limits on what one file may make us read: notes are a few dozen bytes.
constexpr std::size_t kMaxNoteBytes = 64 * 1024;  // read per note section or segment
constexpr int kMaxNotesPerRange = 256;

constexpr std::uint32_t kVersionNoteType = 1;
constexpr char kVersionNoteOwner[] = "ZV";
constexpr std::size_t kVersionDescriptorSize = 8;

// Rounds n up to a multiple of align (4 or 8); false on overflow.
bool PadTo(std::size_t n, std::size_t align, std::size_t* out) {
  if (n > SIZE_MAX - (align - 1)) return false;
  *out = (n + align - 1) & ~(align - 1);
  return true;
}

// Walks the notes of one note section or segment; true with *version when
// the version note is among them.
bool FindVersionNote(const ReadOnlyFile& file, const ElfTableEntry& range, std::uint64_t* version) {
  // Notes are 4-byte aligned, except in sections and segments aligned to 8.
  const std::size_t align = range.align == 8 ? 8 : 4;
  const std::size_t size =
      static_cast<std::size_t>(std::min<std::uint64_t>(range.size, kMaxNoteBytes));
  std::vector<std::uint8_t> bytes(size);
  if (!file.ReadAt(range.offset, size, bytes.data())) return false;
  SpanReader reader(bytes.data(), bytes.size());
  // Each note takes at least its 12-byte header, so the walk moves forward.
  // Padding counts from the start of the range: the descriptor and the next
  // note begin at the next multiple of align.
  for (int i = 0; i < kMaxNotesPerRange; ++i) {
    std::uint32_t nameSize = 0, descSize = 0, type = 0;
    std::span<const std::uint8_t> name, desc;
    std::size_t descAt = 0, next = 0;
    if (!reader.ReadU32LE(&nameSize) || !reader.ReadU32LE(&descSize) || !reader.ReadU32LE(&type) ||
        !reader.ReadSpan(nameSize, &name) || !PadTo(reader.Position(), align, &descAt) ||
        !reader.Seek(descAt) || !reader.ReadSpan(descSize, &desc))
      return false;
    if (type == kVersionNoteType && nameSize == sizeof kVersionNoteOwner &&
        std::equal(name.begin(), name.end(), kVersionNoteOwner) &&
        descSize >= kVersionDescriptorSize) {
      *version = static_cast<std::uint64_t>(LoadU16LE(desc.data())) << 48 |
                 static_cast<std::uint64_t>(LoadU16LE(desc.data() + 2)) << 32 |
                 static_cast<std::uint64_t>(LoadU16LE(desc.data() + 4)) << 16 |
                 static_cast<std::uint64_t>(LoadU16LE(desc.data() + 6));
      return true;
    }
    // The last note may end without its padding.
    if (!PadTo(reader.Position(), align, &next) || next >= reader.Size()) return false;
    reader.Seek(next);
  }
  return false;
}

}  // namespace

bool ReadVersionNote(const char* path, std::uint64_t* version) {
  int error = 0;
  std::optional<ReadOnlyFile> file = ReadOnlyFile::Open(path, &error);
  ElfHeader header;
  if (!file || !ReadElfHeader(*file, &header)) return false;
  std::vector<ElfTableEntry> entries;
  if (ReadSectionHeaders(*file, header, &entries)) {
    for (const ElfTableEntry& e : entries)
      if (e.type == SHT_NOTE && FindVersionNote(*file, e, version)) return true;
  }
  if (ReadProgramHeaders(*file, header, &entries)) {
    for (const ElfTableEntry& e : entries)
      if (e.type == PT_NOTE && FindVersionNote(*file, e, version)) return true;
  }
  return false;
}

}  // namespace plat
