// Counted access claims and block-run transfers of a Windows 9x disk source.
//
// A read claim holds a level-0 lock on the logical volume; a write claim
// holds a read claim of its own plus a level-4 lock (a second level-0 lock
// with permission word 4). Locks are given back in the reverse order of
// taking them. Each ReadBlocks and WriteBlocks takes and gives back a claim
// of its own, so an outer claim keeps the volume locked between runs.
#include <algorithm>

#include "platform/last_error.h"
#include "plugin/no_throw.h"
#include "plugin/zorvanta.h"
#include "w9x_disk_source.h"

namespace w9x = plat::w9x;

bool C9XDiskDataSource::AcquireReadLock() {
  return NoThrow(false, [&] {
    if (ReadLockCount <= 0 && !LockVolume(0)) return false;
    ++ReadLockCount;
    return true;
  });
}

bool C9XDiskDataSource::AcquireWriteLock() {
  return NoThrow(false, [&] {
    if (!AcquireReadLock()) return false;
    if (WriteLockCount <= 0) {
      WriteLockCount = 0;
      if (!LockVolume(4)) {
        ReleaseReadLock();
        return false;
      }
    }
    ++WriteLockCount;
    return true;
  });
}

void C9XDiskDataSource::ReleaseReadLock() {
  NoThrow([&] {
    if (ReadLockCount <= 0) {
      Log(1, "Attempt to release read lock with ReadLockCount<=0");
      return;
    }
    if (ReadLockCount == 1 && WriteLockCount > 0) {
      Log(1, "Attempt to release read lock when the last lock is held by a write lock");
      return;
    }
    if (--ReadLockCount <= 0) {
      ReadLockCount = 0;
      UnlockVolume();
    }
  });
}

void C9XDiskDataSource::ReleaseWriteLock() {
  NoThrow([&] {
    if (WriteLockCount <= 0) {
      Log(1, "Attempt to release write lock with WriteLockCount<=0");
      return;
    }
    if (--WriteLockCount <= 0) {
      WriteLockCount = 0;
      UnlockVolume();
    }
    ReleaseReadLock();
  });
}

bool C9XDiskDataSource::ReadBlocks(std::int64_t first, std::int64_t count, void* buffer) {
  return NoThrow(false, [&] { return TransferBlocks(false, first, count, buffer); });
}

bool C9XDiskDataSource::WriteBlocks(std::int64_t first, std::int64_t count, const void* buffer) {
  // The device only reads from the buffer of a write.
  return NoThrow(false, [&] {
    return TransferBlocks(true, first, count, const_cast<void*>(buffer));
  });
}

bool C9XDiskDataSource::TransferRun(bool write, std::uint32_t first, std::int64_t count,
                                    std::uint8_t* buffer, bool* callFailed,
                                    std::uint32_t* code) {
  const std::size_t blockSize = static_cast<std::size_t>(BlockSize_);
  w9x::RegisteredBuffer data(buffer, static_cast<std::size_t>(count) * blockSize);
  std::int64_t done = 0;
  // One call for a run of 0 blocks too, as the device expects it.
  do {
    std::int64_t piece = std::min(count - done, kMaxTransferSectors);
    std::uint8_t packet[w9x::kDiskIoPacketSize] = {};
    w9x::PutU32LE(packet + w9x::kDiskIoFirstSector, first + static_cast<std::uint32_t>(done));
    w9x::PutU16LE(packet + w9x::kDiskIoSectorCount, static_cast<std::uint16_t>(piece));
    w9x::PutU32LE(packet + w9x::kDiskIoBuffer,
                  data.Address() + static_cast<std::uint32_t>(done * BlockSize_));
    w9x::RegisteredBuffer packetAddress(packet, sizeof packet);
    w9x::Registers regs;
    regs.eax = w9x::kFnAbsoluteDiskIo;
    regs.ebx = packetAddress.Address();
    regs.ecx = 0xFFFFFFFFu;
    regs.edx = static_cast<std::uint32_t>(Letter_) - 64;
    regs.esi = write ? w9x::kDiskIoWrite : w9x::kDiskIoRead;
    if (!CallDevice(w9x::kVwin32DriveInfo, &regs, code)) {
      *callFailed = true;
      return false;
    }
    if (regs.Carry()) {
      *callFailed = false;
      *code = regs.eax;
      return false;
    }
    done += piece;
  } while (done < count);
  return true;
}

bool C9XDiskDataSource::TransferBlocks(bool write, std::int64_t first, std::int64_t count,
                                       void* buffer) {
  LastErrorCode_ = 0;
  const std::string counted = std::to_string(count) + " blocks " + (write ? "to " : "from ") + Name;
  const char* verb = write ? "writing " : "reading ";
  // The disk-I/O packet addresses sectors with 32 bits: a run that reaches
  // past them would wrap around to the start of the disk.
  constexpr std::int64_t kSectorLimit = std::int64_t{1} << 32;
  if (first < 0 || count < 0 || first >= kSectorLimit || count > kSectorLimit - first ||
      (buffer == nullptr && count > 0)) {
    LastErrorCode_ = plat::ERROR_INVALID_PARAMETER;
    Log(4, "Error " + std::string(verb) + counted + " at block " + std::to_string(first) + ": " +
               std::to_string(LastErrorCode_));
    return false;
  }
  if (write ? !AcquireWriteLock() : !AcquireReadLock()) {
    if (write) Log(4, "WB: AWL failed");
    return false;
  }
  auto release = [&] { write ? ReleaseWriteLock() : ReleaseReadLock(); };

  const std::int64_t byteOffset = first * BlockSize_;
  bool cancel = false;
  Owner->DSSeek(this, byteOffset, &cancel);
  if (cancel) {
    if (write) Log(4, "WB: DSSeek set the Fail flag");
    release();
    return false;
  }
  bool callFailed = false;
  std::uint32_t code = 0;
  if (!TransferRun(write, static_cast<std::uint32_t>(first), count,
                   static_cast<std::uint8_t*>(buffer), &callFailed, &code)) {
    Log(4, std::string(callFailed ? "Error " : "VWIN32 Error ") + verb + counted + " at offset " +
               std::to_string(byteOffset) + ": " + std::to_string(code));
    LastErrorCode_ = static_cast<int>(code);
    release();
    return false;
  }
  Owner->DSSeek(this, (first + count) * BlockSize_, &cancel);
  if (cancel && write) Log(4, "WB: DSSeek(#2) set the Fail flag");
  Log(1, std::string(write ? "Write to " : "Read of ") + Name + " succeeded - Index " +
             std::to_string(first) + ", Count " + std::to_string(count) + ", ByteOffset " +
             std::to_string(byteOffset));
  release();
  return !cancel;
}
