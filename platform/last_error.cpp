/*
 * Keeps each thread's last Windows-style error code and translates between errno values and those
 * codes. WinErrorFromErrno searches kErrnoTable in order, and SetLastErrorFromErrno stores its
 * result in the thread-local slot that GetLastError reads. WinErrorText looks in kCodeTexts first.
 * Failing that, it takes the first kErrnoTable entry whose code matches and returns the system
 * text of that entry's errno. So the order of kErrnoTable decides which errno's words a shared
 * code gets.
 */
#include "platform/last_error.h"

#include <cerrno>
#include <cstring>

namespace plat {
namespace {

// Thread-local, so each thread reads only the failures its own calls recorded.
thread_local std::uint32_t tLastError = ERROR_SUCCESS;

struct ErrnoMapping {
  int err;
  std::uint32_t code;
};

// Several errno values may map to one code. For text, the entry listed first for a code wins.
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
    // Past the end of a device or of a file's data (platform/direct_reads.h).
    {ENODATA, ERROR_HANDLE_EOF},
};

struct CodeText {
  std::uint32_t code;
  const char* text;
};

// The words of the codes this system reports that no errno tells as well
// (one stands for many errno values, or for a state no errno names), in the
// manner of the system's own texts.
constexpr CodeText kCodeTexts[] = {
    {ERROR_INVALID_FUNCTION, "Incorrect function"},
    {ERROR_OUTOFMEMORY, "Not enough memory to complete the operation"},
    {ERROR_CRC, "Data error (cyclic redundancy check)"},
    {ERROR_WRITE_FAULT, "The device cannot write what it was asked to"},
    {ERROR_READ_FAULT, "The device cannot read what it was asked to"},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning"},
    {ERROR_HANDLE_EOF, "Reached the end of the file"},
    {ERROR_HANDLE_DISK_FULL, "The disk is full"},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed is too small"},
    {ERROR_INVALID_NAME, "The file name, folder name or volume label is not valid"},
    {ERROR_MOD_NOT_FOUND, "The module cannot be found"},
    {ERROR_PROC_NOT_FOUND, "The procedure cannot be found"},
    {ERROR_NEGATIVE_SEEK, "A move before the beginning of the file was asked for"},
    {ERROR_BAD_PATHNAME, "The path is not valid"},
    {ERROR_BUSY, "The resource is in use"},
    {ERROR_ALREADY_EXISTS, "The file already exists"},
    {ERROR_NO_MORE_ITEMS, "No more data is available"},
    {ERROR_IO_PENDING, "The operation is still in progress"},
    {ERROR_UNRECOGNIZED_VOLUME, "The volume holds no file system that is known"},
    {ERROR_NO_MEDIA_IN_DRIVE, "There is no medium in the drive"},
    {ERROR_DEVICE_NOT_CONNECTED, "The device is not connected"},
};

}  // namespace

std::uint32_t GetLastError() { return tLastError; }

void SetLastError(std::uint32_t code) { tLastError = code; }

std::uint32_t WinErrorFromErrno(int err) {
  // errno 0 means no failure, so it is not looked up.
  if (err == 0) return ERROR_SUCCESS;
  for (const ErrnoMapping& m : kErrnoTable) {
    if (m.err == err) return m.code;
  }
  // Any errno not in the table ends here. The words for this code come from kCodeTexts, since no
  // single errno describes it.
  return ERROR_GEN_FAILURE;
}

std::string WinErrorText(std::int64_t code) {
  // Zero and negative codes skip both tables and get the generic text: -5 gives "Windows error
  // -5", and 0 gives "Windows error 0".
  if (code > 0) {
    for (const CodeText& t : kCodeTexts) {
      if (t.code == code) return t.text;
    }
    for (const ErrnoMapping& m : kErrnoTable) {
      // For example, 112 meets ENOSPC before EFBIG and EDQUOT, so its words are ENOSPC's.
      if (m.code == code) return std::strerror(m.err);
    }
  }
  return "Windows error " + std::to_string(code);
}

std::uint32_t SetLastErrorFromErrno(int err) {
  std::uint32_t code = WinErrorFromErrno(err);
  // Stores even ERROR_SUCCESS, so errno 0 clears an earlier error.
  SetLastError(code);
  return code;
}

}  // namespace plat
