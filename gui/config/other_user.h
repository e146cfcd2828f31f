#pragma once
// For tests of rights a user lacks: root reads and writes anything, so where
// the tests run as root the case runs as another user, in a child process.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

// The user that a test running as root becomes (nobody).
inline constexpr uid_t kOtherUser = 65534;

// Whether the case runs as kOtherUser: files it must reach are given to it.
inline bool RunsAsOtherUser() { return ::geteuid() == 0; }

// Runs body in a child process (as kOtherUser where RunsAsOtherUser) and
// gives its result, the child's exit code: 0 when all is well. 10 when the
// child could not become the other user, -1 when it did not end normally.
inline int RunInChild(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (RunsAsOtherUser() && ::setuid(kOtherUser) != 0) ::_exit(10);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
