/*
 * Sets up a libudev context and a netlink monitor filtered to the block subsystem, both owned by
 * State and unreferenced in its destructor. When any step fails, monitor stays null, and IsOpen,
 * Descriptor and ReadEvents then report nothing. ReadEvents drains the waiting devices into action
 * and name pairs.
 */
#include "platform/volume_monitor.h"

#include <libudev.h>
#include <unistd.h>

namespace plat {

struct BlockDeviceMonitor::State {
  udev* context = nullptr;
  udev_monitor* monitor = nullptr;
  ~State() {
    if (monitor) udev_monitor_unref(monitor);
    if (context) udev_unref(context);
  }
};

BlockDeviceMonitor::BlockDeviceMonitor() : state_(std::make_unique<State>()) {
  state_->context = udev_new();
  if (!state_->context) return;
  // The control socket exists where udevd runs, and its events then arrive after udevd has
  // processed the device.
  const char* source = ::access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel";
  state_->monitor = udev_monitor_new_from_netlink(state_->context, source);
  if (!state_->monitor) return;
  // On failure the half-set monitor is released and nulled, so it never delivers.
  if (udev_monitor_filter_add_match_subsystem_devtype(state_->monitor, "block", nullptr) < 0 ||
      udev_monitor_enable_receiving(state_->monitor) < 0) {
    udev_monitor_unref(state_->monitor);
    state_->monitor = nullptr;
  }
}

BlockDeviceMonitor::~BlockDeviceMonitor() = default;

bool BlockDeviceMonitor::IsOpen() const { return state_->monitor != nullptr; }

int BlockDeviceMonitor::Descriptor() const {
  return state_->monitor ? udev_monitor_get_fd(state_->monitor) : -1;
}

std::vector<BlockDeviceEvent> BlockDeviceMonitor::ReadEvents() {
  std::vector<BlockDeviceEvent> events;
  if (!state_->monitor) return events;
  // The monitor's socket is non-blocking: each call takes one waiting event.
  while (udev_device* device = udev_monitor_receive_device(state_->monitor)) {
    const char* action = udev_device_get_action(device);
    const char* name = udev_device_get_sysname(device);
    // A missing action or name becomes an empty string.
    events.push_back({action ? action : "", name ? name : ""});
    udev_device_unref(device);
  }
  return events;
}

}  // namespace plat
