#pragma once
// A memory cgroup (the version-1 memory controller at
// /sys/fs/cgroup/memory) with a limit, for running a program under the
// memory pressure of a small machine or a container: its page cache and its
// own memory together stay within the limit, the kernel reclaiming the page
// cache to keep them there. Ok() is false, with the reason in Error(), where
// the controller is not there or not writable, so that tests skip with it.
// The group is removed when the object goes; it must be empty by then (the
// programs run in it have ended).

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace zvtest {

class MemoryCgroup {
 public:
  explicit MemoryCgroup(std::int64_t limitBytes) {
    static std::atomic<int> made{0};
    path_ = std::string(kRoot) + "/zvtest-" + std::to_string(::getpid()) + "-" +
            std::to_string(made++);
    if (::access(kRoot, W_OK) != 0 || ::mkdir(path_.c_str(), 0755) != 0) {
      error_ = std::string("no writable memory cgroup at ") + kRoot + ": " + std::strerror(errno);
      path_.clear();
      return;
    }
    if (!Write("memory.limit_in_bytes", std::to_string(limitBytes))) {
      error_ = "cannot limit the memory of " + path_;
      return;
    }
    procs_ = path_ + "/cgroup.procs";
  }
  ~MemoryCgroup() {
    if (!path_.empty()) ::rmdir(path_.c_str());
  }
  MemoryCgroup(const MemoryCgroup&) = delete;
  MemoryCgroup& operator=(const MemoryCgroup&) = delete;

  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }

  // Moves the calling process into the group. Safe between fork and exec:
  // nothing is allocated.
  bool Enter() const {
    const int fd = ::open(procs_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char digits[24];
    int n = 0;
    for (long pid = ::getpid(); pid > 0 && n < 23; pid /= 10) digits[n++] = char('0' + pid % 10);
    char text[24];
    for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    const bool written = ::write(fd, text, static_cast<std::size_t>(n)) == n;
    ::close(fd);
    return written;
  }
  // The most memory the group has used (page cache included), and how often
  // it met its limit.
  std::int64_t MaxUsage() const { return Read("memory.max_usage_in_bytes"); }
  std::int64_t LimitHits() const { return Read("memory.failcnt"); }

 private:
  static constexpr const char* kRoot = "/sys/fs/cgroup/memory";
  bool Write(const std::string& file, const std::string& value) const {
    std::ofstream out(path_ + "/" + file);
    out << value;
    out.flush();
    return static_cast<bool>(out);
  }
  std::int64_t Read(const std::string& file) const {
    std::ifstream in(path_ + "/" + file);
    long long value = -1;
    in >> value;
    return value;
  }

  std::string path_;
  std::string procs_;
  std::string error_;
};

}  // namespace zvtest
