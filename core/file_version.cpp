#include "core/file_version.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>

#include "platform/version_note.h"

namespace ZV {

std::string CoreLibraryPath() {
  Dl_info info{};
  link_map* map = nullptr;
  // Any function of the core names the file that holds the core.
  if (dladdr1(reinterpret_cast<void*>(&CoreLibraryPath), &info, reinterpret_cast<void**>(&map),
              RTLD_DL_LINKMAP) == 0)
    return {};
  if (map != nullptr && map->l_name != nullptr && map->l_name[0] != '\0') return map->l_name;
  // The program itself has no name in its link map (dladdr would give argv[0],
  // which need not be a path at all).
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::uint64_t GetFileVersion(const char* path) {
  std::string own;
  if (path == nullptr) {
    own = CoreLibraryPath();
    if (own.empty()) return 0;
    path = own.c_str();
  }
  std::uint64_t version = 0;
  return plat::ReadVersionNote(path, &version) ? version : 0;
}

std::string FormatFileVersion(std::uint64_t version) {
  return std::to_string(version >> 48 & 0xFFFF) + "." + std::to_string(version >> 32 & 0xFFFF) +
         "." + std::to_string(version >> 16 & 0xFFFF) + "." + std::to_string(version & 0xFFFF);
}

}  // namespace ZV
