// Reading the version note from library files without loading them. The
// files are hostile input: crafted ones must answer 0 without reading past
// the file or looping.
#include "core/file_version.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/loader/plugin_sandbox.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t Version(std::uint64_t major, std::uint64_t minor, std::uint64_t release,
                                std::uint64_t build) {
  return major << 48 | minor << 32 | release << 16 | build;
}

TEST(FormatFileVersion, WritesFourUnsignedDecimalsJoinedByDots) {
  EXPECT_EQ(ZV::FormatFileVersion(0), "0.0.0.0");
  EXPECT_EQ(ZV::FormatFileVersion(Version(3, 5, 1, 7)), "3.5.1.7");
  EXPECT_EQ(ZV::FormatFileVersion(Version(10, 0, 200, 3000)), "10.0.200.3000");
  EXPECT_EQ(ZV::FormatFileVersion(UINT64_MAX), "65535.65535.65535.65535");
}

TEST(GetFileVersion, ReadsTheStampOfBuiltLibraries) {
  EXPECT_EQ(ZV::GetFileVersion((zvtest::BuiltTestLibrary("CH_LDT_GOOD") + ".so").c_str()),
            Version(3, 5, 1, 7));
  EXPECT_EQ(ZV::GetFileVersion((zvtest::BuiltTestLibrary("CH_LDT_OLD") + ".so").c_str()),
            Version(3, 0, 9, 3));
  EXPECT_EQ(ZV::GetFileVersion((zvtest::BuiltTestLibrary("CH_LDT_NONOTE") + ".so").c_str()), 0u);
}

TEST(GetFileVersion, NullPathMeansTheFileHoldingTheCore) {
  // The engine is linked into this program, so that file is the program.
  EXPECT_EQ(ZV::CoreLibraryPath(), fs::canonical("/proc/self/exe").string());
  EXPECT_EQ(ZV::FormatFileVersion(ZV::GetFileVersion(nullptr)), ZV_PROJECT_VERSION_TEXT);
}

// --- Crafted files -------------------------------------------------------

void Put(Bytes& b, std::size_t at, std::uint64_t value, int size) {
  if (b.size() < at + size) b.resize(at + size);
  for (int i = 0; i < size; ++i) b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// One note: header, owner name (with its zero when given so), descriptor,
// each padded to align.
Bytes Note(const std::string& owner, std::uint32_t type, const Bytes& desc, std::size_t align = 4) {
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

const Bytes kVersion357 = {3, 0, 5, 0, 1, 0, 7, 0};
const std::string kOwner{"ZV\0", 3};

// A 64-bit little-endian shared object: header, one PT_NOTE program header,
// the notes at 0x100, and the section headers (null, then SHT_NOTE) after.
struct ElfFile {
  Bytes notes = Note(kOwner, 1, kVersion357);
  std::uint64_t align = 4;
  bool sections = true;
  bool segment = false;

  Bytes Build() const {
    Bytes b(0x100, 0);
    const char magic[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
    std::copy(magic, magic + sizeof magic, b.begin());
    Put(b, 16, 3, 2);   // ET_DYN
    Put(b, 18, 62, 2);  // EM_X86_64
    Put(b, 20, 1, 4);
    Put(b, 52, 64, 2);
    if (segment) {
      Put(b, 32, 64, 8);  // e_phoff
      Put(b, 54, 56, 2);
      Put(b, 56, 1, 2);
      Put(b, 64, 4, 4);  // PT_NOTE
      Put(b, 64 + 8, 0x100, 8);
      Put(b, 64 + 32, notes.size(), 8);
      Put(b, 64 + 48, align, 8);
    }
    b.insert(b.end(), notes.begin(), notes.end());
    b.resize((b.size() + 7) / 8 * 8);
    if (sections) {
      std::size_t table = b.size();
      Put(b, 40, table, 8);  // e_shoff
      Put(b, 58, 64, 2);
      Put(b, 60, 2, 2);
      b.resize(table + 128, 0);
      Put(b, table + 64 + 4, 7, 4);  // SHT_NOTE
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
  std::uint64_t expected;
};

Bytes Patched(Bytes b, std::size_t at, std::uint64_t value, int size) {
  Put(b, at, value, size);
  return b;
}

std::size_t SectionTable(const Bytes& b) {
  return static_cast<std::size_t>(b[40]) | static_cast<std::size_t>(b[41]) << 8;
}

const CraftedCase kCrafted[] = {
    {"note section", [] { return ElfFile{}.Build(); }, Version(3, 5, 1, 7)},
    {"note segment of a file without section headers",
     [] { return ElfFile{.sections = false, .segment = true}.Build(); }, Version(3, 5, 1, 7)},
    {"after another owner's note",
     [] {
       ElfFile f;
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
       f.notes = Note(std::string("GNU\0", 4), 5, Bytes(4, 1), 8);
       Bytes v = Note(kOwner, 1, kVersion357, 8);
       f.notes.insert(f.notes.end(), v.begin(), v.end());
       return f.Build();
     },
     Version(3, 5, 1, 7)},
    {"other owner",
     [] { return ElfFile{.notes = Note(std::string("ZX\0", 3), 1, kVersion357)}.Build(); }, 0},
    {"owner without its zero", [] { return ElfFile{.notes = Note("ZV", 1, kVersion357)}.Build(); },
     0},
    {"other note type", [] { return ElfFile{.notes = Note(kOwner, 2, kVersion357)}.Build(); }, 0},
    {"short descriptor", [] { return ElfFile{.notes = Note(kOwner, 1, Bytes(4, 1))}.Build(); }, 0},
    {"name size past the section", [] { return Patched(ElfFile{}.Build(), 0x100, 0xFFFFFFF0u, 4); },
     0},
    {"descriptor size past the section",
     [] { return Patched(ElfFile{}.Build(), 0x104, 0xFFFFFFFFu, 4); }, 0},
    {"section past the end of the file",
     [] {
       Bytes b = ElfFile{}.Build();
       return Patched(b, SectionTable(b) + 64 + 24, 1ull << 62, 8);
     },
     0},
    {"section size past the end of the file",
     [] {
       Bytes b = ElfFile{}.Build();
       return Patched(b, SectionTable(b) + 64 + 32, UINT64_MAX, 8);
     },
     0},
    {"section table at the largest offset",
     [] { return Patched(ElfFile{}.Build(), 40, UINT64_MAX - 8, 8); }, 0},
    {"65535 section headers", [] { return Patched(ElfFile{}.Build(), 60, 0xFFFF, 2); }, 0},
    {"section table reaching past the end of the file",
     [] { return Patched(ElfFile{}.Build(), 60, 3, 2); }, 0},
    {"section headers too small", [] { return Patched(ElfFile{}.Build(), 58, 16, 2); }, 0},
    {"a section of empty notes", [] { return ElfFile{.notes = Bytes(60000, 0)}.Build(); }, 0},
    {"segment past the end of the file",
     [] {
       return Patched(ElfFile{.sections = false, .segment = true}.Build(), 64 + 8, 1ull << 40, 8);
     },
     0},
    {"32-bit file", [] { return Patched(ElfFile{}.Build(), 4, 1, 1); }, 0},
    {"big-endian file", [] { return Patched(ElfFile{}.Build(), 5, 2, 1); }, 0},
    {"not an ELF file", [] { return Patched(ElfFile{}.Build(), 1, 'X', 1); }, 0},
    {"header cut short",
     [] {
       Bytes b = ElfFile{}.Build();
       b.resize(40);
       return b;
     },
     0},
    {"note cut short",
     [] {
       Bytes b = ElfFile{.sections = false, .segment = true}.Build();
       b.resize(0x100 + 14);
       return b;
     },
     0},
    {"empty file", [] { return Bytes{}; }, 0},
};

TEST(GetFileVersion, CraftedFiles) {
  zvtest::PluginSandbox sandbox;
  int index = 0;
  for (const CraftedCase& c : kCrafted) {
    SCOPED_TRACE(c.what);
    std::string path = sandbox.Folder() + "/crafted" + std::to_string(index++) + ".so";
    Bytes bytes = c.bytes();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(ZV::GetFileVersion(path.c_str()), c.expected);
  }
}

TEST(GetFileVersion, AnswersZeroForWhatIsNotARegularFile) {
  zvtest::PluginSandbox sandbox;
  std::string fifo = sandbox.Folder() + "/CH_FIFO.so";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ZV::GetFileVersion(fifo.c_str()), 0u) << "must not wait for a writer";
  EXPECT_EQ(ZV::GetFileVersion(sandbox.Folder().c_str()), 0u);
  EXPECT_EQ(ZV::GetFileVersion((sandbox.Folder() + "/missing.so").c_str()), 0u);
  EXPECT_EQ(ZV::GetFileVersion(""), 0u);
}

}  // namespace
