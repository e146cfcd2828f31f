#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/debug_output.h"
#include "platform/error_mode.h"
#include "platform/last_error.h"

namespace {

TEST(LastError, IsPerThread) {
  plat::SetLastError(plat::ERROR_NOT_READY);
  std::uint32_t seenInOther = 99;
  std::thread([&] { seenInOther = plat::GetLastError(); }).join();
  EXPECT_EQ(seenInOther, 0u);
  EXPECT_EQ(plat::GetLastError(), 21u);
}

TEST(LastError, ErrnoTableGivesWindowsNumbers) {
  struct Case {
    int err;
    std::uint32_t code;
  } cases[] = {
      {0, 0},       {ENOENT, 2}, {EACCES, 5},  {EROFS, 19}, {ENOMEDIUM, 21},
      {EBUSY, 32},  {EEXIST, 80}, {EINVAL, 87}, {EIO, 1117}, {EHOSTDOWN, 31},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::WinErrorFromErrno(c.err), c.code) << "errno " << c.err;
  }
  EXPECT_EQ(plat::SetLastErrorFromErrno(ENOENT), 2u);
  EXPECT_EQ(plat::GetLastError(), 2u);
}

TEST(DebugOutput, InstalledSinkGetsTheLineAsIs) {
  std::vector<std::string> lines;
  plat::SetDebugSink([&](std::string_view l) { lines.emplace_back(l); });
  plat::OutputDebugString("[X] hello");
  plat::SetDebugSink({});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "[X] hello");
}

TEST(DebugOutput, StderrOnlyWhenVariableSet) {
  ::unsetenv("ZV_DEBUG_OUTPUT");
  testing::internal::CaptureStderr();
  plat::OutputDebugString("quiet");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(plat::DebugOutputOnStandardError());

  ::setenv("ZV_DEBUG_OUTPUT", "", 1);
  testing::internal::CaptureStderr();
  plat::OutputDebugString("still quiet");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(plat::DebugOutputOnStandardError());

  ::setenv("ZV_DEBUG_OUTPUT", "1", 1);
  testing::internal::CaptureStderr();
  plat::OutputDebugString("[ZVCORE] loud");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ZVCORE] loud\n");
  EXPECT_TRUE(plat::DebugOutputOnStandardError());
  ::unsetenv("ZV_DEBUG_OUTPUT");
}

TEST(ErrorMode, ReplacesAndReturnsPrevious) {
  unsigned before = plat::SetErrorMode(plat::SEM_FAILCRITICALERRORS);
  EXPECT_EQ(plat::SetErrorMode(before), plat::SEM_FAILCRITICALERRORS);
}

}  // namespace
