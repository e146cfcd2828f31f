#pragma once
// Windows error numbers and the thread's last error, as the designed
// interfaces report failures.

#include <cstdint>
#include <string>

namespace plat {

// The Windows error codes that this system reports. Values are Windows'.
enum WinError : std::uint32_t {
  ERROR_SUCCESS = 0,
  ERROR_INVALID_FUNCTION = 1,
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_PATH_NOT_FOUND = 3,
  ERROR_TOO_MANY_OPEN_FILES = 4,
  ERROR_ACCESS_DENIED = 5,
  ERROR_INVALID_HANDLE = 6,
  ERROR_NOT_ENOUGH_MEMORY = 8,
  ERROR_OUTOFMEMORY = 14,
  ERROR_WRITE_PROTECT = 19,
  ERROR_BAD_UNIT = 20,
  ERROR_NOT_READY = 21,
  ERROR_CRC = 23,
  ERROR_SEEK = 25,
  ERROR_WRITE_FAULT = 29,
  ERROR_READ_FAULT = 30,
  ERROR_GEN_FAILURE = 31,
  ERROR_SHARING_VIOLATION = 32,
  ERROR_LOCK_VIOLATION = 33,
  ERROR_HANDLE_EOF = 38,
  ERROR_HANDLE_DISK_FULL = 39,
  ERROR_NOT_SUPPORTED = 50,
  ERROR_FILE_EXISTS = 80,
  ERROR_INVALID_PARAMETER = 87,
  ERROR_BROKEN_PIPE = 109,
  ERROR_DISK_FULL = 112,
  ERROR_CALL_NOT_IMPLEMENTED = 120,
  ERROR_INSUFFICIENT_BUFFER = 122,
  ERROR_INVALID_NAME = 123,
  ERROR_MOD_NOT_FOUND = 126,
  ERROR_PROC_NOT_FOUND = 127,
  ERROR_NEGATIVE_SEEK = 131,
  ERROR_DIR_NOT_EMPTY = 145,
  ERROR_BAD_PATHNAME = 161,
  ERROR_BUSY = 170,
  ERROR_ALREADY_EXISTS = 183,
  ERROR_BAD_EXE_FORMAT = 193,
  ERROR_FILENAME_EXCED_RANGE = 206,
  ERROR_NO_MORE_ITEMS = 259,
  ERROR_OPERATION_ABORTED = 995,
  ERROR_IO_PENDING = 997,
  ERROR_UNRECOGNIZED_VOLUME = 1005,
  ERROR_IO_DEVICE = 1117,
  ERROR_NO_MEDIA_IN_DRIVE = 1112,
  ERROR_DEVICE_NOT_CONNECTED = 1167,
};

// The calling thread's last error (thread-local, 0 at thread start).
std::uint32_t GetLastError();
void SetLastError(std::uint32_t code);

// Maps an errno value to the Windows error that names the same failure;
// anything without a closer match becomes ERROR_GEN_FAILURE. errno 0 maps to 0.
std::uint32_t WinErrorFromErrno(int err);

// Sets the last error from errno (or the given value) and returns the code.
std::uint32_t SetLastErrorFromErrno(int err);

// A Windows error code in words: for a code that no errno tells as well
// (ERROR_GEN_FAILURE stands for many errno values, ERROR_HANDLE_EOF for a
// state that none names), words of its own; else the system's text for the
// errno that the mapping above takes to it first (EACCES for 5, ENOSPC for
// 112). Every code of WinError has words; any other is "Windows error " +
// code.
std::string WinErrorText(std::int64_t code);

}  // namespace plat
