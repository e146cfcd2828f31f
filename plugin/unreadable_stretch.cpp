#include "plugin/unreadable_stretch.h"

#include <algorithm>
#include <chrono>

std::string CUnreadableStretch::Told(std::int64_t bytes, double seconds) {
  constexpr std::int64_t kMiB = std::int64_t{1} << 20;
  const std::string size = bytes >= kMiB ? std::to_string(bytes / kMiB) + " MiB"
                                         : std::to_string((bytes + 1023) / 1024) + " KiB";
  return size + " (" + std::to_string(static_cast<std::int64_t>(seconds)) + " s)";
}

void CUnreadableStretch::CheckAhead(std::int64_t next, std::int64_t blockCount,
                                    const Prober& probe) {
  if (givenUp_ || !Long()) return;
  if (readAhead_ >= next) {
    // Inside a bad area: a block behind it read at a probe.
    bytes_ = 0;
    seconds_ = 0;
    return;
  }
  // Every probe lies past last, so the loop moves forward and ends at the
  // device's end; the last probe takes the device's last blocks.
  const std::int64_t final = blockCount - kProbeBlocks;
  std::int64_t last = next - 1;
  std::int64_t step = kFirstStepBlocks;
  double spent = 0;
  while (last < final && spent < kMaxSeconds) {
    const std::int64_t at = std::min(last + step, final);
    const auto start = std::chrono::steady_clock::now();
    const Probe answer = probe(at, kProbeBlocks);
    ++probes_;
    if (answer == Probe::kRead) {
      readAhead_ = at;
      bytes_ = 0;
      seconds_ = 0;
      return;
    }
    if (answer == Probe::kStop) break;
    spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    last = at;
    step = std::min(step, final) * 2;
  }
  givenUp_ = true;
}
