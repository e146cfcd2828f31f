/*
 * Implements the single-instance lock, the stop request and the shared block as files in the
 * runtime folder. Create keeps the folder, opens the lock file and tries a non-blocking exclusive
 * flock on it, then opens the shared block; only a process granted the lock runs
 * TakeFirstInstanceSteps, which removes a leftover stop file and writes the block. A start that
 * found the lock held may call TryBecomeFirst later to try again. StopRequested joins the SIGTERM
 * flag with a lookup of the stop file relative to the folder's descriptor.
 */
#include "gui/app/u3_app_control.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

U3AppControl AppControl;

namespace {

std::atomic<bool> g_stopSignal{false};
// Only a lock-free atomic may be touched from a signal handler.
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

// Relaxed order is enough: the flag carries no other data with it.
void OnStopSignal(int) { g_stopSignal.store(true, std::memory_order_relaxed); }

// Opens (creating it when missing) a private file in the folder; never
// through a link.
UniqueFd OpenPrivateFile(int folder, const std::string& name) {
  // Opened relative to the folder's descriptor, so a renamed or replaced path cannot redirect it.
  return UniqueFd(::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
}

void PutU32LE(unsigned char* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

bool WriteAll(int fd, const unsigned char* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    // pwrite at offset done always writes from the start of the file, whatever the descriptor's
    // position; EINTR retries, and a zero-byte write fails rather than spinning.
    ssize_t n = ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// False, with the object, the step and the system's reason in *error.
bool Fail(std::string* error, const std::string& folder, const std::string& name,
          const char* what) {
  if (error != nullptr) *error = folder + "/" + name + ": " + what + ": " + std::strerror(errno);
  return false;
}

}  // namespace

bool U3AppControl::Create(const char* appName, RuntimeFolder folder, std::string* error) {
  const std::string base = std::string("U3APPCTL_") + appName;
  auto fail = [&](const std::string& name, const char* what) {
    return Fail(error, folder_.path, name, what);
  };
  // Moved in first: the fail lambda reads folder_.path when it runs, and dir stays open for the
  // object's life.
  folder_ = std::move(folder);
  const int dir = folder_.fd.get();

  const std::string mutexName = base + "_MUTEX";
  mutex_ = OpenPrivateFile(dir, mutexName);
  if (!mutex_.valid()) return fail(mutexName, "cannot open the instance lock");
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK; that case leaves firstInstance_ false
  // and Create goes on.
  if (::flock(mutex_.get(), LOCK_EX | LOCK_NB) == 0) {
    firstInstance_ = true;
  } else if (errno != EWOULDBLOCK) {
    return fail(mutexName, "cannot lock");
  }

  stopFileName_ = base + "_EVENT";
  memName_ = base + "_MEM";
  sharedBlock_ = OpenPrivateFile(dir, memName_);
  if (!sharedBlock_.valid()) return fail(memName_, "cannot open the shared block");
  // A later instance succeeds here without touching the stop file or the block.
  return !firstInstance_ || TakeFirstInstanceSteps(error);
}

bool U3AppControl::TakeFirstInstanceSteps(std::string* error) {
  auto fail = [&](const std::string& name, const char* what) {
    return Fail(error, folder_.path, name, what);
  };
  // ENOENT means no stop file was left, which is the usual case.
  if (::unlinkat(folder_.fd.get(), stopFileName_.c_str(), 0) != 0 && errno != ENOENT) {
    return fail(stopFileName_, "cannot clear a stop request left from an earlier run");
  }
  unsigned char block[kSharedBlockSize] = {};
  // For process id 4660 (0x1234) the first four bytes are 34 12 00 00; the next four, 01 00 00 00.
  PutU32LE(block, static_cast<std::uint32_t>(::getpid()));
  PutU32LE(block + 4, 1);
  // Truncating to eight bytes drops anything longer left in the file before the write from offset
  // 0.
  if (::ftruncate(sharedBlock_.get(), kSharedBlockSize) != 0 ||
      !WriteAll(sharedBlock_.get(), block, sizeof block)) {
    return fail(memName_, "cannot write the shared block");
  }
  return true;
}

bool U3AppControl::TryBecomeFirst(std::string* error) {
  if (firstInstance_) return true;
  // Without a lock descriptor the call gives false without trying the lock.
  if (!mutex_.valid() || ::flock(mutex_.get(), LOCK_EX | LOCK_NB) != 0) return false;
  firstInstance_ = true;
  return TakeFirstInstanceSteps(error);
}

bool U3AppControl::StopRequested() const {
  if (StopSignalReceived()) return true;
  if (!folder_.fd.valid()) return false;
  struct stat st;
  // Any entry under that name counts as a request; AT_SYMLINK_NOFOLLOW looks at a link itself
  // rather than its target.
  return ::fstatat(folder_.fd.get(), stopFileName_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

void InstallStopSignalHandler() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART lets system calls that SIGTERM interrupts resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
}

bool StopSignalReceived() { return g_stopSignal.load(std::memory_order_relaxed); }
