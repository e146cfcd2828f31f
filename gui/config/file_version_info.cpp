// GetFixedFileInfo: the version note of a program file, read by the bounded
// ELF reader of the platform layer (the file is parsed, never loaded).

#include <cstdint>

#include "gui/config/system_queries.h"
#include "platform/version_note.h"

namespace {

constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
constexpr std::uint32_t kFixedFileInfoLayoutVersion = 0x00010000;  // 1.0

}  // namespace

bool GetFixedFileInfo(const std::string& fileName, VSFixedFileInfo* destination) {
  std::uint64_t version = 0;
  if (!plat::ReadVersionNote(fileName.c_str(), &version)) return false;
  VSFixedFileInfo info{};
  info.dwSignature = kFixedFileInfoSignature;
  info.dwStrucVersion = kFixedFileInfoLayoutVersion;
  info.dwFileVersionMS = info.dwProductVersionMS = static_cast<std::uint32_t>(version >> 32);
  info.dwFileVersionLS = info.dwProductVersionLS = static_cast<std::uint32_t>(version);
  *destination = info;
  return true;
}
