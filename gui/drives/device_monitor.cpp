/*
 * Chooses the source of drive events: the installed factory's monitor when it yields one, else a
 * udev-backed one, and hands it to the caller only when it can be watched.
 */
#include "gui/drives/device_monitor.h"

#include <string>

namespace {

class CUdevDeviceMonitor : public CDeviceMonitor {
 public:
  bool IsOpen() const override { return monitor_.IsOpen(); }
  int Descriptor() const override { return monitor_.Descriptor(); }
  std::vector<plat::BlockDeviceEvent> ReadEvents() override { return monitor_.ReadEvents(); }

 private:
  plat::BlockDeviceMonitor monitor_;
};

DeviceMonitorFactory& Factory() {
  static DeviceMonitorFactory factory;
  return factory;
}

}  // namespace

DeviceMonitorFactory SetDeviceMonitorFactory(DeviceMonitorFactory factory) {
  // Moving out of the stored factory is harmless because it is replaced just after, and the caller
  // gets the old one back.
  DeviceMonitorFactory previous = std::move(Factory());
  Factory() = std::move(factory);
  return previous;
}

std::unique_ptr<CDeviceMonitor> OpenDeviceMonitor() {
  if (Factory()) {
    // A factory that returns null falls through to the system's monitor.
    if (std::unique_ptr<CDeviceMonitor> monitor = Factory()()) return monitor;
  }
  return std::make_unique<CUdevDeviceMonitor>();
}

std::unique_ptr<CDeviceMonitor> OpenWatchableDeviceMonitor(
    const std::function<void(int level, const std::string& text)>& log) {
  std::unique_ptr<CDeviceMonitor> monitor = OpenDeviceMonitor();
  if (monitor->IsOpen() && monitor->Descriptor() >= 0) return monitor;
  log(3, "No device monitor: drives are found by Rescan and the rescan timer");
  return nullptr;
}

bool IsDriveNotice(const std::vector<plat::BlockDeviceEvent>& events) {
  for (const plat::BlockDeviceEvent& event : events) {
    // Any other action string does not count as a notice.
    if (event.action == "add" || event.action == "remove" || event.action == "change") return true;
  }
  return false;
}
