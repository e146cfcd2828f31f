#pragma once
// Where the main window hears of drives coming and going: a source of block
// device events with a descriptor that is readable while events wait. The
// program's monitor is the system's (udev); tests replace the factory with
// one that makes a pipe-backed double, so that the window's socket-notifier
// path runs as it does for real events.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/volume_monitor.h"

class CDeviceMonitor {
 public:
  virtual ~CDeviceMonitor() = default;
  // False when no monitor could be set up; it then never has events.
  virtual bool IsOpen() const = 0;
  // Non-blocking, readable while events wait; -1 when not open.
  virtual int Descriptor() const = 0;
  // The events that have arrived, without waiting.
  virtual std::vector<plat::BlockDeviceEvent> ReadEvents() = 0;
};

using DeviceMonitorFactory = std::function<std::unique_ptr<CDeviceMonitor>()>;

// Installs a factory in place of the system's monitor and returns the
// previous one (an empty function restores the system's).
DeviceMonitorFactory SetDeviceMonitorFactory(DeviceMonitorFactory factory);

// A monitor from the installed factory, or the system's. Never null; it may
// be closed.
std::unique_ptr<CDeviceMonitor> OpenDeviceMonitor();

// The monitor to watch: one from OpenDeviceMonitor that is open and has a
// descriptor, or null after one line at level 3 through log saying that
// drives are then found by Rescan and the rescan timer (no udev, as in
// containers).
std::unique_ptr<CDeviceMonitor> OpenWatchableDeviceMonitor(
    const std::function<void(int level, const std::string& text)>& log);

// Whether events read together make a drive notice: a block device was
// added, removed or changed (a card put into a reader is a change).
bool IsDriveNotice(const std::vector<plat::BlockDeviceEvent>& events);
