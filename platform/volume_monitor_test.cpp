// The device monitor on the real system: a loop device that is set up is an
// event. Skips where the test may not make loop devices or listen to events.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "platform/volume_monitor.h"
#include "tests/support/loop_device.h"

namespace {

TEST(BlockDeviceMonitor, ReportsALoopDeviceThatIsSetUp) {
  plat::BlockDeviceMonitor monitor;
  if (!monitor.IsOpen()) GTEST_SKIP() << "no device events can be received here";
  EXPECT_GE(monitor.Descriptor(), 0);
  monitor.ReadEvents();  // whatever came before

  std::string path = (std::filesystem::temp_directory_path() /
                      ("zv-monitor-" + std::to_string(::getpid()) + ".img"))
                         .string();
  std::ofstream(path, std::ios::binary) << std::string(64 * 1024, '\0');
  zvtest::LoopDevice loop(path);
  std::remove(path.c_str());
  if (!loop.Ok()) GTEST_SKIP() << "cannot set up a loop device here: " << loop.Error();

  bool seen = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    pollfd p{monitor.Descriptor(), POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    for (const plat::BlockDeviceEvent& e : monitor.ReadEvents()) {
      if (e.name == loop.Name()) seen = !e.action.empty();
    }
  }
  // Without udevd the monitor listens to the kernel's own events, which a
  // container's network namespace may never receive; udevd's events must come.
  if (!seen && ::access("/run/udev/control", F_OK) != 0)
    GTEST_SKIP() << "no kernel device events reach this namespace (no udevd either)";
  EXPECT_TRUE(seen) << "no event for " << loop.Name();
}

TEST(BlockDeviceMonitor, ReadingWithoutEventsDoesNotWait) {
  plat::BlockDeviceMonitor monitor;
  auto start = std::chrono::steady_clock::now();
  monitor.ReadEvents();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

}  // namespace
