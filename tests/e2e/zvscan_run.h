#pragma once
// Runs the zvscan executable built with the tests (ZV_ZVSCAN) as a child
// process, with an argument list and no shell, and collects what it prints.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zvtest {

struct ZvscanRun {
  int status = -1;
  std::vector<std::string> lines;  // standard output
  std::string errors;              // standard error
};

// Exit status of a child whose preparation (inChild below) failed.
constexpr int kChildSetupFailed = 125;

// A program started by StartProgram and not yet collected.
struct RunningProgram {
  pid_t pid = -1;
  int out = -1;  // its standard output, read end
  int err = -1;  // the memory file of its standard error
};

// Starts the program exe with an argument list (no shell); its environment
// is this process's with the NAME=value entries of env added (replacing
// the same names). inChild, when given, runs in the child before the
// program starts there (to enter a mount namespace of its own, say); when
// it returns false the child ends with kChildSetupFailed, and what it wrote
// to standard error is in errors. Descriptors of this process that are not
// close-on-exec are the program's too.
inline RunningProgram StartProgram(const std::string& exe, const std::vector<std::string>& args,
                                   const std::vector<std::string>& env = {},
                                   const std::function<bool()>& inChild = {}) {
  RunningProgram child;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return child;
  // Standard error goes to a memory file that is read once the child has
  // ended: reading one pipe to its end cannot then block on a second one.
  child.err = memfd_create("zv-child-stderr", MFD_CLOEXEC);
  // Everything the child needs is made before the fork.
  std::vector<std::string> strings = {exe};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('=') + 1);
    const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& added) {
      return added.compare(0, name.size(), name) == 0;
    });
    if (!replaced) environment.push_back(entry);
  }
  environment.insert(environment.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  child.pid = fork();
  if (child.pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    if (child.err >= 0) dup2(child.err, STDERR_FILENO);
    if (inChild && !inChild()) _exit(kChildSetupFailed);
    execve(exe.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  child.out = out[0];
  return child;
}

// Reads the standard output of a started program to its end, waits for it
// and collects its standard error, which is also passed on to the test's
// own; status is its exit status, -1 when it did not exit.
inline ZvscanRun FinishProgram(const RunningProgram& child) {
  ZvscanRun run;
  std::string text;
  char chunk[4096];
  for (ssize_t n; child.out >= 0 && (n = read(child.out, chunk, sizeof chunk)) > 0;)
    text.append(chunk, static_cast<std::size_t>(n));
  if (child.out >= 0) close(child.out);
  int status = 0;
  if (child.pid > 0) waitpid(child.pid, &status, 0);
  run.status = child.pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) run.lines.push_back(line);
  if (child.err >= 0) {
    for (ssize_t n;
         (n = pread(child.err, chunk, sizeof chunk, static_cast<off_t>(run.errors.size()))) > 0;)
      run.errors.append(chunk, static_cast<std::size_t>(n));
    close(child.err);
    std::fputs(run.errors.c_str(), stderr);
  }
  return run;
}

// StartProgram and FinishProgram in one.
inline ZvscanRun RunProgram(const std::string& exe, const std::vector<std::string>& args,
                            const std::function<bool()>& inChild = {}) {
  return FinishProgram(StartProgram(exe, args, {}, inChild));
}

inline ZvscanRun RunZvscan(const std::vector<std::string>& args,
                           const std::function<bool()>& inChild = {}) {
  return RunProgram(ZV_ZVSCAN, args, inChild);
}

// Whether pid has taken signal: it is no longer pending there (the handler
// has been entered) or the process has ended; waits up to bound.
inline bool WaitUntilTaken(pid_t pid, int signal, std::chrono::milliseconds bound) {
  const std::uint64_t bit = std::uint64_t{1} << (signal - 1);
  const auto until = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::uint64_t pending = 0;
    bool read = false;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("State:\tZ", 0) == 0) return true;  // ended, not yet collected
      if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
        pending |= std::stoull(line.substr(7), nullptr, 16);
        read = true;
      }
    }
    if (!read || (pending & bit) == 0) return true;  // taken, or the process has ended
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace zvtest
