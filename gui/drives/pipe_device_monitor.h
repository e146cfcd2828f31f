#pragma once
// A device monitor for tests: events written into a pipe by Inject, read
// back by ReadEvents, so that the main window's socket notifier wakes up
// for them as it does for udev's. The write end belongs to the shared state
// that the test keeps; the monitor the window owns holds the read end.

#include <memory>
#include <string>

#include "gui/drives/device_monitor.h"

class CPipeDeviceEvents {
 public:
  CPipeDeviceEvents();
  ~CPipeDeviceEvents();
  CPipeDeviceEvents(const CPipeDeviceEvents&) = delete;
  CPipeDeviceEvents& operator=(const CPipeDeviceEvents&) = delete;

  // Writes one event ("add", "sdb1"); the monitor's descriptor becomes
  // readable.
  void Inject(const std::string& action, const std::string& name);
  // A monitor that reads the events; the first one made takes the read
  // end, later ones are closed (as a system without udev).
  std::unique_ptr<CDeviceMonitor> MakeMonitor();
  bool Ok() const { return readFd_ >= 0 && writeFd_ >= 0; }

 private:
  int readFd_ = -1;
  int writeFd_ = -1;
};
