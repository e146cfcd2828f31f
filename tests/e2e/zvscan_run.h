#pragma once
// Runs the zvscan executable built with the tests (ZV_ZVSCAN) as a child
// process, with an argument list and no shell, and collects what it prints.
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

namespace zvtest {

struct ZvscanRun {
  int status = -1;
  std::vector<std::string> lines;
};

// Runs the program exe with an argument list (no shell) and collects its
// standard output's lines; status is its exit status, -1 when it did not exit.
inline ZvscanRun RunProgram(const std::string& exe, const std::vector<std::string>& args) {
  ZvscanRun run;
  int out[2];
  if (pipe(out) != 0) return run;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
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
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) run.lines.push_back(line);
  return run;
}

inline ZvscanRun RunZvscan(const std::vector<std::string>& args) {
  return RunProgram(ZV_ZVSCAN, args);
}

}  // namespace zvtest
