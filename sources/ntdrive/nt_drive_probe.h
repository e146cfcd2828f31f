#pragma once
// The probe of a drive's medium that a Refresh waits for: the read access,
// the open, the geometry, the file-system probe and the label. Each probe
// runs on a thread of its own, so that a drive whose reads take seconds (a
// failing disk) or never end does not hold the caller: the caller waits
// until the answer is there or the probe's deadline has passed, and takes
// the answer then or at a later Refresh.
//
// A probe works only on copies of what it needs (the system root, the drive,
// a duplicate of a claim's handle) and reports through its answer, never to
// the engine: the query lines are kept in the answer and logged by the
// thread that takes it. It may therefore outlive the source it was started
// for (a source deleted by an enumeration, the program ending), and its
// thread is never waited for beyond the deadline.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/volume_drives.h"
#include "platform/volume_handle.h"
#include "platform/volume_system.h"

namespace ntdrive {

// How long a Refresh waits for the answer of a drive's probe (counted from
// the probe's start): about a second, so that a slow drive never holds the
// drive list for long, while a drive that answers at all usually answers
// well within it.
inline constexpr std::chrono::milliseconds kProbeAnswerWait{1000};

// What a probe is given, copied so that the probe needs nothing of the
// source.
struct ProbeInput {
  plat::VolumeSystem system = plat::VolumeSystem::Host();
  std::string name;                       // the source's name, for the lines
  std::string devicePath;                 // "/dev/sdb1", for the open's error line
  plat::DriveEntry drive;                 // the drive the source was made for
  std::optional<plat::DriveEntry> now;    // what sysfs lists under its name now
  bool present = false;                   // now is the same device
  int kind = 5;                           // the drive kind from sysfs
  bool accessDeniedBefore = false;        // the source knew access denied
  bool claimHeld = false;                 // a claim of the source has the device open
  // A descriptor of that claim's device node (present drives only): a
  // second open of it (plat::ReopenSameNode), else a duplicate of the
  // claim's; the probe uses it instead of an open that checks the name
  // again; closed with the input.
  struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    ~Descriptor();
  } held;
  std::vector<std::string> lines;         // lines logged before the probe's own
};

// What a probe found: the medium and every line to log, in order.
struct ProbeAnswer {
  struct Line {
    int level;
    std::string text;
  };
  std::vector<Line> lines;
  int kind = 5;
  bool ready = false;
  bool formatted = false;
  int partitions = 0;  // listed by the table of a medium without a file system
  std::uint32_t blockSize = 0;
  std::int64_t blockCount = 0;
  bool denied = false;
  bool opened = false;        // an open was tried: openError is its code
  std::uint32_t openError = 0;
  std::string label;
};

// Runs a probe in the calling thread.
ProbeAnswer RunProbe(ProbeInput& input);

class DriveProbe {
 public:
  // Starts the probe on a thread of its own (in the calling thread when no
  // thread can be started); wait: how long from now WaitForAnswer waits.
  static std::shared_ptr<DriveProbe> Start(ProbeInput input, std::chrono::milliseconds wait);

  // True once the answer is there; waits for it until the deadline at most.
  bool WaitForAnswer();
  // The answer; only after WaitForAnswer gave true, and only once.
  ProbeAnswer TakeAnswer();

 private:
  explicit DriveProbe(ProbeInput input, std::chrono::steady_clock::time_point deadline);
  void Run();

  ProbeInput input_;
  const std::chrono::steady_clock::time_point deadline_;
  std::mutex mutex_;
  std::condition_variable answered_;
  bool done_ = false;
  ProbeAnswer answer_;
};

}  // namespace ntdrive
