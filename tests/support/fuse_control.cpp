#include "tests/support/fuse_control.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace zvtest {
namespace {

constexpr const char kControl[] = "/sys/fs/fuse/connections";
constexpr const char kSourcePrefix[] = "zvtest-";

struct MountLine {
  std::uint32_t connection = 0;  // the kernel's device number of the mount
  std::string mountPoint;
  std::string type;
  std::string source;
};

std::vector<MountLine> Mounts() {
  std::vector<MountLine> mounts;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    // ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [FIELDS...] - TYPE SOURCE OPTIONS
    std::istringstream fields(line);
    std::string id, parent, device, root, field;
    MountLine m;
    fields >> id >> parent >> device >> root >> m.mountPoint;
    while (fields >> field && field != "-") {
    }
    fields >> m.type >> m.source;
    unsigned major = 0, minor = 0;
    if (std::sscanf(device.c_str(), "%u:%u", &major, &minor) != 2) continue;
    // The kernel's own encoding of a device number: fusectl names its
    // folders by it.
    m.connection = (major << 20) | minor;
    mounts.push_back(std::move(m));
  }
  return mounts;
}

}  // namespace

std::string TestMountSource() { return kSourcePrefix + std::to_string(::getpid()); }

std::uint32_t FuseConnectionAt(const std::string& mountPoint) {
  // Only the folder above is resolved: a look at the mount point itself
  // would wait for its server.
  const std::filesystem::path given(mountPoint);
  std::error_code ignored;
  const std::filesystem::path folder = std::filesystem::weakly_canonical(given.parent_path(), ignored);
  const std::string path = folder.empty() ? mountPoint : (folder / given.filename()).string();
  std::uint32_t found = 0;
  for (const MountLine& m : Mounts()) {
    // The last mount on the point is the one seen there.
    if (m.mountPoint == path && m.type.rfind("fuse", 0) == 0) found = m.connection;
  }
  return found;
}

bool AbortFuseConnection(std::uint32_t connection) {
  if (connection == 0) return false;
  char path[sizeof kControl + 32];
  std::memcpy(path, kControl, sizeof kControl);
  char digits[12];
  int count = 0;
  for (std::uint32_t n = connection; n > 0 || count == 0; n /= 10) digits[count++] = static_cast<char>('0' + n % 10);
  char* at = path + sizeof kControl - 1;
  *at++ = '/';
  while (count > 0) *at++ = digits[--count];
  std::memcpy(at, "/abort", sizeof "/abort");
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    // Not mounted yet (or the connection is gone, and the mount fails busy).
    (void)::mount("fusectl", kControl, "fusectl", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr);
    fd = ::open(path, O_WRONLY | O_CLOEXEC);
  }
  if (fd < 0) return false;
  const bool aborted = ::write(fd, "1", 1) == 1;
  ::close(fd);
  return aborted;
}

void RemoveOrphanedTestMounts() {
  const std::size_t prefix = sizeof kSourcePrefix - 1;
  for (const MountLine& m : Mounts()) {
    if (m.type != "fuse.zvtest" || m.source.compare(0, prefix, kSourcePrefix) != 0) continue;
    const pid_t owner = static_cast<pid_t>(std::atoi(m.source.c_str() + prefix));
    if (owner <= 0 || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
    AbortFuseConnection(m.connection);
    if (::umount2(m.mountPoint.c_str(), MNT_DETACH) == 0) ::rmdir(m.mountPoint.c_str());
  }
}

}  // namespace zvtest
