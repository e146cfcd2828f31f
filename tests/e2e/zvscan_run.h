#pragma once
// Runs the zvscan executable built with the tests (ZV_ZVSCAN) as a child
// process, with an argument list and no shell, and collects what it prints.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace zvtest {

struct ZvscanRun {
  int status = -1;
  std::vector<std::string> lines;  // standard output
  std::string errors;              // standard error
};

// Exit status of a child whose preparation (inChild below) failed.
constexpr int kChildSetupFailed = 125;

// Runs the program exe with an argument list (no shell) and collects its
// standard output's lines and its standard error, which is also passed on to
// the test's own; status is its exit status, -1 when it did not exit.
// inChild, when given, runs in the child before the program starts there (to
// enter a mount namespace of its own, say); when it returns false the child
// ends with kChildSetupFailed, and what it wrote to standard error is in errors.
inline ZvscanRun RunProgram(const std::string& exe, const std::vector<std::string>& args,
                            const std::function<bool()>& inChild = {}) {
  ZvscanRun run;
  int out[2];
  if (pipe(out) != 0) return run;
  // Standard error goes to a memory file that is read once the child has
  // ended: reading one pipe to its end cannot then block on a second one.
  const int err = memfd_create("zv-child-stderr", MFD_CLOEXEC);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    if (err >= 0) dup2(err, STDERR_FILENO);
    close(out[0]);
    close(out[1]);
    if (inChild && !inChild()) _exit(kChildSetupFailed);
    std::vector<char*> argv;
    std::string name = exe;
    argv.push_back(name.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char chunk[4096];
  for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;)
    text.append(chunk, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  run.status = pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) run.lines.push_back(line);
  if (err >= 0) {
    for (ssize_t n;
         (n = pread(err, chunk, sizeof chunk, static_cast<off_t>(run.errors.size()))) > 0;)
      run.errors.append(chunk, static_cast<std::size_t>(n));
    close(err);
    std::fputs(run.errors.c_str(), stderr);
  }
  return run;
}

inline ZvscanRun RunZvscan(const std::vector<std::string>& args,
                           const std::function<bool()>& inChild = {}) {
  return RunProgram(ZV_ZVSCAN, args, inChild);
}

}  // namespace zvtest
