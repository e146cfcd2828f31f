// A library that a test preloads into a program that saves files, to put
// it into the situations a test needs:
// - Held in the middle of a save: the first write into a file of the folder
//   ZVTEST_GATE_FOLDER that does not start at the file's beginning (so the
//   file is partly written) writes one byte to the descriptor
//   ZVTEST_GATE_NOTIFY_FD and then waits until a byte can be read from
//   ZVTEST_GATE_RELEASE_FD. Every other write goes straight through. The
//   test can then do what it wants to happen during a save (send signals)
//   and let the program go on.
// - On a file system without unnamed files (FAT, exFAT): with
//   ZVTEST_NO_UNNAMED_FILES set, every open with O_TMPFILE fails with
//   EOPNOTSUPP, as there.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using WriteCall = ssize_t (*)(int, const void*, size_t);

bool held = false;

int DescriptorFrom(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atoi(text) : -1;
}

// Whether fd is a file of folder written up to somewhere past its start.
bool InsideAFileOf(int fd, const char* folder) {
  char link[64];
  char target[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  const std::size_t length = std::strlen(folder);
  if (std::strncmp(target, folder, length) != 0 || target[length] != '/') return false;
  const int saved = errno;
  const off_t at = lseek(fd, 0, SEEK_CUR);
  errno = saved;
  return at > 0;
}

}  // namespace

#define ZV_SHIM_EXPORT extern "C" __attribute__((visibility("default")))

ZV_SHIM_EXPORT ssize_t write(int fd, const void* data, size_t count) {
  static const WriteCall real = reinterpret_cast<WriteCall>(dlsym(RTLD_NEXT, "write"));
  const char* folder = std::getenv("ZVTEST_GATE_FOLDER");
  if (!held && folder != nullptr && InsideAFileOf(fd, folder)) {
    held = true;
    const int notify = DescriptorFrom("ZVTEST_GATE_NOTIFY_FD");
    const int release = DescriptorFrom("ZVTEST_GATE_RELEASE_FD");
    const char mark = 'w';
    while (real(notify, &mark, 1) < 0 && errno == EINTR) {
    }
    char answer;
    while (read(release, &answer, 1) < 0 && errno == EINTR) {
    }
  }
  return real(fd, data, count);
}

ZV_SHIM_EXPORT int open(const char* path, int flags, ...) {
  using OpenCall = int (*)(const char*, int, ...);
  static const OpenCall real = reinterpret_cast<OpenCall>(dlsym(RTLD_NEXT, "open"));
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list rest;
    va_start(rest, flags);
    mode = static_cast<mode_t>(va_arg(rest, int));
    va_end(rest);
  }
  if ((flags & O_TMPFILE) == O_TMPFILE && std::getenv("ZVTEST_NO_UNNAMED_FILES") != nullptr) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return real(path, flags, mode);
}
