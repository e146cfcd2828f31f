#include "core/file_data_source.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/handles.h"
#include "platform/last_error.h"
#include "plugin/text_buffer.h"
#include "plugin/zorvanta.h"

namespace {

constexpr const char* kCategory = "ZVCORE.FileDS";
constexpr const char* kIconName = "application-x-raw-disk-image";

std::string Number(std::int64_t n) { return std::to_string(n); }
const char* Bool(bool b) { return b ? "true" : "false"; }

}  // namespace

bool CFileDataSource::ReadImageSize(int fd, std::int64_t* size, int* error) {
  struct stat info;
  if (fstat(fd, &info) != 0) {
    *error = static_cast<int>(plat::WinErrorFromErrno(errno));
    return false;
  }
  if (S_ISREG(info.st_mode)) {
    *size = static_cast<std::int64_t>(info.st_size);
    return true;
  }
  std::uint64_t bytes = 0;
  if (ioctl(fd, BLKGETSIZE64, &bytes) != 0) {
    *error = static_cast<int>(plat::WinErrorFromErrno(errno));
    return false;
  }
  if (bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    *error = plat::ERROR_INVALID_PARAMETER;
    return false;
  }
  *size = static_cast<std::int64_t>(bytes);
  return true;
}

CFileDataSource::CFileDataSource(CZorvanta* engine, const char* path) : CDSBase(engine), path_(path) {
  Name = "ZVFileDS_" + path_;
  LogState("Added: ");
  Owner->AddDataSource(this);
}

CFileDataSource::~CFileDataSource() {
  try {
    failedReads_.Finish();
  } catch (...) {
  }
  LogState("Deleted: ");
  Owner->RemoveDataSource(this);
  Close();
}

void CFileDataSource::Log(int level, const std::string& text) {
  try {
    Owner->Log(kCategory, level, text.c_str());
  } catch (...) {
    // A line that cannot be delivered is dropped; the source works on.
  }
}

void CFileDataSource::LogFailedRead(const CFailedRunLog::Run& run) {
  if (run.steppedOver) {
    Log(4, CFailedRunLog::SteppedOverLine(run, GetName()));
    return;
  }
  Log(4, "Error reading " + Number(run.count) + " blocks from " + GetName() + " at offset " +
             Number(run.first * run.blockSize) + ": " + Number(run.code));
}

bool CFileDataSource::AcquireReadLock() {
  direct_.ForgetDamage();
  dataEnd_ = -1;
  if (readClaims_ == 0) rescue_ = heldOnly_ = heldAfterFailure_ = false;
  if (fd_ < 0) return false;
  ++readClaims_;
  return true;
}

void CFileDataSource::ReleaseReadLock() {
  if (readClaims_ > 0 && --readClaims_ > 0) return;
  try {
    failedReads_.Finish();
  } catch (...) {
  }
}

void CFileDataSource::LogState(const char* what) {
  try {
    Log(1, what + Describe());
  } catch (...) {
  }
}

std::string CFileDataSource::Describe() {
  return "UI=" + std::string(GetName()) + ", BS=" + Number(GetBlockSize()) +
         ", BC=" + Number(GetBlockCount()) + ", R=" + Bool(IsReady()) +
         ", F=" + Bool(IsFormatted()) + ", FN=" + path_;
}

void CFileDataSource::GetPath(char* buffer) { CopyToTextBuffer(buffer, path_); }

bool CFileDataSource::GetDisplayName(char* buffer) {
  const std::size_t slash = path_.rfind('/');
  CopyToTextBuffer(buffer, slash == std::string::npos ? std::string_view(path_)
                                                      : std::string_view(path_).substr(slash + 1));
  return true;
}

bool CFileDataSource::GetIcon(HICON* icon) {
  try {
    *icon = plat::CreateIconHandle(kIconName);
  } catch (...) {
    *icon = nullptr;
  }
  return *icon != nullptr;
}

void CFileDataSource::Close() {
  direct_.Detach();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool CFileDataSource::Open(std::int64_t* size) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer
  // before the file's kind could be checked. It is cleared again below.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  int error = 0;
  struct stat info;
  if (fd < 0) {
    error = static_cast<int>(plat::WinErrorFromErrno(errno));
  } else if (fstat(fd, &info) != 0) {
    error = static_cast<int>(plat::WinErrorFromErrno(errno));
  } else if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) {
    error = plat::ERROR_INVALID_PARAMETER;
  }
  if (error != 0) {
    if (fd >= 0) ::close(fd);
    Close();
    openError_ = error;
    plat::SetLastError(static_cast<std::uint32_t>(error));
    Log(4, "Error opening '" + path_ + "': '" + Number(error));
    return false;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (!ReadImageSize(fd, size, &error)) {
    ::close(fd);
    Close();
    openError_ = error;
    plat::SetLastError(static_cast<std::uint32_t>(error));
    Log(4, "Error reading '" + path_ + "' size: '" + Number(error));
    return false;
  }
  openError_ = 0;
  // The node the source has open already: read on through its descriptors.
  struct stat held;
  if (fd_ >= 0 && fstat(fd_, &held) == 0 && (held.st_mode & S_IFMT) == (info.st_mode & S_IFMT) &&
      (S_ISBLK(info.st_mode) ? held.st_rdev == info.st_rdev
                             : held.st_dev == info.st_dev && held.st_ino == info.st_ino)) {
    ::close(fd);
    return true;
  }
  // A scan reads the image front to back: let the kernel read ahead further.
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  Close();
  fd_ = fd;
  direct_.Attach(fd);
  direct_.SetAskBeforeRequest([this](std::int64_t offset) { return MayAsk(offset); });
  return true;
}

bool CFileDataSource::MayAsk(std::int64_t offset) {
  bool cancel = false;
  Owner->DSSeek(this, offset, &cancel);
  // The answer may also have turned SetHeldAfterFailure on.
  unasked_ = cancel ? Unasked::kCancel : heldAfterFailure_ ? Unasked::kHeld : Unasked::kNo;
  return unasked_ == Unasked::kNo;
}

void CFileDataSource::RefreshState() {
  std::int64_t newBlockSize = 0;
  std::int64_t newBlockCount = 0;
  std::int64_t size = 0;
  // A file that cannot be opened or sized leaves the source closed with no
  // geometry, so that nothing reads through stale numbers.
  if (Open(&size)) {
    newBlockSize = kBlockSize;
    newBlockCount = size / kBlockSize + (size % kBlockSize != 0 ? 1 : 0);
    fileSize_ = size;
  }
  if (newBlockSize == blockSize_ && newBlockCount == blockCount_) return;
  blockSize_ = newBlockSize;
  blockCount_ = newBlockCount;
  LogState("Changed: ");
  Owner->DataSourceChanged(this);
}

int CFileDataSource::ReadPastCache(std::int64_t offset, std::int64_t bytes, std::uint8_t* out,
                                   std::int64_t* done) {
  if (rescue_) {
    // One request a piece of the direct reads at most; a piece never
    // crosses a boundary of kPieceBytes, so that the sectors holding it
    // (a block may be smaller than the unit of a file's direct reads) fit
    // in one request too.
    constexpr std::int64_t kPiece = plat::DirectReads::kPieceBytes;
    std::int64_t at = 0;
    int error = 0;
    while (at < bytes && error == 0) {
      const std::int64_t n = std::min(bytes - at, kPiece - (offset + at) % kPiece);
      error = direct_.RescueRead(offset + at, n, out + at);
      at += n;
    }
    if (error == 0) {
      *done = bytes;
      return 0;
    }
    // Without direct reads: read as ever.
    if (error != EINVAL && error != EOPNOTSUPP)
      return static_cast<int>(plat::WinErrorFromErrno(error));
  }
  const int error = direct_.Read(offset, bytes, out);
  if (error == EOPNOTSUPP) return 0;
  if (error != 0) return static_cast<int>(plat::WinErrorFromErrno(error));
  *done = bytes;
  return 0;
}

bool CFileDataSource::ReadRun(std::int64_t first, std::int64_t count, void* buffer) {
  lastError_ = 0;
  if (!IsReady()) return false;
  const std::int64_t blockSize = GetBlockSize();
  std::int64_t offset = 0;
  std::int64_t bytes = 0;
  std::int64_t runEnd = 0;
  const bool fits = first >= 0 && count >= 0 && !__builtin_mul_overflow(first, blockSize, &offset) &&
                    !__builtin_mul_overflow(count, blockSize, &bytes) &&
                    !__builtin_add_overflow(offset, bytes, &runEnd);
  if (!fits) {
    lastError_ = first < 0 ? plat::ERROR_NEGATIVE_SEEK : plat::ERROR_INVALID_PARAMETER;
    std::int64_t shown = 0;
    __builtin_mul_overflow(first, blockSize, &shown);
    Log(4, "Error seeking to offset " + Number(shown) + " of " + GetName() +
               " for read of " + Number(count) + " blocks: " + Number(lastError_));
    return false;
  }

  bool cancel = false;
  Owner->DSSeek(this, offset, &cancel);
  if (cancel) return false;

  // The last block of a file whose size is not a multiple of the block size:
  // its missing bytes read as zeros. A run reaching a whole block or more past
  // the end fails below. An empty run there has nothing to pad: its offset
  // lies past the file's last byte.
  if (runEnd > fileSize_ && offset < fileSize_ && runEnd - fileSize_ < blockSize) {
    const std::int64_t have = fileSize_ - offset;
    std::memset(static_cast<std::uint8_t*>(buffer) + have, 0, static_cast<std::size_t>(bytes - have));
    bytes = have;
  }

  auto* out = static_cast<std::uint8_t*>(buffer);
  std::int64_t done = 0;
  // Held only: the device is asked nothing; what is not held fails, without
  // a line.
  const bool heldOnly = heldOnly_ || (heldAfterFailure_ && direct_.FailedLately());
  unasked_ = Unasked::kNo;
  int error = heldOnly ? 0 : ReadPastCache(offset, bytes, out, &done);
  if (unasked_ == Unasked::kCancel) {
    lastError_ = 0;
    return false;
  }
  if (heldOnly || unasked_ == Unasked::kHeld) {
    if (direct_.ReadHeld(offset, bytes, out) != 0) {
      lastError_ = plat::ERROR_NOT_READY;
      return false;
    }
    error = 0;
    done = bytes;
  }
  while (error == 0 && done < bytes) {
    constexpr std::int64_t kMaxRequest = 1 << 30;
    const std::int64_t want = bytes - done < kMaxRequest ? bytes - done : kMaxRequest;
    const ssize_t got = ::pread(fd_, out + done, static_cast<std::size_t>(want), offset + done);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int osError = errno;
      error = static_cast<int>(plat::WinErrorFromErrno(osError));
      // A run that the page cache could not deliver, once more past it:
      // only the sectors that cannot be read fail then.
      if (plat::IsMediumError(osError)) {
        // The kernel quarters the descriptor's read-ahead at every failed
        // cached read: give it back, or the rest is read page by page.
        (void)posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
        direct_.NoteFailure(offset, bytes);
        if (direct_.Read(offset, bytes, out) == 0) {
          done = bytes;
          error = 0;
        }
      }
      break;
    }
    if (got == 0) {
      error = plat::ERROR_HANDLE_EOF;
      if (dataEnd_ < 0 || offset + done < dataEnd_) dataEnd_ = offset + done;
      break;
    }
    direct_.NoteDelivered(offset + done, got);
    done += got;
  }
  if (error != 0) {
    lastError_ = error;
    failedReads_.Failed(first, count, error, blockSize, direct_.SteppedOver());
    return false;
  }
  failedReads_.Read(first, count);

  cancel = false;
  Owner->DSSeek(this, offset + bytes, &cancel);
  if (cancel) {
    Log(2, "Read cancelled in DSSeek");
    return false;
  }
  Log(1, "Read of " + std::string(GetName()) + " succeeded - Index " + Number(first) + ", Count " +
             Number(count) + ", ByteOffset " + Number(offset));
  return true;
}

std::int64_t CFileDataSource::MediumBytes() {
  std::int64_t bytes = fileSize_;
  for (const std::int64_t end : {direct_.DataEnd(), dataEnd_})
    if (end >= 0 && end < bytes) bytes = end;
  return bytes;
}

// The two operations that the program calls across the library boundary:
// nothing may escape them (only the log texts allocate).
void CFileDataSource::Refresh() {
  try {
    RefreshState();
  } catch (...) {
  }
}

bool CFileDataSource::ReadBlocks(std::int64_t first, std::int64_t count, void* buffer) {
  try {
    const bool read = ReadRun(first, count, buffer);
    if (readClaims_ == 0) failedReads_.Finish();
    return read;
  } catch (...) {
    lastError_ = plat::ERROR_NOT_ENOUGH_MEMORY;
    return false;
  }
}
