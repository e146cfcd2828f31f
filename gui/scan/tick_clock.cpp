/*
 * Gives the scan a 32-bit millisecond count from a coarse monotonic clock, through a replaceable
 * clock function.
 */
#include "gui/scan/tick_clock.h"

#include <time.h>

namespace {

std::uint32_t MonotonicTicks() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  const std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                           static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  // Truncating to 32 bits wraps about every 49.7 days.
  return static_cast<std::uint32_t>(ms);
}

TickSource tickSource = MonotonicTicks;

}  // namespace

std::uint32_t GetTickCount() { return tickSource(); }

TickSource SetTickSource(TickSource source) {
  TickSource previous = tickSource;
  // Null puts back the monotonic clock.
  tickSource = source != nullptr ? source : MonotonicTicks;
  return previous;
}
