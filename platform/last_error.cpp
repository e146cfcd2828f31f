#include "platform/last_error.h"

#include <cerrno>
#include <cstring>

namespace plat {
namespace {

thread_local std::uint32_t tLastError = ERROR_SUCCESS;

struct ErrnoMapping {
  int err;
  std::uint32_t code;
};

constexpr ErrnoMapping kErrnoTable[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {ELOOP, ERROR_PATH_NOT_FOUND},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {EBADF, ERROR_INVALID_HANDLE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EROFS, ERROR_WRITE_PROTECT},
    {ENXIO, ERROR_NOT_READY},
    {ENOMEDIUM, ERROR_NOT_READY},
    {ENODEV, ERROR_BAD_UNIT},
    {EBUSY, ERROR_SHARING_VIOLATION},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {EAGAIN, ERROR_LOCK_VIOLATION},
    {ENOSPC, ERROR_DISK_FULL},
    {EFBIG, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {EEXIST, ERROR_FILE_EXISTS},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {EOVERFLOW, ERROR_INVALID_PARAMETER},
    {ESPIPE, ERROR_SEEK},
    {EPIPE, ERROR_BROKEN_PIPE},
    {ENOSYS, ERROR_CALL_NOT_IMPLEMENTED},
    {ENOTSUP, ERROR_NOT_SUPPORTED},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {EIO, ERROR_IO_DEVICE},
    {ECANCELED, ERROR_OPERATION_ABORTED},
    {ENOEXEC, ERROR_BAD_EXE_FORMAT},
};

}  // namespace

std::uint32_t GetLastError() { return tLastError; }

void SetLastError(std::uint32_t code) { tLastError = code; }

std::uint32_t WinErrorFromErrno(int err) {
  if (err == 0) return ERROR_SUCCESS;
  for (const ErrnoMapping& m : kErrnoTable) {
    if (m.err == err) return m.code;
  }
  return ERROR_GEN_FAILURE;
}

std::string WinErrorText(std::int64_t code) {
  if (code > 0 && code != ERROR_GEN_FAILURE) {
    for (const ErrnoMapping& m : kErrnoTable) {
      if (m.code == code) return std::strerror(m.err);
    }
  }
  return "Windows error " + std::to_string(code);
}

std::uint32_t SetLastErrorFromErrno(int err) {
  std::uint32_t code = WinErrorFromErrno(err);
  SetLastError(code);
  return code;
}

}  // namespace plat
