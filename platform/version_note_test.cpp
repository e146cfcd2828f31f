// The version note read from ELF files without loading them, through the
// bounded ELF reader. The files are hostile input: crafted ones must answer
// "no note" without reading past the file, sizing a buffer by an unchecked
// field or looping.
#include "platform/version_note.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Packs a version the way ReadVersionNote does: Version(3, 5, 1, 7) is 3<<48 | 5<<32 | 1<<16 | 7.
constexpr std::uint64_t Version(std::uint64_t major, std::uint64_t minor, std::uint64_t release,
                                std::uint64_t build) {
  return major << 48 | minor << 32 | release << 16 | build;
}

// A fresh folder for one test's files, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "zv-elf-XXXXXX").string();
    // On failure path_ stays empty, which each test checks before using the folder.
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    // The error_code overload keeps removal failures from throwing out of the destructor.
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// What the reader answers for path; a found version must be the only thing
// written, and a miss must leave the output alone.
std::optional<std::uint64_t> Read(const std::string& path) {
  // A sentinel value: if it changes on a miss, the reader wrote to the output it should have left
  // alone.
  constexpr std::uint64_t kUntouched = 0x1234;
  std::uint64_t version = kUntouched;
  if (plat::ReadVersionNote(path.c_str(), &version)) return version;
  EXPECT_EQ(version, kUntouched);
  return std::nullopt;
}

// Writes value as size little-endian bytes at at, growing b when needed; Put(b, 0, 3, 4) writes 03
// 00 00 00.
void Put(Bytes& b, std::size_t at, std::uint64_t value, int size) {
  if (b.size() < at + size) b.resize(at + size);
  for (int i = 0; i < size; ++i) b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// One note: header, owner name (with its zero when given so), descriptor,
// each padded to align.
Bytes Note(const std::string& owner, std::uint32_t type, const Bytes& desc, std::size_t align = 4) {
  // Layout: 12-byte header of name size, descriptor size and type, then the name, then the
  // descriptor. For "ZV\0" with align 4, the name ends at 15 and is padded to 16, and the 8-byte
  // descriptor ends the note at 24.
  Bytes b;
  Put(b, 0, owner.size(), 4);
  Put(b, 4, desc.size(), 4);
  Put(b, 8, type, 4);
  b.insert(b.end(), owner.begin(), owner.end());
  b.resize((b.size() + align - 1) / align * align);
  b.insert(b.end(), desc.begin(), desc.end());
  b.resize((b.size() + align - 1) / align * align);
  return b;
}

// Four little-endian 16-bit numbers 3, 5, 1, 7, read back as Version(3, 5, 1, 7).
const Bytes kVersion357 = {3, 0, 5, 0, 1, 0, 7, 0};
// The explicit length of 3 keeps the terminating zero that the reader requires in the owner name.
const std::string kOwner{"ZV\0", 3};

// A 64-bit little-endian shared object: header, one PT_NOTE program header,
// the notes at 0x100, and the section headers (null, then SHT_NOTE) after.
struct ElfFile {
  Bytes notes = Note(kOwner, 1, kVersion357);
  // Written both as the section's sh_addralign and as the segment's p_align; the reader pads by 8
  // only when this is 8.
  std::uint64_t align = 4;
  bool sections = true;
  bool segment = false;

  Bytes Build() const {
    Bytes b(0x100, 0);
    // ELF magic, then class 2 (64-bit), data 1 (little-endian) and version 1.
    const char magic[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
    std::copy(magic, magic + sizeof magic, b.begin());
    Put(b, 16, 3, 2);   // ET_DYN
    Put(b, 18, 62, 2);  // EM_X86_64
    Put(b, 20, 1, 4);
    // e_ehsize: a 64-byte header.
    Put(b, 52, 64, 2);
    if (segment) {
      Put(b, 32, 64, 8);  // e_phoff
      // e_phentsize 56 and e_phnum 1: one program header right after the ELF header at 64.
      Put(b, 54, 56, 2);
      Put(b, 56, 1, 2);
      Put(b, 64, 4, 4);  // PT_NOTE
      // p_offset at +8, p_filesz at +32 and p_align at +48 point the segment at the notes placed
      // at 0x100.
      Put(b, 64 + 8, 0x100, 8);
      Put(b, 64 + 32, notes.size(), 8);
      Put(b, 64 + 48, align, 8);
    }
    b.insert(b.end(), notes.begin(), notes.end());
    // Rounds the file up to a multiple of 8 before the section table.
    b.resize((b.size() + 7) / 8 * 8);
    if (sections) {
      std::size_t table = b.size();
      Put(b, 40, table, 8);  // e_shoff
      // e_shentsize 64 and e_shnum 2: a null header and then the note section's header.
      Put(b, 58, 64, 2);
      Put(b, 60, 2, 2);
      b.resize(table + 128, 0);
      Put(b, table + 64 + 4, 7, 4);  // SHT_NOTE
      // sh_offset at +24, sh_size at +32 and sh_addralign at +48 of the second header.
      Put(b, table + 64 + 24, 0x100, 8);
      Put(b, table + 64 + 32, notes.size(), 8);
      Put(b, table + 64 + 48, align, 8);
    }
    return b;
  }
};

struct CraftedCase {
  const char* what;
  std::function<Bytes()> bytes;
  std::optional<std::uint64_t> expected;  // none: no version note found
};

Bytes Patched(Bytes b, std::size_t at, std::uint64_t value, int size) {
  Put(b, at, value, size);
  return b;
}

std::size_t SectionTable(const Bytes& b) {
  // Reads only the low 16 bits of e_shoff, which is enough for the default file it is used on.
  return static_cast<std::size_t>(b[40]) | static_cast<std::size_t>(b[41]) << 8;
}

// The section table widened to count entries of 2048 bytes, the note section
// still the second; the file holds the whole table.
Bytes WideSectionTable(std::uint16_t count) {
  // With count 2049 the table is 2049 * 2048 = 4196352 bytes, just over 4 MiB (4194304), and the
  // note is expected to be missed; with count 2 it is 4096 bytes and the note is found.
  Bytes b = ElfFile{}.Build();
  const std::size_t table = SectionTable(b);
  Bytes note(b.begin() + table + 64, b.begin() + table + 128);
  constexpr std::size_t kEntry = 2048;
  b.resize(table);
  b.resize(table + kEntry * count, 0);
  // The original note section header goes at the start of the second 2048-byte entry; the rest of
  // each entry stays zero.
  std::copy(note.begin(), note.end(), b.begin() + table + kEntry);
  Put(b, 58, kEntry, 2);
  Put(b, 60, count, 2);
  return b;
}

Bytes Concatenated(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const CraftedCase kCrafted[] = {
    {"note section", [] { return ElfFile{}.Build(); }, Version(3, 5, 1, 7)},
    {"note segment of a file without section headers",
     [] { return ElfFile{.sections = false, .segment = true}.Build(); }, Version(3, 5, 1, 7)},
    {"after another owner's note",
     [] {
       ElfFile f;
       // A GNU note of 12 + 4 + 20 = 36 bytes comes first, so the walk must step over a whole note
       // to reach the version.
       f.notes = Note(std::string("GNU\0", 4), 3, Bytes(20, 0xAB));
       Bytes v = Note(kOwner, 1, kVersion357);
       f.notes.insert(f.notes.end(), v.begin(), v.end());
       return f.Build();
     },
     Version(3, 5, 1, 7)},
    {"section aligned to 8",
     [] {
       ElfFile f;
       f.align = 8;
       // With align 8 the GNU note's 4-byte descriptor is padded from 20 to 24, and the version
       // note's name is padded from 15 to 16. A reader that padded by 4 would lose its place.
       f.notes = Note(std::string("GNU\0", 4), 5, Bytes(4, 1), 8);
       Bytes v = Note(kOwner, 1, kVersion357, 8);
       f.notes.insert(f.notes.end(), v.begin(), v.end());
       return f.Build();
     },
     Version(3, 5, 1, 7)},
    {"version 0.0.0.0 is a version",
     [] { return ElfFile{.notes = Note(kOwner, 1, Bytes(8, 0))}.Build(); }, 0},
    {"first 64 KB of a larger note section",
     [] {
       // The notes run to 24 + 70000 bytes; only the first 64 KB are read, and the version note at
       // their start is still found.
       return ElfFile{.notes = Concatenated(Note(kOwner, 1, kVersion357), Bytes(70000, 0))}.Build();
     },
     Version(3, 5, 1, 7)},
    {"section table of large entries", [] { return WideSectionTable(2); }, Version(3, 5, 1, 7)},
    {"section table over 4 MB", [] { return WideSectionTable(2049); }, std::nullopt},
    {"other owner",
     [] { return ElfFile{.notes = Note(std::string("ZX\0", 3), 1, kVersion357)}.Build(); },
     std::nullopt},
    {"owner without its zero", [] { return ElfFile{.notes = Note("ZV", 1, kVersion357)}.Build(); },
     std::nullopt},
    {"other note type", [] { return ElfFile{.notes = Note(kOwner, 2, kVersion357)}.Build(); },
     std::nullopt},
    {"short descriptor", [] { return ElfFile{.notes = Note(kOwner, 1, Bytes(4, 1))}.Build(); },
     std::nullopt},
    {"name size past the section", [] { return Patched(ElfFile{}.Build(), 0x100, 0xFFFFFFF0u, 4); },
     std::nullopt},
    {"descriptor size past the section",
     [] { return Patched(ElfFile{}.Build(), 0x104, 0xFFFFFFFFu, 4); }, std::nullopt},
    {"section past the end of the file",
     [] {
       Bytes b = ElfFile{}.Build();
       // sh_offset of 2^62, far past the file's end.
       return Patched(b, SectionTable(b) + 64 + 24, 1ull << 62, 8);
     },
     std::nullopt},
    {"section size past the end of the file",
     [] {
       Bytes b = ElfFile{}.Build();
       // sh_size of UINT64_MAX; at most 64 KB is read, and that read still runs past the file's
       // end.
       return Patched(b, SectionTable(b) + 64 + 32, UINT64_MAX, 8);
     },
     std::nullopt},
    {"section table at the largest offset",
     [] { return Patched(ElfFile{}.Build(), 40, UINT64_MAX - 8, 8); }, std::nullopt},
    {"65535 section headers", [] { return Patched(ElfFile{}.Build(), 60, 0xFFFF, 2); },
     std::nullopt},
    {"section table reaching past the end of the file",
     [] { return Patched(ElfFile{}.Build(), 60, 3, 2); }, std::nullopt},
    {"section headers too small", [] { return Patched(ElfFile{}.Build(), 58, 16, 2); },
     std::nullopt},
    {"a section of empty notes", [] { return ElfFile{.notes = Bytes(60000, 0)}.Build(); },
     std::nullopt},
    {"segment past the end of the file",
     [] {
       // p_offset of 2^40, past the end of a file that has no section headers to fall back on.
       return Patched(ElfFile{.sections = false, .segment = true}.Build(), 64 + 8, 1ull << 40, 8);
     },
     std::nullopt},
    {"32-bit file", [] { return Patched(ElfFile{}.Build(), 4, 1, 1); }, std::nullopt},
    {"big-endian file", [] { return Patched(ElfFile{}.Build(), 5, 2, 1); }, std::nullopt},
    {"not an ELF file", [] { return Patched(ElfFile{}.Build(), 1, 'X', 1); }, std::nullopt},
    {"header cut short",
     [] {
       Bytes b = ElfFile{}.Build();
       // 40 bytes, shorter than the 64-byte ELF header.
       b.resize(40);
       return b;
     },
     std::nullopt},
    {"note cut short",
     [] {
       Bytes b = ElfFile{.sections = false, .segment = true}.Build();
       // The segment still claims 24 bytes at 0x100, but only 14 remain: the header and 2 of the 3
       // name bytes.
       b.resize(0x100 + 14);
       return b;
     },
     std::nullopt},
    {"empty file", [] { return Bytes{}; }, std::nullopt},
};

TEST(ReadVersionNote, CraftedFiles) {
  TempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  int index = 0;
  for (const CraftedCase& c : kCrafted) {
    SCOPED_TRACE(c.what);
    // Each case gets its own file name, so a case never reads a file left by another.
    std::string path = folder.Path() + "/crafted" + std::to_string(index++) + ".so";
    Bytes bytes = c.bytes();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // Besides the expected answer, Read checks that a miss left the output untouched.
    EXPECT_EQ(Read(path), c.expected);
  }
}

TEST(ReadVersionNote, FindsNothingInWhatIsNotARegularFile) {
  TempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  // Opening a FIFO for reading could block until a writer appears; the reader must refuse it
  // instead.
  std::string fifo = folder.Path() + "/CH_FIFO.so";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(Read(fifo), std::nullopt) << "must not wait for a writer";
  // A directory, a missing file and an empty path must all be plain misses.
  EXPECT_EQ(Read(folder.Path()), std::nullopt);
  EXPECT_EQ(Read(folder.Path() + "/missing.so"), std::nullopt);
  EXPECT_EQ(Read(""), std::nullopt);
}

}  // namespace
