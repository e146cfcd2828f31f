#include "tests/support/failing_device.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

namespace zvtest {
namespace {

constexpr std::uint64_t kFileNode = 2;
constexpr const char* kFileName = "disk";
// Largest read request the server takes (the kernel splits longer reads).
constexpr std::uint32_t kMaxPages = 256;
constexpr std::size_t kRequestBuffer = kMaxPages * 4096 + 4096;

fuse_attr Attributes(std::uint64_t node, std::uint64_t size) {
  fuse_attr a{};
  a.ino = node;
  a.nlink = node == FUSE_ROOT_ID ? 2 : 1;
  a.mode = node == FUSE_ROOT_ID ? (S_IFDIR | 0555) : (S_IFREG | 0444);
  a.size = node == FUSE_ROOT_ID ? 0 : size;
  a.blocks = (a.size + 511) / 512;
  a.blksize = 4096;
  return a;
}

}  // namespace

void FailingDevice::DropCache() const {
  if (!Ok()) return;
  const int fd = ::open(Node().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::ioctl(fd, BLKFLSBUF, 0);
  ::close(fd);
}

FailingDevice::FailingDevice(const std::string& folder, std::vector<std::uint8_t> bytes,
                             std::vector<ByteRange> bad)
    : bytes_(std::move(bytes)), bad_(std::move(bad)) {
  if (!Mount(folder)) return;
  server_ = std::thread([this] { Serve(); });
  loop_ = std::make_unique<LoopDevice>(mountPoint_ + "/" + kFileName);
  if (!loop_->Ok()) error_ = "cannot set up a loop device here: " + loop_->Error();
}

FailingDevice::~FailingDevice() {
  loop_.reset();
  if (mounted_) {
    // The loop device lets go of the file a moment after it is detached.
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (::umount2(mountPoint_.c_str(), 0) == 0 || errno != EBUSY) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::umount2(mountPoint_.c_str(), MNT_DETACH);
  }
  stop_ = true;
  if (server_.joinable()) server_.join();
  if (fuseFd_ >= 0) ::close(fuseFd_);
  if (!mountPoint_.empty()) ::rmdir(mountPoint_.c_str());
}

bool FailingDevice::Mount(const std::string& folder) {
  fuseFd_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fuseFd_ < 0) {
    error_ = std::string("/dev/fuse: ") + std::strerror(errno);
    return false;
  }
  mountPoint_ = folder + "/failing-device";
  std::error_code ignored;
  std::filesystem::create_directories(mountPoint_, ignored);
  const std::string options = "fd=" + std::to_string(fuseFd_) +
                              ",rootmode=40000,user_id=" + std::to_string(::getuid()) +
                              ",group_id=" + std::to_string(::getgid());
  if (::mount("zvtest", mountPoint_.c_str(), "fuse.zvtest", MS_NOSUID | MS_NODEV | MS_NOEXEC,
              options.c_str()) != 0) {
    error_ = std::string("cannot mount a FUSE file system here: ") + std::strerror(errno);
    return false;
  }
  mounted_ = true;
  return true;
}

bool FailingDevice::Fails(std::int64_t offset, std::int64_t length) const {
  if (offset + length > failFrom_) return true;
  return std::any_of(bad_.begin(), bad_.end(), [&](const ByteRange& r) {
    return offset < r.end && r.begin < offset + length;
  });
}

void FailingDevice::Serve() {
  std::vector<std::uint8_t> buffer(kRequestBuffer);
  while (!stop_) {
    // The descriptor does not block: the server waits in poll, which lets
    // it look at the stop flag now and then.
    const ssize_t n = ::read(fuseFd_, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EAGAIN) {
        pollfd p{fuseFd_, POLLIN, 0};
        ::poll(&p, 1, 50);
        continue;
      }
      // ENOENT: a request that was interrupted before it was read.
      if (errno == EINTR || errno == ENOENT) continue;
      return;  // ENODEV: unmounted
    }
    if (static_cast<std::size_t>(n) >= sizeof(fuse_in_header)) {
      Answer(buffer.data(), static_cast<std::size_t>(n));
    }
  }
}

void FailingDevice::Answer(const std::uint8_t* request, std::size_t size) {
  fuse_in_header in;
  std::memcpy(&in, request, sizeof in);
  const std::uint8_t* body = request + sizeof in;
  const std::size_t bodySize = size - sizeof in;
  fuse_out_header out{};
  out.unique = in.unique;
  iovec parts[2] = {{&out, sizeof out}, {nullptr, 0}};
  int count = 1;
  auto reply = [&](const void* data, std::size_t length) {
    parts[1] = {const_cast<void*>(data), length};
    count = length > 0 ? 2 : 1;
  };
  // Every reply's storage lives to the writev below.
  fuse_init_out init{};
  fuse_entry_out entry{};
  fuse_attr_out attr{};
  fuse_open_out open{};
  fuse_statfs_out statfs{};
  const std::uint64_t fileSize = bytes_.size();
  switch (in.opcode) {
    case FUSE_INIT: {
      fuse_init_in initIn{};
      std::memcpy(&initIn, body, std::min(bodySize, sizeof initIn));
      init.major = FUSE_KERNEL_VERSION;
      init.minor = std::min<std::uint32_t>(initIn.minor, FUSE_KERNEL_MINOR_VERSION);
      init.max_readahead = initIn.max_readahead;
      init.flags = initIn.flags & FUSE_MAX_PAGES;
      init.max_pages = kMaxPages;
      init.max_write = 4096;
      init.max_background = 16;
      init.congestion_threshold = 12;
      reply(&init, sizeof init);
      break;
    }
    case FUSE_LOOKUP: {
      const std::string name(reinterpret_cast<const char*>(body),
                             strnlen(reinterpret_cast<const char*>(body), bodySize));
      if (in.nodeid != FUSE_ROOT_ID || name != kFileName) {
        out.error = -ENOENT;
        break;
      }
      entry.nodeid = kFileNode;
      entry.entry_valid = 3600;
      entry.attr_valid = 3600;
      entry.attr = Attributes(kFileNode, fileSize);
      reply(&entry, sizeof entry);
      break;
    }
    case FUSE_GETATTR:
      attr.attr_valid = 3600;
      attr.attr = Attributes(in.nodeid, fileSize);
      reply(&attr, sizeof attr);
      break;
    case FUSE_OPEN:
    case FUSE_OPENDIR:
      open.open_flags = in.opcode == FUSE_OPEN ? FOPEN_DIRECT_IO : 0;
      reply(&open, sizeof open);
      break;
    case FUSE_READ: {
      fuse_read_in readIn{};
      std::memcpy(&readIn, body, std::min(bodySize, sizeof readIn));
      ++reads_;
      if (readIn.size <= 512) ++singleSectorReads_;
      if (readIn.offset >= static_cast<std::uint64_t>(countFrom_.load())) ++readsFromMark_;
      const std::uint64_t offset = std::min<std::uint64_t>(readIn.offset, fileSize);
      const std::uint64_t length = std::min<std::uint64_t>(readIn.size, fileSize - offset);
      if (Fails(static_cast<std::int64_t>(offset), static_cast<std::int64_t>(length))) {
        ++failedReads_;
        if (failDelay_ > 0) std::this_thread::sleep_for(std::chrono::microseconds(failDelay_.load()));
        out.error = -EIO;
        break;
      }
      reply(bytes_.data() + offset, length);
      break;
    }
    case FUSE_STATFS:
      reply(&statfs, sizeof statfs);
      break;
    case FUSE_READDIR:
    case FUSE_RELEASE:
    case FUSE_RELEASEDIR:
    case FUSE_FLUSH:
    case FUSE_ACCESS:
    case FUSE_DESTROY:
      break;
    case FUSE_FORGET:
    case FUSE_BATCH_FORGET:
    case FUSE_INTERRUPT:
      return;  // no reply is expected
    default:
      out.error = -ENOSYS;
      break;
  }
  out.len = static_cast<std::uint32_t>(sizeof out + (count > 1 ? parts[1].iov_len : 0));
  if (out.error != 0) {
    count = 1;
    out.len = sizeof out;
  }
  // A request the kernel has given up meanwhile answers ENOENT: nothing to do.
  (void)::writev(fuseFd_, parts, count);
}

}  // namespace zvtest
