#pragma once
// Runs build/bin/ZVGUI as a child process for the tests that need a fresh
// program: its own environment, standard error kept in a file.

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

class ChildProcess {
 public:
  // Starts program with the arguments, the test's environment changed by
  // env (an empty value removes the variable), standard error to errFile.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& env, const std::string& errFile);
  // Kills a child that is still running.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Waits up to milliseconds for the end; true when it ended. ExitCode is
  // then the exit status, or 128 + the signal that ended it.
  bool WaitForExit(int milliseconds);
  bool Running();
  int ExitCode() const { return exitCode_; }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int exitCode_ = -1;
};
