#pragma once
// Stand-in for the process error mode. Linux shows no critical-error boxes, so
// setting it has no effect; the value is kept so that callers and tests can
// see what was asked.

namespace plat {

constexpr unsigned SEM_FAILCRITICALERRORS = 0x0001;

// Replaces the mode and returns the previous one.
unsigned SetErrorMode(unsigned mode);

// How often SetErrorMode ran in this library (for tests).
int ErrorModeCallCount();

}  // namespace plat
