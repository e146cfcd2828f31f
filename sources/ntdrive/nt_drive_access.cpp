// Counted access claims and block-run transfers of a drive source.
//
// The claims are counts on the object: the device is open exactly while a
// claim is held, read-only while only read claims are, read-write (with
// O_EXCL, refused while the drive is mounted) while a write claim is. Each
// ReadBlocks and WriteBlocks takes and gives back a claim of its own, so an
// outer claim only keeps the device open between runs.
//
// A failed read is logged once per failed run of blocks, not per request:
// the line of a run is written when reading goes on behind it, another run
// fails, or the last claim ends (plugin/failed_run_log.h).
#include "nt_drive_source.h"
#include "platform/last_error.h"
#include "plugin/no_throw.h"
#include "plugin/zorvanta.h"

bool CNTDriveLetterDataSource::OpenHandle(bool forWriting, plat::VolumeHandle* handle) {
  std::uint32_t code = plat::VolumeHandle::Open(System_, Drive_, forWriting, handle);
  OpenError_ = code;
  if (code == plat::ERROR_SUCCESS) {
    if (HeldBytes_ >= 0) handle->LimitHeldBytes(HeldBytes_);
    handle->SetAskBeforeRequest([this](std::int64_t offset) { return MayAsk(offset); });
    return true;
  }
  // A refusal already reported (with its remedy) is not logged at every try.
  if (!(code == plat::ERROR_ACCESS_DENIED && AccessDenied_)) {
    Log(4, "Error opening " + DevicePath_ + ": " + std::to_string(code));
  }
  return false;
}

bool CNTDriveLetterDataSource::MayAsk(std::int64_t offset) {
  bool cancel = false;
  Owner->DSSeek(this, offset, &cancel);
  // The answer may also have turned SetHeldAfterFailure on.
  Unasked_ = cancel ? Unasked::kCancel : HeldAfterFailure_ ? Unasked::kHeld : Unasked::kNo;
  return Unasked_ == Unasked::kNo;
}

std::uint32_t CNTDriveLetterDataSource::ReadHeld(std::int64_t offset, std::int64_t length,
                                                 void* buffer) {
  const bool was = Handle_.HeldOnly();
  Handle_.SetHeldOnly(true);
  const std::uint32_t code = Handle_.ReadAt(offset, length, buffer);
  Handle_.SetHeldOnly(was);
  return code;
}

bool CNTDriveLetterDataSource::AcquireReadLock() {
  return NoThrow(false, [&] {
    if (ReadLockCount < 1 && WriteLockCount < 1) {
      plat::VolumeHandle opened;
      if (!OpenHandle(false, &opened)) return false;
      Handle_ = std::move(opened);
      HeldAfterFailure_ = false;
    }
    ++ReadLockCount;
    return true;
  });
}

bool CNTDriveLetterDataSource::AcquireWriteLock() {
  return NoThrow(false, [&] {
    if (WriteLockCount < 1) {
      // A read-only handle of held read claims stays in use when this fails.
      plat::VolumeHandle opened;
      if (!OpenHandle(true, &opened)) return false;
      Handle_ = std::move(opened);
    }
    ++WriteLockCount;
    return true;
  });
}

void CNTDriveLetterDataSource::ReleaseReadLock() {
  NoThrow([&] {
    if (ReadLockCount <= 0) {
      Log(4, "Attempt to release read lock when ReadLockCount<=0");
      return;
    }
    --ReadLockCount;
    if (ReadLockCount <= 0 && WriteLockCount <= 0) {
      ReadLockCount = 0;
      WriteLockCount = 0;
      Handle_.Close();
      FailedReads_.Finish();
    }
  });
}

void CNTDriveLetterDataSource::ReleaseWriteLock() {
  NoThrow([&] {
    if (WriteLockCount <= 0) {
      Log(4, "Attempt to release write lock with WriteLockCount<=0");
      return;
    }
    --WriteLockCount;
    if (WriteLockCount > 0) return;
    WriteLockCount = 0;
    if (ReadLockCount <= 0) {
      ReadLockCount = 0;
      Handle_.Close();
      FailedReads_.Finish();
      return;
    }
    // Back to reading: a read-only handle when the device still opens, else
    // the read-write handle serves the remaining read claims.
    plat::VolumeHandle readOnly;
    if (plat::VolumeHandle::Open(System_, Drive_, false, &readOnly) == plat::ERROR_SUCCESS) {
      if (HeldBytes_ >= 0) readOnly.LimitHeldBytes(HeldBytes_);
      Handle_ = std::move(readOnly);
    }
  });
}

void CNTDriveLetterDataSource::LimitHeldMemory(std::int64_t bytes) {
  HeldBytes_ = bytes;
  Handle_.LimitHeldBytes(bytes);
}

bool CNTDriveLetterDataSource::ReadBlocks(std::int64_t first, std::int64_t count, void* buffer) {
  return NoThrow(false, [&] { return TransferBlocks(false, first, count, buffer, nullptr); });
}

bool CNTDriveLetterDataSource::WriteBlocks(std::int64_t first, std::int64_t count,
                                           const void* buffer) {
  return NoThrow(false, [&] { return TransferBlocks(true, first, count, nullptr, buffer); });
}

void CNTDriveLetterDataSource::LogFailedRead(const CFailedRunLog::Run& run) {
  if (run.steppedOver) {
    Log(4, CFailedRunLog::SteppedOverLine(run, Name));
    return;
  }
  Log(4, "Error reading " + std::to_string(run.count) + " blocks from " + Name + " at offset " +
             std::to_string(run.first * run.blockSize) + ": " +
             std::to_string(static_cast<std::uint32_t>(run.code)));
}

bool CNTDriveLetterDataSource::TransferBlocks(bool write, std::int64_t first, std::int64_t count,
                                              void* readBuffer, const void* writeBuffer) {
  LastErrorCode_ = 0;
  if (!(write ? AcquireWriteLock() : AcquireReadLock())) return false;
  // Every path below gives the claim back exactly once.
  auto release = [&] { write ? ReleaseWriteLock() : ReleaseReadLock(); };
  const std::string verb = write ? "write" : "read";
  const std::string countText = std::to_string(count);

  if (!IsReady()) {
    Refresh();
    if (!IsReady()) {
      Log(4, "Drive " + Name + " not ready - Can't " + verb + " " + countText + " starting at " +
                 std::to_string(first));
      release();
      return false;
    }
  }

  // Byte offset and length as 64-bit products; a range that does not fit (or
  // is negative) is refused before anything moves.
  std::int64_t offset = 0;
  std::int64_t length = 0;
  bool offsetOverflow = __builtin_mul_overflow(first, GetBlockSize(), &offset);
  bool lengthOverflow = __builtin_mul_overflow(count, GetBlockSize(), &length);
  std::uint32_t rangeError = plat::ERROR_SUCCESS;
  if (first < 0) {
    rangeError = plat::ERROR_NEGATIVE_SEEK;
  } else if (offsetOverflow || count < 0 || lengthOverflow || length > INT64_MAX - offset) {
    rangeError = plat::ERROR_INVALID_PARAMETER;
  }
  if (rangeError != plat::ERROR_SUCCESS) {
    Log(4, "Error seeking to offset " + std::to_string(offset) + " of " + Name + " for " + verb +
               " of " + countText + " blocks: " + std::to_string(rangeError));
    LastErrorCode_ = static_cast<int>(rangeError);
    release();
    return false;
  }

  bool cancel = false;
  Owner->DSSeek(this, offset, &cancel);
  if (cancel) {
    release();
    return false;
  }

  // A device that failed lately is asked nothing once the reader has said
  // so (SetHeldAfterFailure): what is held answers, or the run fails.
  const bool heldNow = !write && HeldAfterFailure_ && Handle_.FailedLately();
  Unasked_ = Unasked::kNo;
  std::uint32_t code = write     ? Handle_.WriteAt(offset, length, writeBuffer)
                       : heldNow ? ReadHeld(offset, length, readBuffer)
                                 : Handle_.ReadAt(offset, length, readBuffer);
  if (Unasked_ == Unasked::kCancel) {
    LastErrorCode_ = 0;
    release();
    return false;
  }
  const bool held = heldNow || Unasked_ == Unasked::kHeld;
  if (Unasked_ == Unasked::kHeld) code = ReadHeld(offset, length, readBuffer);
  if (held && code != plat::ERROR_SUCCESS) {
    LastErrorCode_ = static_cast<int>(code);
    release();
    return false;
  }
  if (code != plat::ERROR_SUCCESS) {
    LastErrorCode_ = static_cast<int>(code);
    if (write) {
      Log(4, "Error writing " + countText + " blocks from " + Name + " at offset " +
                 std::to_string(offset) + ": " + std::to_string(code));
    } else if (!Handle_.HeldOnly()) {
      FailedReads_.Failed(first, count, static_cast<int>(code), GetBlockSize(),
                          Handle_.SteppedOver());
    }
    release();
    return false;
  }
  if (!write) FailedReads_.Read(first, count);

  cancel = false;
  Owner->DSSeek(this, offset + length, &cancel);
  if (cancel) {
    release();
    return false;
  }

  Log(1, std::string(write ? "Write of " : "Read of ") + Name + " succeeded - Index " +
             std::to_string(first) + ", Count " + countText + ", ByteOffset " +
             std::to_string(offset));
  release();
  return true;
}
