#pragma once
// The 32-bit millisecond tick count that the scan's displays are throttled
// by. It comes from a coarse monotonic clock: one cheap read, precise enough
// for a 50 ms throttle, and it never jumps with the wall clock. Tests put in
// a clock of their own.

#include <cstdint>

using TickSource = std::uint32_t (*)();

// Milliseconds of the installed clock, wrapping at 2^32.
std::uint32_t GetTickCount();

// Installs a clock (null: the monotonic one) and returns the previous one.
TickSource SetTickSource(TickSource source);

// Answers true at most once per interval: a call that comes fewer than
// interval milliseconds after the last one that answered true (as an
// unsigned 32-bit difference, so the wrap of the count does no harm) answers
// false and changes nothing. The first timestamp is 0.
class CTickThrottle {
 public:
  static constexpr std::uint32_t kScanDisplayInterval = 50;  // milliseconds

  bool Due(std::uint32_t now, std::uint32_t interval = kScanDisplayInterval) {
    if (now - stamp_ < interval) return false;
    stamp_ = now;
    return true;
  }

 private:
  std::uint32_t stamp_ = 0;
};

// Lets one call in every `every` through and counts the others: the engine
// makes the position and progress callbacks per block and handler, millions
// of times a second, so they read the clock only on the calls let through.
// At that rate the 50 ms throttle behind it is late by microseconds.
class CCallGate {
 public:
  static constexpr std::uint32_t kScanCallsPerClockRead = 64;

  explicit constexpr CCallGate(std::uint32_t every = kScanCallsPerClockRead) : every_(every) {}

  bool Pass() {
    if (++calls_ < every_) return false;
    calls_ = 0;
    return true;
  }

 private:
  std::uint32_t every_;
  std::uint32_t calls_ = 0;
};
