/*
 * Provides a pipe-backed device monitor for tests. The constructor opens a non-blocking,
 * close-on-exec pipe, Inject writes "action name\n" lines into its write end, and MakeMonitor
 * hands the read end to one CPipeDeviceMonitor. ReadEvents drains the pipe into pending_, then
 * splits each complete line at its first space into an event.
 */
#include "gui/drives/pipe_device_monitor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

class CPipeDeviceMonitor : public CDeviceMonitor {
 public:
  explicit CPipeDeviceMonitor(int fd) : fd_(fd) {}
  ~CPipeDeviceMonitor() override {
    if (fd_ >= 0) ::close(fd_);
  }
  bool IsOpen() const override { return fd_ >= 0; }
  int Descriptor() const override { return fd_; }

  // Lines "action name\n"; a partial line waits for the rest.
  std::vector<plat::BlockDeviceEvent> ReadEvents() override {
    char buffer[4096];
    // Reads until read returns 0 or fails; with O_NONBLOCK an empty pipe ends the loop with EAGAIN
    // instead of blocking, and EINTR retries.
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got > 0) {
        pending_.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      break;
    }
    std::vector<plat::BlockDeviceEvent> events;
    std::size_t end;
    while ((end = pending_.find('\n')) != std::string::npos) {
      const std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      const std::size_t blank = line.find(' ');
      // "add sdb1" gives {"add", "sdb1"}; a line with no space gives the whole line as action and
      // an empty name.
      events.push_back({line.substr(0, blank),
                        blank == std::string::npos ? std::string() : line.substr(blank + 1)});
    }
    return events;
  }

 private:
  int fd_;
  std::string pending_;
};

}  // namespace

CPipeDeviceEvents::CPipeDeviceEvents() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    readFd_ = fds[0];
    writeFd_ = fds[1];
  }
}

CPipeDeviceEvents::~CPipeDeviceEvents() {
  if (readFd_ >= 0) ::close(readFd_);
  if (writeFd_ >= 0) ::close(writeFd_);
}

void CPipeDeviceEvents::Inject(const std::string& action, const std::string& name) {
  const std::string line = action + " " + name + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t put = ::write(writeFd_, line.data() + done, line.size() - done);
    if (put < 0 && errno == EINTR) continue;
    // A failed or zero write leaves the line partly or not at all written, and Inject returns.
    if (put <= 0) return;
    done += static_cast<std::size_t>(put);
  }
}

std::unique_ptr<CDeviceMonitor> CPipeDeviceEvents::MakeMonitor() {
  const int fd = readFd_;
  // Clearing readFd_ hands the descriptor to the monitor, so this destructor does not close it;
  // later monitors get -1, and Ok() turns false.
  readFd_ = -1;
  return std::make_unique<CPipeDeviceMonitor>(fd);
}
