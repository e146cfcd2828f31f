// The device monitor on the real system: a loop device that is set up is an
// event. Skips where the test may not make loop devices or listen to events.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>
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
  // With udevd the event must come, in a moment; the minute only bounds a
  // wait for one that never comes. Without it, the wait only finds out
  // whether the kernel's events reach this namespace at all.
  const bool udevd = ::access("/run/udev/control", F_OK) == 0;
  auto deadline = std::chrono::steady_clock::now() +
                  (udevd ? std::chrono::seconds(60) : std::chrono::seconds(10));
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    pollfd p{monitor.Descriptor(), POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    for (const plat::BlockDeviceEvent& e : monitor.ReadEvents()) {
      if (e.name == loop.Name()) seen = !e.action.empty();
    }
  }
  // Without udevd the monitor listens to the kernel's own events, which a
  // container's network namespace may never receive; udevd's events must come.
  if (!seen && !udevd)
    GTEST_SKIP() << "no kernel device events reach this namespace (no udevd either)";
  EXPECT_TRUE(seen) << "no event for " << loop.Name();
}

// A read with no event pending returns instead of waiting for one (which
// may never come): it ends within the minute that bounds the test's wait,
// however loaded the machine.
TEST(BlockDeviceMonitor, ReadingWithoutEventsDoesNotWait) {
  auto monitor = std::make_shared<plat::BlockDeviceMonitor>();
  auto read = std::make_shared<std::promise<void>>();
  std::future<void> done = read->get_future();
  // Detached, so that a read that waits fails the test instead of hanging it.
  std::thread([monitor, read] {
    monitor->ReadEvents();
    read->set_value();
  }).detach();
  EXPECT_EQ(done.wait_for(std::chrono::minutes(1)), std::future_status::ready)
      << "ReadEvents waited for an event that did not come";
}

}  // namespace
