/*
 * Supplies the default transfer calls, which pass straight through to pread, pwrite, fdatasync,
 * access and open, along with the root under which system paths are built. Host is a single shared
 * VolumeSystem for "/". FakeRoot builds a system whose device nodes are image files. Both fall
 * back to the process-wide default BlockIo when none is given. ReadSmallFile and ReadSysfsNumber
 * use plain open and read rather than the BlockIo.
 */
#include "platform/volume_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace plat {

BlockIo::~BlockIo() = default;

ssize_t BlockIo::Pread(int fd, void* buffer, std::size_t count, off_t offset) {
  return ::pread(fd, buffer, count, offset);
}

ssize_t BlockIo::Pwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
  return ::pwrite(fd, buffer, count, offset);
}

int BlockIo::Fdatasync(int fd) { return ::fdatasync(fd); }

// 1 GiB: below the kernel's own cap of one transfer (0x7ffff000 bytes).
std::size_t BlockIo::MaxTransfer() const { return std::size_t{1} << 30; }

int BlockIo::ReadAccess(const std::string& path) {
  // errno is read straight after access fails, before any other call can overwrite it.
  return ::access(path.c_str(), R_OK) == 0 ? 0 : errno;
}

int BlockIo::Open(const std::string& path, int flags) { return ::open(path.c_str(), flags); }

namespace {
BlockIo gSystemIo;
}  // namespace

// Trailing slashes are dropped so that Path can join with a plain +. "/" becomes "", so
// Path("/sys") gives "/sys"; "/tmp/r/" becomes "/tmp/r", so Path("/dev/sda") gives
// "/tmp/r/dev/sda".
VolumeSystem::VolumeSystem(std::string root, bool imageNodes, BlockIo* io)
    : root_(std::move(root)), imageNodes_(imageNodes), io_(io ? io : &gSystemIo) {
  while (!root_.empty() && root_.back() == '/') root_.pop_back();
}

const VolumeSystem& VolumeSystem::Host() {
  // As a function-local static, it is constructed once, on the first call.
  static const VolumeSystem host("/", false, nullptr);
  return host;
}

VolumeSystem VolumeSystem::FakeRoot(std::string root, BlockIo* io) {
  return VolumeSystem(std::move(root), true, io);
}

std::string VolumeSystem::Path(std::string_view absolute) const {
  return root_ + std::string(absolute);
}

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maxBytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char chunk[4096];
  // A file longer than maxBytes is returned cut at that size, not refused. EINTR retries the read,
  // any other read error closes the descriptor and returns nothing, and a read of 0 ends the loop
  // at end of file.
  while (text.size() < maxBytes) {
    std::size_t want = std::min(sizeof chunk, maxBytes - text.size());
    ssize_t n = ::read(fd, chunk, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) {
        ::close(fd);
        return std::nullopt;
      }
      break;
    }
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

std::optional<std::int64_t> ReadSysfsNumber(const std::string& path) {
  std::optional<std::string> text = ReadSmallFile(path, 64);
  if (!text) return std::nullopt;
  std::int64_t value = 0;
  // from_chars stops at the first character that is not a digit, so a trailing newline is
  // accepted. Leading whitespace or an empty file makes the parse fail, and a leading minus is
  // accepted because the type is signed.
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end == text->data()) return std::nullopt;
  return value;
}

}  // namespace plat
