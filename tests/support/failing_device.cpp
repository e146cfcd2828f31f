#include "tests/support/failing_device.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <new>
#include <thread>

#include "tests/support/fuse_control.h"

namespace zvtest {
namespace {

constexpr std::uint64_t kFileNode = 2;
constexpr const char* kFileName = "disk";
// Largest read request the server takes (the kernel splits longer reads).
constexpr std::uint32_t kMaxPages = 256;
constexpr std::size_t kRequestBuffer = kMaxPages * 4096 + 4096;
// The longest request a loop device makes (its queue's max_sectors_kb).
constexpr std::int64_t kLongestDeviceRequest = 1280 * 1024;
// How long the teardown waits for the server to leave before it kills it
// (a server asleep in a long failure delay).
constexpr auto kServerExitBound = std::chrono::seconds(10);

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
  if (!Ok() || !loop_) return;
  const int fd = ::open(Node().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::ioctl(fd, BLKFLSBUF, 0);
  ::close(fd);
}

struct FailingDevice::Shared {
  std::atomic<std::int64_t> failFrom{INT64_MAX};
  std::atomic<std::int64_t> dieAt{INT64_MAX};
  std::atomic<std::int64_t> dieBefore{INT64_MAX};
  std::atomic<bool> dieBetweenRequests{false};
  // The last request answered.
  std::atomic<std::int64_t> answeredBegin{-1};
  std::atomic<std::int64_t> answeredEnd{-1};
  std::atomic<std::int64_t> failDelay{0};
  std::atomic<std::int64_t> bytesPerSecond{0};
  std::atomic<std::int64_t> reads{0};
  std::atomic<std::int64_t> failedReads{0};
  std::atomic<std::int64_t> failedSinceDeath{0};
  std::atomic<bool> died{false};
  std::atomic<std::int64_t> deliveredEnd{0};
  std::atomic<std::int64_t> firstFailure{0};  // steady_clock ticks; 0: none yet
  std::atomic<std::int64_t> singleSectorReads{0};
  std::atomic<std::int64_t> countFrom{INT64_MAX};
  std::atomic<std::int64_t> countBefore{INT64_MAX};
  std::atomic<std::int64_t> readsFromMark{0};
  std::atomic<std::int64_t> bytesRead{0};
  std::atomic<std::int64_t> bytesReadAgain{0};
  std::atomic<std::int64_t> furthest{0};  // end of the furthest request so far
  std::atomic<bool> dropCacheAtDeath{false};
  std::atomic<std::int64_t> cacheDrops{0};
  char loopNode[64] = {};  // the loop device's node, for the server
  // The loop device let go (-1: none) and its backing file, for the server
  // to detach when the test process was killed.
  std::atomic<int> letGoLoop{-1};
  std::atomic<std::uint64_t> backingDevice{0};
  std::atomic<std::uint64_t> backingInode{0};
  // The runs answered with their bytes, a run that continues or overlaps
  // the last one merged into it (written by the server only; read once the
  // reader has ended). Past kDeliveredRuns, runs are no longer noted.
  static constexpr std::size_t kDeliveredRuns = 16384;
  std::atomic<std::int64_t> deliveredRuns{0};
  std::atomic<bool> deliveredOverflow{false};
  ByteRange delivered[kDeliveredRuns] = {};
};
static_assert(std::atomic<std::int64_t>::is_always_lock_free, "shared between processes");

bool FailingDevice::LetGo() {
  if (!Ok() || !loop_) return false;
  const LoopDevice::Backing backing = loop_->BackingFile();
  shared_->backingDevice = backing.device;
  shared_->backingInode = backing.inode;
  shared_->letGoLoop = loop_->Number();
  return loop_->LetGo();
}

void FailingDevice::FailFrom(std::int64_t offset) { shared_->failFrom = offset; }
void FailingDevice::DieAt(std::int64_t offset, std::int64_t within) {
  Die(offset, within, false);
}
void FailingDevice::DieAfter(std::int64_t offset, std::int64_t within) {
  Die(offset, within, true);
}
void FailingDevice::Die(std::int64_t offset, std::int64_t within, bool betweenRequests) {
  shared_->dieBetweenRequests = betweenRequests;
  shared_->dieBefore = within > INT64_MAX - offset ? INT64_MAX : offset + within;
  shared_->dieAt = offset;  // last: the server reads it first
}
std::string FailingDevice::ImagePath() const { return mountPoint_ + "/" + kFileName; }
void FailingDevice::NoteDelivered(std::int64_t begin, std::int64_t end) {
  const std::int64_t runs = shared_->deliveredRuns;
  if (runs > 0) {
    ByteRange& last = shared_->delivered[runs - 1];
    if (begin <= last.end && end >= last.begin) {
      last = {std::min(last.begin, begin), std::max(last.end, end)};
      return;
    }
  }
  if (static_cast<std::size_t>(runs) >= Shared::kDeliveredRuns) {
    shared_->deliveredOverflow = true;
    return;
  }
  shared_->delivered[runs] = {begin, end};
  shared_->deliveredRuns = runs + 1;
}
void FailingDevice::DropCacheAtDeath() { shared_->dropCacheAtDeath = true; }
std::int64_t FailingDevice::CacheDropsAtDeath() const { return shared_->cacheDrops; }
void FailingDevice::DelayFailures(std::int64_t microseconds) { shared_->failDelay = microseconds; }
void FailingDevice::LimitRate(std::int64_t bytesPerSecond) {
  shared_->bytesPerSecond = bytesPerSecond;
}
std::int64_t FailingDevice::Reads() const { return shared_->reads; }
std::int64_t FailingDevice::FailedReads() const { return shared_->failedReads; }
std::int64_t FailingDevice::FailedReadsSinceDeath() const { return shared_->failedSinceDeath; }
std::int64_t FailingDevice::DeliveredEnd() const { return shared_->deliveredEnd; }
bool FailingDevice::Delivered(std::int64_t begin, std::int64_t end) const {
  if (shared_->deliveredOverflow) return false;
  std::vector<ByteRange> runs(shared_->delivered, shared_->delivered + shared_->deliveredRuns);
  std::sort(runs.begin(), runs.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
  std::int64_t at = begin;
  for (const ByteRange& r : runs)
    if (r.begin <= at && r.end > at) at = r.end;
  return at >= end;
}
std::optional<std::chrono::steady_clock::time_point> FailingDevice::FirstFailure() const {
  const std::int64_t ticks = shared_->firstFailure;
  if (ticks == 0) return std::nullopt;
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
}
std::int64_t FailingDevice::SingleSectorReads() const { return shared_->singleSectorReads; }
void FailingDevice::CountReadsFrom(std::int64_t offset, std::int64_t before) {
  shared_->countBefore = before;
  shared_->countFrom = offset;
}
std::int64_t FailingDevice::ReadsFromMark() const { return shared_->readsFromMark; }
std::int64_t FailingDevice::BytesRead() const { return shared_->bytesRead; }
std::int64_t FailingDevice::BytesReadAgain() const { return shared_->bytesReadAgain; }

bool FailingDevice::SetReadAheadKib(std::int64_t kib) const {
  if (!Ok() || !loop_) return false;
  const int fd = ::open(("/sys/block/" + Name() + "/queue/read_ahead_kb").c_str(),
                        O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const std::string text = std::to_string(kib) + "\n";
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

FailingDevice::FailingDevice(const std::string& folder, std::vector<std::uint8_t> bytes,
                             std::vector<ByteRange> bad, Serves serves, std::int64_t claimedBytes)
    : bytes_(std::move(bytes)),
      bad_(std::move(bad)),
      claimed_(std::max<std::int64_t>(claimedBytes, static_cast<std::int64_t>(bytes_.size()))),
      requestBuffer_(kRequestBuffer) {
  void* memory = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                        -1, 0);
  if (memory == MAP_FAILED) {
    error_ = std::string("cannot share memory with a server: ") + std::strerror(errno);
    return;
  }
  shared_ = new (memory) Shared();
  RemoveOrphanedTestMounts();
  if (!Mount(folder) || !StartServer() || serves == Serves::kFileOnly) return;
  loop_ = std::make_unique<LoopDevice>(mountPoint_ + "/" + kFileName);
  if (!loop_->Ok()) {
    error_ = "cannot set up a loop device here: " + loop_->Error();
    return;
  }
  const std::string node = Node();
  std::memcpy(shared_->loopNode, node.c_str(),
              std::min(node.size(), sizeof shared_->loopNode - 1));
}

FailingDevice::~FailingDevice() {
  // The loop device goes first (unless someone else still holds it), then
  // the mount, and only then the server: whatever reads the device meanwhile
  // is answered.
  loop_.reset();
  if (mounted_) TakeDown();
  StopServer();
  if (fuseFd_ >= 0) ::close(fuseFd_);
  if (!mountPoint_.empty()) ::rmdir(mountPoint_.c_str());
  if (shared_ != nullptr) ::munmap(shared_, sizeof(Shared));
}

void FailingDevice::TakeDown() {
  // The loop device lets go of the file a moment after it is detached.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (::umount2(mountPoint_.c_str(), 0) == 0 || errno != EBUSY) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Something still holds the loop device (a drive source of a test's
  // engine): its reads fail from now on instead of waiting for a server
  // that is about to leave. Only while the mount is still this one: the
  // number of a connection that has gone may name another one by now.
  if (connection_ != 0 && FuseConnectionAt(mountPoint_) == connection_)
    AbortFuseConnection(connection_);
  ::umount2(mountPoint_.c_str(), MNT_DETACH);
}

bool FailingDevice::StartServer() {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    watchFd_ = pipeFds[0];
    ::close(pipeFds[1]);
    RunServer();
  }
  ::close(pipeFds[0]);
  if (pid < 0) {
    error_ = std::string("cannot start a server process: ") + std::strerror(errno);
    ::close(pipeFds[1]);
    return false;
  }
  server_ = pid;
  stopFd_ = pipeFds[1];
  // The server holds the connection's only descriptor: if it dies, the
  // kernel aborts the connection and fails every request waiting on it.
  ::close(fuseFd_);
  fuseFd_ = -1;
  return true;
}

void FailingDevice::RunServer() {
  // Only the descriptors it serves with: a copy of another device's node
  // (a drive source's) would keep that loop device attached.
  const int low = std::min(fuseFd_, watchFd_);
  const int high = std::max(fuseFd_, watchFd_);
  if (low > 3) ::close_range(3, static_cast<unsigned>(low - 1), 0);
  if (high > low + 1) ::close_range(static_cast<unsigned>(low + 1), static_cast<unsigned>(high - 1), 0);
  ::close_range(static_cast<unsigned>(high + 1), ~0u, 0);
  Serve();
  // Whatever ended the serving, nothing waits on the connection from now
  // on: with its last descriptor closed the kernel aborts it.
  ::close(fuseFd_);
  char stop = 0;
  if (::read(watchFd_, &stop, 1) != 1 && connection_ != 0 &&
      FuseConnectionAt(mountPoint_) == connection_) {
    // The test process ended without its teardown (killed): nothing reads
    // the device for it any more, and a loop device it let go is detached.
    AbortFuseConnection(connection_);
    LoopDevice::Detach(shared_->letGoLoop, {shared_->backingDevice, shared_->backingInode});
    if (::umount2(mountPoint_.c_str(), MNT_DETACH) == 0) ::rmdir(mountPoint_.c_str());
  }
  ::_exit(0);
}

void FailingDevice::StopServer() {
  if (server_ <= 0) return;
  (void)!::write(stopFd_, "s", 1);
  ::close(stopFd_);
  const auto end = std::chrono::steady_clock::now() + kServerExitBound;
  while (::waitpid(server_, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= end) {
      // Its death aborts whatever is left of the connection.
      ::kill(server_, SIGKILL);
      ::waitpid(server_, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  server_ = -1;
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
  if (::mount(TestMountSource().c_str(), mountPoint_.c_str(), "fuse.zvtest",
              MS_NOSUID | MS_NODEV | MS_NOEXEC, options.c_str()) != 0) {
    error_ = std::string("cannot mount a FUSE file system here: ") + std::strerror(errno);
    return false;
  }
  mounted_ = true;
  connection_ = FuseConnectionAt(mountPoint_);
  return true;
}

bool FailingDevice::Fails(std::int64_t offset, std::int64_t length) const {
  if (offset + length > shared_->failFrom) return true;
  return std::any_of(bad_.begin(), bad_.end(), [&](const ByteRange& r) {
    return offset < r.end && r.begin < offset + length;
  });
}

void FailingDevice::Serve() {
  pollfd waits[2] = {{fuseFd_, POLLIN, 0}, {watchFd_, POLLIN, 0}};
  for (;;) {
    // A request waiting is answered before a stop: the test's teardown
    // stops the server only after its mount has gone.
    const ssize_t n = ::read(fuseFd_, requestBuffer_.data(), requestBuffer_.size());
    if (n < 0) {
      if (errno == EAGAIN) {
        if (::poll(waits, 2, -1) > 0 && waits[1].revents != 0) return;
        continue;
      }
      // ENOENT: a request that was interrupted before it was read.
      if (errno == EINTR || errno == ENOENT) continue;
      // ENODEV: unmounted, ECONNABORTED: aborted. Anything else ends the
      // server too, and with it the connection: requests fail, none waits.
      return;
    }
    if (static_cast<std::size_t>(n) >= sizeof(fuse_in_header)) {
      Answer(requestBuffer_.data(), static_cast<std::size_t>(n));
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
  bool dropCache = false;
  // The size told (claimed_); reads past the bytes held answer short.
  const std::uint64_t fileSize = static_cast<std::uint64_t>(claimed_);
  const std::uint64_t held = bytes_.size();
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
      // The name with its terminating zero; compared in place (the server
      // allocates nothing after the fork).
      const std::size_t nameSize = std::strlen(kFileName) + 1;
      if (in.nodeid != FUSE_ROOT_ID || bodySize < nameSize ||
          std::memcmp(body, kFileName, nameSize) != 0) {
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
      ++shared_->reads;
      if (readIn.size <= 512) ++shared_->singleSectorReads;
      if (readIn.offset >= static_cast<std::uint64_t>(shared_->countFrom.load()) &&
          readIn.offset < static_cast<std::uint64_t>(shared_->countBefore.load()))
        ++shared_->readsFromMark;
      const std::uint64_t offset = std::min<std::uint64_t>(readIn.offset, held);
      const std::uint64_t length = std::min<std::uint64_t>(readIn.size, held - offset);
      const std::int64_t end = static_cast<std::int64_t>(offset + length);
      shared_->bytesRead += static_cast<std::int64_t>(length);
      // The server answers one request at a time: no other writer.
      const std::int64_t furthest = shared_->furthest;
      if (static_cast<std::int64_t>(offset) < furthest)
        shared_->bytesReadAgain += std::min(end, furthest) - static_cast<std::int64_t>(offset);
      if (end > furthest) shared_->furthest = end;
      if (const std::int64_t rate = shared_->bytesPerSecond; rate > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(
            static_cast<std::int64_t>(length) * 1000000 / rate));
      // How far the request reaches for a death: its last byte, or its
      // first where the drive dies between requests. A request of the loop
      // device may reach the server as two of its own, the second beginning
      // where the first ended: a drive dying between two requests answers
      // all of the one begun before the point, or the kernel fails it whole.
      const std::int64_t begin = static_cast<std::int64_t>(offset);
      const bool second = begin == shared_->answeredEnd &&
                          end - shared_->answeredBegin <= kLongestDeviceRequest;
      const std::int64_t reaches = !shared_->dieBetweenRequests ? end
                                   : second                     ? shared_->answeredBegin + 1
                                                                : begin + 1;
      if (reaches > shared_->dieAt && static_cast<std::int64_t>(offset) < shared_->dieBefore) {
        shared_->failFrom = 0;
        shared_->died = true;
      }
      if (Fails(static_cast<std::int64_t>(offset), static_cast<std::int64_t>(length))) {
        if (shared_->died) {
          ++shared_->failedSinceDeath;
          dropCache = shared_->dropCacheAtDeath;
        }
        if (shared_->failedReads++ == 0)
          shared_->firstFailure = std::chrono::steady_clock::now().time_since_epoch().count();
        const std::int64_t delay = shared_->failDelay;
        if (delay > 0) std::this_thread::sleep_for(std::chrono::microseconds(delay));
        out.error = -EIO;
        break;
      }
      if (end > shared_->deliveredEnd) shared_->deliveredEnd = end;
      NoteDelivered(begin, end);
      shared_->answeredBegin = begin;
      shared_->answeredEnd = end;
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
  // Once the failed request is answered: nothing waits on this server then.
  if (dropCache && shared_->loopNode[0] != '\0') {
    const int fd = ::open(shared_->loopNode, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
      (void)::ioctl(fd, BLKFLSBUF, 0);
      ::close(fd);
      ++shared_->cacheDrops;
    }
  }
}

}  // namespace zvtest
