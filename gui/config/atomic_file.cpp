#include "gui/config/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Closes a descriptor on scope exit.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int Close() {
    int rc = 0;
    if (fd_ >= 0) rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

bool Fail(std::string* error, const char* step, const std::string& path, int err) {
  if (error) *error = std::string(step) + " '" + path + "' failed: " + std::strerror(err);
  return false;
}

bool WriteAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error,
                         unsigned mode) {
  std::string tmpl = path + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  Fd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) return Fail(error, "Creating a temporary file beside", path, errno);
  const std::string tmp(name.data());

  auto abandon = [&](const char* step) {
    int err = errno;
    fd.Close();
    ::unlink(tmp.c_str());
    return Fail(error, step, tmp, err);
  };
  // Best effort: file systems without modes (FAT on a portable drive)
  // refuse the change, and the file is still worth writing there.
  (void)::fchmod(fd.get(), static_cast<mode_t>(mode));
  if (!WriteAll(fd.get(), bytes)) return abandon("Writing");
  if (::fsync(fd.get()) != 0) return abandon("Syncing");
  if (fd.Close() != 0) return abandon("Closing");
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return Fail(error, "Renaming the temporary file over", path, err);
  }
  // The rename itself must reach the disk too, or a crash could bring back
  // the old file after the caller was told the new one is in place.
  Fd dir(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return true;
}

bool ReadWholeFile(const std::string& path, std::size_t maxBytes, std::string* out) {
  // Without O_NONBLOCK a FIFO put where the file belongs would keep the open
  // waiting for a writer, and the program would never start; the descriptor
  // is refused below unless it is a regular file, for which the flag changes
  // nothing.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return false;
  }
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    errno = EFBIG;
    return false;
  }
  std::string data;
  data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    // The file may grow while it is read; the cap holds all the same.
    if (data.size() + static_cast<std::size_t>(n) > maxBytes) {
      errno = EFBIG;
      return false;
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
  *out = std::move(data);
  return true;
}

std::string ReadFailureReason(int error, std::size_t maxBytes) {
  if (error == EFBIG) return "it is larger than " + std::to_string(maxBytes) + " bytes";
  if (error == EINVAL) return "it is not a regular file";
  return std::strerror(error);
}
