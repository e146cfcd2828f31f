/*
 * Starts a program through posix_spawn, with the current environment changed by a map, standard
 * input from /dev/null and standard error into a file. WaitForExit then polls waitpid until the
 * child ends or a deadline passes, and reaps it. The ended_ flag marks both a reaped child and a
 * failed spawn; after a failed spawn WaitForExit returns true at once and ExitCode stays -1. The
 * destructor kills and reaps a child not yet seen to end.
 */
#include "gui/program/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& env,
                           const std::string& errFile) {
  std::map<std::string, std::string> merged;
  // Entries without '=' are dropped. The map orders the names, and a repeated name keeps its last
  // value.
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    const std::size_t eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : env) {
    // An empty value removes the variable, so no variable can be set to an empty string.
    if (value.empty()) merged.erase(name);
    else merged[name] = value;
  }
  std::vector<std::string> envStrings;
  for (const auto& [name, value] : merged) envStrings.push_back(name + "=" + value);
  // envp and argv point into envStrings and args, which must stay alive and unchanged until
  // posix_spawn returns.
  std::vector<char*> envp;
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 2 is opened truncated with mode 0600, so each run starts a fresh error file.
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // posix_spawn does no PATH search, so program must be a path.
  if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
    pid_ = -1;
    ended_ = true;
  }
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
  if (!ended_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

bool ChildProcess::WaitForExit(int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!ended_) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      ended_ = true;
      // A child ended by SIGKILL (9) reports 128 + 9 = 137.
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    // With zero milliseconds, this makes one check and stops.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ended_;
}

// A zero-wait check; it also reaps a child that has ended.
bool ChildProcess::Running() { return !WaitForExit(0); }
