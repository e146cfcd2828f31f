/*
 * Chooses the per-user runtime folder and opens it only when it is a real folder, owned by this
 * user and closed to group and others, keeping the open descriptor in the result.
 */
#include "gui/app/runtime_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

std::string FallbackPath() { return "/tmp/zv-" + std::to_string(::getuid()); }

}  // namespace

std::string RuntimeFolderPath() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg != nullptr && xdg[0] == '/') {
    std::string path = xdg;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  }
  return FallbackPath();
}

bool OpenRuntimeFolder(const std::string& path, RuntimeFolder* out, std::string* error) {
  auto fail = [&](const std::string& reason) {
    if (error != nullptr) *error = "runtime folder " + path + ": " + reason;
    return false;
  };
  // Only the fallback folder is created here; an existing one is tolerated and still checked
  // below.
  if (path == FallbackPath() && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(std::strerror(errno));
  }
  // O_NOFOLLOW refuses a link in the last component; fstat then judges the
  // very folder that stays open, so nothing can be swapped in between.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ELOOP || errno == ENOTDIR) return fail("is a link or not a folder");
    return fail(std::strerror(errno));
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return fail(std::strerror(errno));
  // The folder must be owned by the real user id.
  if (st.st_uid != ::getuid()) return fail("belongs to another user");
  // Any group or other bit fails the check, so 0710 is refused as well as 0755.
  if ((st.st_mode & 077) != 0) return fail("is open to other users (mode must be 0700)");
  out->path = path;
  out->fd = std::move(fd);
  return true;
}
