/*
 * Checks the Windows-style error layer and two small process settings. It checks that the last
 * error is kept per thread, that errno values map to Windows codes, and that every code the system
 * reports has its own words. It checks that debug lines go to an installed sink, or to standard
 * error only while ZV_DEBUG_OUTPUT is set to a non-empty value. It also checks that SetErrorMode
 * hands back the mode it replaced.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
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
  // The new thread reads before setting anything, so it sees 0 rather than the main thread's 21.
  std::thread([&] { seenInOther = plat::GetLastError(); }).join();
  EXPECT_EQ(seenInOther, 0u);
  EXPECT_EQ(plat::GetLastError(), 21u);
}

// Each errno maps to one fixed Windows code; for example ENOMEDIUM gives 21 (not ready) and EIO
// gives 1117.
TEST(LastError, ErrnoTableGivesWindowsNumbers) {
  struct Case {
    int err;
    std::uint32_t code;
  } cases[] = {
      {0, 0},       {ENOENT, 2}, {EACCES, 5},  {EROFS, 19}, {ENOMEDIUM, 21},
      {EBUSY, 32},  {EEXIST, 80}, {EINVAL, 87}, {EIO, 1117}, {EHOSTDOWN, 31},
      {ENODATA, 38},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::WinErrorFromErrno(c.err), c.code) << "errno " << c.err;
  }
  // The call returns the code it stores, so this line and the next both see 2 for ENOENT.
  EXPECT_EQ(plat::SetLastErrorFromErrno(ENOENT), 2u);
  EXPECT_EQ(plat::GetLastError(), 2u);
}

// Every code this system reports is told in words; the code stays for the
// callers to add. A code of no errno of its own has words of its own.
TEST(LastError, EveryCodeOfTheSystemHasWords) {
  const std::uint32_t codes[] = {
      plat::ERROR_INVALID_FUNCTION, plat::ERROR_FILE_NOT_FOUND, plat::ERROR_PATH_NOT_FOUND,
      plat::ERROR_TOO_MANY_OPEN_FILES, plat::ERROR_ACCESS_DENIED, plat::ERROR_INVALID_HANDLE,
      plat::ERROR_NOT_ENOUGH_MEMORY, plat::ERROR_OUTOFMEMORY, plat::ERROR_WRITE_PROTECT,
      plat::ERROR_BAD_UNIT, plat::ERROR_NOT_READY, plat::ERROR_CRC, plat::ERROR_SEEK,
      plat::ERROR_WRITE_FAULT, plat::ERROR_READ_FAULT, plat::ERROR_GEN_FAILURE,
      plat::ERROR_SHARING_VIOLATION, plat::ERROR_LOCK_VIOLATION, plat::ERROR_HANDLE_EOF,
      plat::ERROR_HANDLE_DISK_FULL, plat::ERROR_NOT_SUPPORTED, plat::ERROR_FILE_EXISTS,
      plat::ERROR_INVALID_PARAMETER, plat::ERROR_BROKEN_PIPE, plat::ERROR_DISK_FULL,
      plat::ERROR_CALL_NOT_IMPLEMENTED, plat::ERROR_INSUFFICIENT_BUFFER, plat::ERROR_INVALID_NAME,
      plat::ERROR_MOD_NOT_FOUND, plat::ERROR_PROC_NOT_FOUND, plat::ERROR_NEGATIVE_SEEK,
      plat::ERROR_DIR_NOT_EMPTY, plat::ERROR_BAD_PATHNAME, plat::ERROR_BUSY,
      plat::ERROR_ALREADY_EXISTS, plat::ERROR_BAD_EXE_FORMAT, plat::ERROR_FILENAME_EXCED_RANGE,
      plat::ERROR_NO_MORE_ITEMS, plat::ERROR_OPERATION_ABORTED, plat::ERROR_IO_PENDING,
      plat::ERROR_UNRECOGNIZED_VOLUME, plat::ERROR_IO_DEVICE, plat::ERROR_NO_MEDIA_IN_DRIVE,
      plat::ERROR_DEVICE_NOT_CONNECTED,
  };
  // A code without words would fall back to the "Windows error N" form checked at the end of this
  // test, so finding that phrase means the code has no words of its own.
  for (const std::uint32_t code : codes) {
    const std::string words = plat::WinErrorText(code);
    EXPECT_FALSE(words.empty()) << code;
    EXPECT_EQ(words.find("Windows error"), std::string::npos) << code << ": " << words;
  }
  // A code with an errno of its own is worded by strerror, while codes such as ERROR_GEN_FAILURE
  // and ERROR_HANDLE_EOF have fixed words.
  EXPECT_EQ(plat::WinErrorText(plat::ERROR_ACCESS_DENIED), std::strerror(EACCES));
  EXPECT_EQ(plat::WinErrorText(plat::ERROR_GEN_FAILURE),
            "A device attached to the system is not functioning");
  EXPECT_EQ(plat::WinErrorText(plat::ERROR_HANDLE_EOF), "Reached the end of the file");
  // Unknown codes, and 0, get the generic fallback that carries the number.
  EXPECT_EQ(plat::WinErrorText(987654), "Windows error 987654");
  EXPECT_EQ(plat::WinErrorText(0), "Windows error 0");
}

TEST(DebugOutput, InstalledSinkGetsTheLineAsIs) {
  std::vector<std::string> lines;
  // The sink captures lines by reference to a local vector.
  plat::SetDebugSink([&](std::string_view l) { lines.emplace_back(l); });
  plat::OutputDebugString("[X] hello");
  // Resetting to an empty sink keeps later output from reaching the vector after this test has
  // returned.
  plat::SetDebugSink({});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "[X] hello");
}

// Unset, or set to an empty string, the variable keeps the output quiet; "1" echoes each line to
// standard error with a newline added.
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
  // Restoring the old mode returns the one just set, and leaves the process mode as this test
  // found it.
  unsigned before = plat::SetErrorMode(plat::SEM_FAILCRITICALERRORS);
  EXPECT_EQ(plat::SetErrorMode(before), plat::SEM_FAILCRITICALERRORS);
}

}  // namespace
