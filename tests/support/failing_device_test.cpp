// The failing test device fails safe: a test process killed while it reads
// the device (the test runner's timeout, a crash of another thread) ends
// instead of waiting in the kernel for ever, and takes its mount and loop
// device with it; a mount left by a process killed with its server goes at
// the next device; a reader that still holds the node when the device goes
// is answered with an I/O error. Skipped with the reason where FUSE or loop
// devices are missing.
#include "tests/support/failing_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fuse_control.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int64_t kSector = 512;
constexpr std::int64_t kBadSector = 300;
constexpr auto kBound = std::chrono::seconds(30);

class FailingDeviceTest : public ::testing::Test {
 public:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zv-failing-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    mountPoint = folder + "/failing-device";
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  static std::vector<std::uint8_t> Bytes() { return std::vector<std::uint8_t>(1 << 20, 0x5a); }
  static std::vector<zvtest::FailingDevice::ByteRange> Bad() {
    return {{kBadSector * kSector, (kBadSector + 1) * kSector}};
  }

  // Runs body in a child process of its own group (with the device's
  // server, if the device has one), which reports the device's node on
  // report's write end first, or "skip <why>". The child's pid.
  pid_t Child(void (*body)(const std::string& folder, int report)) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(pipeFds[0]);
      ::setpgid(0, 0);
      body(folder, pipeFds[1]);
      ::_exit(0);
    }
    ::close(pipeFds[1]);
    report = pipeFds[0];
    return child;
  }
  // The child's first report line, or empty after the bound.
  std::string Report() {
    std::string line;
    const auto end = Clock::now() + kBound;
    char c = 0;
    while (Clock::now() < end && ::read(report, &c, 1) == 1 && c != '\n') line += c;
    ::close(report);
    return line;
  }
  static void Report(int fd, const std::string& line) {
    const std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
  }

  // Whether the process is asleep in the kernel (state D).
  static bool InKernel(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'D';
  }
  // Reaps pid within the bound; false when it has not ended.
  static bool Reap(pid_t pid) {
    const auto end = Clock::now() + kBound;
    while (Clock::now() < end) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  bool Mounted() const { return zvtest::FuseConnectionAt(mountPoint) != 0; }
  // Whether the mount point is gone within the bound.
  bool Unmounted() const {
    const auto end = Clock::now() + kBound;
    while (Clock::now() < end && Mounted()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return !Mounted();
  }
  // Whether the loop device (its node) is detached within the bound.
  static bool Detached(const std::string& node) {
    const std::string backing = "/sys/block/" + node.substr(5) + "/loop/backing_file";
    const auto end = Clock::now() + kBound;
    while (Clock::now() < end && std::filesystem::exists(backing))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return !std::filesystem::exists(backing);
  }
  // Frees a process that hangs on the device, and takes the mount down.
  void Rescue(pid_t pid) {
    zvtest::AbortFuseConnection(zvtest::FuseConnectionAt(mountPoint));
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::umount2(mountPoint.c_str(), MNT_DETACH);
  }

  std::string folder;
  std::string mountPoint;
  int report = -1;
};

// Reads the bad sector past the page cache; the server answers its failure
// only after a while, so that the reader is killed in the middle of it.
void ReadBadSector(const std::string& folder, int report) {
  zvtest::FailingDevice device(folder, FailingDeviceTest::Bytes(), FailingDeviceTest::Bad());
  if (!device.Ok()) {
    FailingDeviceTest::Report(report, "skip " + device.Error());
    return;
  }
  device.DelayFailures(2'000'000);
  const int fd = ::open(device.Node().c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
  void* buffer = nullptr;
  if (fd < 0 || ::posix_memalign(&buffer, 4096, kSector) != 0) {
    FailingDeviceTest::Report(report, "skip cannot read " + device.Node() + " directly");
    return;
  }
  std::memset(buffer, 0, kSector);
  FailingDeviceTest::Report(report, device.Node());
  (void)!::pread(fd, buffer, kSector, kBadSector * kSector);
  ::pause();
}

TEST_F(FailingDeviceTest, AReaderKilledInTheMiddleOfARequestEndsAndTakesItsDeviceAlong) {
  const pid_t child = Child(ReadBadSector);
  ASSERT_GT(child, 0);
  const std::string node = Report();
  if (node.rfind("skip ", 0) == 0 || node.empty()) {
    ::kill(-child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    GTEST_SKIP() << (node.empty() ? "the child reported nothing" : node.substr(5));
  }
  const auto end = Clock::now() + kBound;
  while (Clock::now() < end && !InKernel(child)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(InKernel(child)) << "the read never reached the device";
  ::kill(child, SIGKILL);
  const bool ended = Reap(child);
  if (!ended) Rescue(child);
  EXPECT_TRUE(ended) << "the killed reader waits in the kernel for an answer of its dead server";
  EXPECT_TRUE(Unmounted()) << mountPoint << " is still mounted";
  EXPECT_TRUE(Detached(node)) << node << " is still attached";
}

// Sets a device up and waits to be killed, server and all.
void HoldDevice(const std::string& folder, int report) {
  zvtest::FailingDevice device(folder, FailingDeviceTest::Bytes(), FailingDeviceTest::Bad());
  FailingDeviceTest::Report(report, device.Ok() ? device.Node() : "skip " + device.Error());
  ::pause();
}

TEST_F(FailingDeviceTest, AMountLeftByAProcessKilledWithItsServerGoesAtTheNextDevice) {
  const pid_t child = Child(HoldDevice);
  ASSERT_GT(child, 0);
  const std::string node = Report();
  ::kill(-child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  if (node.rfind("skip ", 0) == 0 || node.empty()) {
    GTEST_SKIP() << (node.empty() ? "the child reported nothing" : node.substr(5));
  }
  const std::string other = folder + "/other";
  std::filesystem::create_directories(other);
  {
    zvtest::FailingDevice next(other, Bytes(), {});
    ASSERT_TRUE(next.Ok()) << next.Error();
    EXPECT_FALSE(Mounted()) << mountPoint << " is still mounted";
  }
  if (Mounted()) Rescue(child);
  EXPECT_TRUE(Detached(node)) << node << " is still attached";
}

TEST_F(FailingDeviceTest, AReaderHoldingTheNodeWhenTheDeviceGoesIsAnsweredWithAnError) {
  int fd = -1;
  std::string node;
  {
    zvtest::FailingDevice device(folder, Bytes(), Bad());
    if (!device.Ok()) GTEST_SKIP() << device.Error();
    node = device.Node();
    fd = ::open(node.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    ASSERT_GE(fd, 0);
  }
  EXPECT_FALSE(Mounted()) << mountPoint << " is still mounted";
  void* buffer = nullptr;
  ASSERT_EQ(::posix_memalign(&buffer, 4096, kSector), 0);
  // Answered at once: the connection was aborted before its server stopped.
  EXPECT_EQ(::pread(fd, buffer, kSector, 0), -1);
  EXPECT_EQ(errno, EIO);
  std::free(buffer);
  ::close(fd);
  EXPECT_TRUE(Detached(node)) << node << " is still attached";
}

}  // namespace
