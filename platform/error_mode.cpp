/*
 * Keeps the last mode and a call count in atomics, so any thread may set or read them.
 */
#include "platform/error_mode.h"

#include <atomic>

namespace plat {
namespace {
std::atomic<unsigned> gMode{0};
std::atomic<int> gCalls{0};
}  // namespace

unsigned SetErrorMode(unsigned mode) {
  ++gCalls;
  return gMode.exchange(mode);
}

int ErrorModeCallCount() { return gCalls.load(); }

}  // namespace plat
