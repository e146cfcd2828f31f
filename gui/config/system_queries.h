#pragma once
// Facts about the machine, its file types and a program file, each from one
// synchronous query. No function reports an error: a failure gives the
// neutral result (class 0, null, empty, false).

#include <cstdint>
#include <string>

#include "platform/handles.h"

// Classes of physical memory, from which the scan cache size takes its
// default: 0 below 64 MB, 1 below 128 MB, 2 below 256 MB, 3 below 512 MB,
// 4 from 512 MB (1 MB = 2^20 bytes).
unsigned MemoryClassForBytes(std::uint64_t totalPhysicalBytes);
unsigned GetMemoryClass();
// The total physical memory in bytes; 0 when the system does not tell.
std::uint64_t GetTotalPhysicalMemory();

// The icon of a file extension given with its leading dot (".jpg"), from
// the MIME database and the icon theme; a generic file icon where the theme
// has none for the type. Null for an empty extension. The caller owns it.
HICON GetIconForExtension(const std::string& extension);
// The icon for a drive whose data source gives none. The caller owns it.
HICON GetShellDefaultIcon();
// The preferred extension of a MIME type, with its leading dot (".jpg");
// empty when the MIME database does not know the type or it has none.
std::string GetExtensionForMimeType(const std::string& mimeType);

// The fixed part of a file's version information, as the Windows record
// lays it out (thirteen 32-bit fields).
struct VSFixedFileInfo {
  std::uint32_t dwSignature;  // 0xFEEF04BD
  std::uint32_t dwStrucVersion;
  std::uint32_t dwFileVersionMS;  // major << 16 | minor
  std::uint32_t dwFileVersionLS;  // release << 16 | build
  std::uint32_t dwProductVersionMS;
  std::uint32_t dwProductVersionLS;
  std::uint32_t dwFileFlagsMask;
  std::uint32_t dwFileFlags;
  std::uint32_t dwFileOS;
  std::uint32_t dwFileType;
  std::uint32_t dwFileSubtype;
  std::uint32_t dwFileDateMS;
  std::uint32_t dwFileDateLS;
};
static_assert(sizeof(VSFixedFileInfo) == 52);

// Fills destination from the version note of an ELF file (owner "ZV", four
// 16-bit numbers major, minor, release, build; file and product version are
// the same; see platform/version_note.h). False, destination untouched, when
// the file cannot be read, is not a 64-bit little-endian ELF file or holds no
// such note. The file is parsed, never loaded.
bool GetFixedFileInfo(const std::string& fileName, VSFixedFileInfo* destination);
