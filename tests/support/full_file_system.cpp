/*
 * Builds private mounts for tests. Each public call first gives the caller a mount namespace of
 * its own and makes every mount in it private. It tries a plain unshare first, then a user
 * namespace that maps the caller's user and group to root. It then binds a folder or mounts a
 * size-limited tmpfs. MountFullFileSystem mounts a 16 KiB tmpfs and writes zero pages into one
 * file until a write fails, and succeeds only when that failure is ENOSPC. Every call answers ""
 * on success, else a reason text.
 */
#include "tests/support/full_file_system.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zvtest {
namespace {

// Writes text into a file of /proc/self; false when it cannot.
bool WriteProcFile(const char* name, const char* text) {
  const int fd = ::open(name, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const auto length = static_cast<ssize_t>(std::strlen(text));
  const bool written = ::write(fd, text, static_cast<std::size_t>(length)) == length;
  ::close(fd);
  return written;
}

// A mount namespace of the caller's own; as root, or in a user namespace
// in which the caller's user is root.
std::string OwnMountNamespace() {
  if (::unshare(CLONE_NEWNS) == 0) return {};
  // Kept so that the final message reports why the plain unshare failed as well as why the user
  // namespace failed.
  const int asRoot = errno;
  // Read before entering the user namespace, where the caller's ids are not yet mapped.
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
    return std::string("no mount namespace: ") + std::strerror(asRoot) +
           "; no user namespace: " + std::strerror(errno);
  char map[64];
  // Maps id 0 inside to the caller's id outside, a range one id long: user 1000 gives "0 1000 1".
  std::snprintf(map, sizeof map, "0 %u 1", static_cast<unsigned>(uid));
  if (!WriteProcFile("/proc/self/uid_map", map)) return "cannot map the user in a user namespace";
  (void)WriteProcFile("/proc/self/setgroups", "deny");
  std::snprintf(map, sizeof map, "0 %u 1", static_cast<unsigned>(gid));
  if (!WriteProcFile("/proc/self/gid_map", map)) return "cannot map the group in a user namespace";
  return {};
}

// A mount namespace of the caller's own whose mounts do not reach the
// system's.
std::string OwnPrivateMounts() {
  std::string why = OwnMountNamespace();
  if (!why.empty()) return why;
  // Recursively private, so the bind or tmpfs mounted next does not propagate back to the system's
  // namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("cannot make the mounts private: ") + std::strerror(errno);
  return {};
}

}  // namespace

std::string MountBind(const std::string& folder, const std::string& at) {
  std::string why = OwnPrivateMounts();
  if (!why.empty()) return why;
  if (::mount(folder.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0)
    return std::string("cannot bind a folder: ") + std::strerror(errno);
  return {};
}

std::string MountSmallFileSystem(const std::string& folder, long long bytes) {
  std::string why = OwnPrivateMounts();
  if (!why.empty()) return why;
  char options[64];
  // The kernel rounds size up to whole pages, and mode 0700 keeps the tmpfs root to its owner;
  // e.g. 16384 gives "size=16384,mode=0700".
  std::snprintf(options, sizeof options, "size=%lld,mode=0700", bytes);
  if (::mount("zvtest-full", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options) != 0)
    return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
  return {};
}

std::string MountFullFileSystem(const std::string& folder) {
  std::string why = MountSmallFileSystem(folder, 16 * 1024);
  if (!why.empty()) return why;
  const std::string filler = folder + "/filler";
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::string("cannot fill the tmpfs: ") + std::strerror(errno);
  static const char kPage[4096] = {};
  int error = 0;
  // Up to 1024 pages of 4096 bytes (4 MiB) go against a 16 KiB tmpfs, so a write fails long before
  // the loop ends.
  for (int pages = 0; pages < 1024; ++pages) {
    if (::write(fd, kPage, sizeof kPage) < 0) {
      error = errno;
      break;
    }
  }
  ::close(fd);
  // Writing every page without error, or failing with any other errno, leaves the file system
  // unproved full.
  if (error != ENOSPC) return "the tmpfs did not fill up";
  return {};
}

}  // namespace zvtest
