#pragma once
// Arrival, removal and medium changes of the system's block devices, the
// stand-in for the device-change messages: a libudev monitor on the "block"
// subsystem. The program watches Descriptor() (a socket notifier) and calls
// ReadEvents when it becomes readable; the events only say that a rescan is
// due, the enumeration itself reads sysfs again.

#include <memory>
#include <string>
#include <vector>

namespace plat {

struct BlockDeviceEvent {
  std::string action;  // "add", "remove", "change", ...
  std::string name;    // kernel name ("sdb1")
};

class BlockDeviceMonitor {
 public:
  // Listens to udevd's events where udevd runs (its database then holds the
  // device's labels when an event arrives), else to the kernel's own.
  BlockDeviceMonitor();
  ~BlockDeviceMonitor();
  BlockDeviceMonitor(const BlockDeviceMonitor&) = delete;
  BlockDeviceMonitor& operator=(const BlockDeviceMonitor&) = delete;

  // False when no monitor could be set up; then there are never events.
  bool IsOpen() const;
  // A non-blocking descriptor that is readable while events wait; -1 closed.
  int Descriptor() const;
  // The events that have arrived, without waiting.
  std::vector<BlockDeviceEvent> ReadEvents();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace plat
