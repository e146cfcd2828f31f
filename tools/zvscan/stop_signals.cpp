#include "tools/zvscan/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>

namespace zvscan {
namespace {

volatile sig_atomic_t firstSignal = 0;
volatile sig_atomic_t signalCount = 0;
// The handler reads the path only while fileSet is 1; it is copied in
// before and cleared first.
char fileBeingSaved[PATH_MAX];
volatile sig_atomic_t fileSet = 0;

// Async-signal-safe throughout: flags, unlink, write and _exit.
void OnStopSignal(int signal) {
  if (firstSignal == 0) firstSignal = signal;
  signalCount = signalCount + 1;
  if (signalCount < 3) return;
  if (fileSet) unlink(fileBeingSaved);
  static const char kText[] = "zvscan: stopped at once\n";
  const ssize_t ignored = write(STDERR_FILENO, kText, sizeof kText - 1);
  (void)ignored;
  _exit(128 + firstSignal);
}

}  // namespace

void InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  // Reads and writes of the scan and the save go on after the handler; the
  // callbacks take the count at their next call.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int StopSignal() { return firstSignal; }
int StopCount() { return signalCount; }

const char* StopSignalName(int signal) { return signal == SIGINT ? "SIGINT" : "SIGTERM"; }

void SetFileBeingSaved(const char* path) {
  fileSet = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (path == nullptr || std::strlen(path) >= sizeof fileBeingSaved) return;
  std::strcpy(fileBeingSaved, path);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  fileSet = 1;
}

}  // namespace zvscan
