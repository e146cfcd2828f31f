// The program as a process: build/bin/ZVGUI started offscreen, each test
// with its own runtime folder and settings folder.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "gui/app/unique_fd.h"
#include "gui/config/test_folder.h"
#include "gui/program/child_process.h"

namespace {

// Guards only: each wait ends at the event it waits for. A start-up loads
// every plugin and enumerates the drives before the message loop turns; a
// sanitized build on a loaded machine takes tens of seconds for it.
constexpr int kStartMilliseconds = 180000;
constexpr int kEndMilliseconds = 60000;
// A log line of a running program, or its end.
constexpr auto kEventWait = std::chrono::minutes(1);

std::string ProgramPath() {
  const char* bin = std::getenv("ZV_BIN_DIR");
  return std::string(bin ? bin : ".") + "/ZVGUI";
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

class ProgramProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(runtime.path().c_str(), 0700);
    env = {{"QT_QPA_PLATFORM", "offscreen"},
           {"XDG_RUNTIME_DIR", runtime.path()},
           {"XDG_CONFIG_HOME", config.path()},
           {"U3_APP_DATA_PATH", ""},
           {"ZV_DEBUG_OUTPUT", "1"}};
  }

  std::string RuntimeFile(const char* name) const { return runtime.path() + "/" + name; }
  std::string ErrFile(int n) const { return logs.path() + "/stderr" + std::to_string(n); }

  std::unique_ptr<ChildProcess> Start(int n, std::vector<std::string> args = {}) {
    return std::make_unique<ChildProcess>(ProgramPath(), args, env, ErrFile(n));
  }

  // Starts the program and waits until its start-up is complete: its
  // window listens for later starts and its message loop runs, so that the
  // stop watch looks at the stop signal every 100 ms. (The window exists
  // long before that; the stop watch cannot run while the start-up loads
  // the plugins and enumerates the drives.)
  std::unique_ptr<ChildProcess> StartRunning(int n) {
    auto child = Start(n);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMilliseconds);
    while (ReadAll(ErrFile(n)).find("[GUI.Main] Start-up complete") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline && child->Running()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(child->Running()) << ReadAll(ErrFile(n));
    EXPECT_NE(ReadAll(ErrFile(n)).find("[GUI.Main] Start-up complete"), std::string::npos);
    EXPECT_TRUE(Exists(RuntimeFile("QUENNL_ZVGUI")));
    return child;
  }

  // Waits until the standard error of start n holds the text.
  bool WaitForLine(int n, const std::string& text) const {
    const auto deadline = std::chrono::steady_clock::now() + kEventWait;
    while (ReadAll(ErrFile(n)).find(text) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const bool found = ReadAll(ErrFile(n)).find(text) != std::string::npos;
    EXPECT_TRUE(found) << "gave up waiting for \"" << text << "\":\n" << ReadAll(ErrFile(n));
    return found;
  }

  void TouchStopFile() { std::ofstream(RuntimeFile("U3APPCTL_ZV_EVENT")) << ""; }

  TestFolder runtime;
  TestFolder config;
  TestFolder logs;
  std::map<std::string, std::string> env;
};

// A second start while the first runs brings the first window forward
// (restored where it was minimised) and ends; the first runs on.
TEST_F(ProgramProcess, SecondStartBringsTheRunningWindowForwardAndEnds) {
  auto first = StartRunning(1);
  auto second = Start(2);
  ASSERT_TRUE(second->WaitForExit(kStartMilliseconds));
  EXPECT_EQ(second->ExitCode(), 0);
  EXPECT_TRUE(first->Running());
  EXPECT_TRUE(WaitForLine(1, "[GUI.Main] Raise request"));
  TouchStopFile();
  ASSERT_TRUE(first->WaitForExit(kEndMilliseconds));
  EXPECT_EQ(first->ExitCode(), 0);
}

// A start while another process holds the instance lock without a window
// that answers (an instance on its way out) waits, and once the lock is
// free starts as the first instance instead of ending with no window.
TEST_F(ProgramProcess, StartWhileTheFirstIsEndingRunsOnceItHasEnded) {
  auto ending = std::make_unique<UniqueFd>(
      ::open(RuntimeFile("U3APPCTL_ZV_MUTEX").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(ending->valid());
  ASSERT_EQ(::flock(ending->get(), LOCK_EX | LOCK_NB), 0);
  auto later = Start(1);
  ASSERT_TRUE(WaitForLine(1, "waiting for it to end"));
  EXPECT_TRUE(later->Running());
  ending.reset();
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMilliseconds);
  while (ReadAll(ErrFile(1)).find("[GUI.Main] Start-up complete") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline && later->Running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(ReadAll(ErrFile(1)).find("[GUI.Main] Start-up complete"), std::string::npos)
      << ReadAll(ErrFile(1));
  EXPECT_TRUE(Exists(RuntimeFile("QUENNL_ZVGUI")));
  TouchStopFile();
  ASSERT_TRUE(later->WaitForExit(kEndMilliseconds));
  EXPECT_EQ(later->ExitCode(), 0);
}

TEST_F(ProgramProcess, StartThatGetsTheLockButFindsAWindowRaisesItAndEnds) {
  auto first = StartRunning(1);
  // The lock is released for a new start when its file goes away: the new
  // start locks a new file while the first window still listens.
  ASSERT_EQ(::unlink(RuntimeFile("U3APPCTL_ZV_MUTEX").c_str()), 0);
  auto second = Start(2);
  ASSERT_TRUE(second->WaitForExit(kStartMilliseconds)) << ReadAll(ErrFile(2));
  EXPECT_EQ(second->ExitCode(), 0);
  EXPECT_TRUE(first->Running());
  const auto deadline = std::chrono::steady_clock::now() + kEventWait;
  while (ReadAll(ErrFile(1)).find("[GUI.Main] Raise request") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(ReadAll(ErrFile(1)).find("[GUI.Main] Raise request"), std::string::npos)
      << "gave up after a minute waiting for the first window's raise request:\n"
      << ReadAll(ErrFile(1));
  ::kill(first->pid(), SIGTERM);
  ASSERT_TRUE(first->WaitForExit(kEndMilliseconds));
  EXPECT_EQ(first->ExitCode(), 0);
}

TEST_F(ProgramProcess, StopFileEndsAnIdleProgram) {
  auto first = StartRunning(1);
  TouchStopFile();
  ASSERT_TRUE(first->WaitForExit(kEndMilliseconds));
  EXPECT_EQ(first->ExitCode(), 0);
  // The program never removes the launcher's request itself.
  EXPECT_TRUE(Exists(RuntimeFile("U3APPCTL_ZV_EVENT")));
}

TEST_F(ProgramProcess, SigtermEndsAnIdleProgramWithExitCodeZero) {
  auto first = StartRunning(1);
  ASSERT_EQ(::kill(first->pid(), SIGTERM), 0);
  ASSERT_TRUE(first->WaitForExit(kEndMilliseconds));
  EXPECT_EQ(first->ExitCode(), 0);
}

TEST_F(ProgramProcess, LeftoverStopFileDoesNotEndTheNextStart) {
  TouchStopFile();
  auto first = StartRunning(1);
  // Only a chance for a wrong end to show (five looks of the stop watch on
  // an idle machine); on a loaded one the test may miss it, never fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(first->Running());
  EXPECT_FALSE(Exists(RuntimeFile("U3APPCTL_ZV_EVENT")));
  TouchStopFile();
  ASSERT_TRUE(first->WaitForExit(kEndMilliseconds));
  EXPECT_EQ(first->ExitCode(), 0);
}

TEST_F(ProgramProcess, MissingBrandingFileEndsWithExitCodeOneAndNoWindow) {
  TestFolder data;
  env["U3_APP_DATA_PATH"] = data.path();
  auto child = Start(1);
  ASSERT_TRUE(child->WaitForExit(kStartMilliseconds));
  EXPECT_EQ(child->ExitCode(), 1);
  EXPECT_NE(ReadAll(ErrFile(1)).find("ZV.OEM"), std::string::npos) << ReadAll(ErrFile(1));
  EXPECT_FALSE(Exists(RuntimeFile("QUENNL_ZVGUI")));  // no main window was made
}

TEST_F(ProgramProcess, UnsafeRuntimeFolderEndsWithExitCodeOne) {
  TestFolder base;
  const std::string open = base.path() + "/open";
  const std::string link = base.path() + "/link";
  const std::string good = base.path() + "/good";
  ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(good.c_str(), 0700), 0);
  ASSERT_EQ(::symlink(good.c_str(), link.c_str()), 0);
  int n = 0;
  for (const std::string& folder : {open, link}) {
    env["XDG_RUNTIME_DIR"] = folder;
    auto child = Start(++n);
    ASSERT_TRUE(child->WaitForExit(kStartMilliseconds)) << folder;
    EXPECT_EQ(child->ExitCode(), 1) << folder;
    EXPECT_NE(ReadAll(ErrFile(n)).find(folder), std::string::npos) << ReadAll(ErrFile(n));
    EXPECT_EQ(::access((folder + "/U3APPCTL_ZV_MUTEX").c_str(), F_OK), -1) << folder;
  }
}

TEST_F(ProgramProcess, SharedBlockThatCannotBeWrittenEndsWithExitCodeOne) {
  ASSERT_EQ(::mkdir(RuntimeFile("U3APPCTL_ZV_MEM").c_str(), 0700), 0);
  auto child = Start(1);
  ASSERT_TRUE(child->WaitForExit(kStartMilliseconds));
  EXPECT_EQ(child->ExitCode(), 1);
  EXPECT_NE(ReadAll(ErrFile(1)).find("U3APPCTL_ZV_MEM"), std::string::npos);
}

}  // namespace
