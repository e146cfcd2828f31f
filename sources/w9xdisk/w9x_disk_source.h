#pragma once
// C9XDiskDataSource: one disk drive letter of a Windows 9x system as a data
// source of sectors, named after its letter ("C_9XDisk").
//
// The source reaches its drive only through the VWIN32 device, whose handle
// it holds for its whole life (w9x_disk_device.cpp: device parameters,
// volume locks, sector transfers). The getters report fields; Refresh is the
// one place that brings them up to date, through setters that log nothing.
// The counted claims and block transfers are in w9x_disk_access.cpp: a read
// claim holds a level-0 volume lock, a write claim a read claim plus a lock
// with permission word 4.

#include <cstdint>
#include <string>

#include "platform/w9x_device.h"
#include "plugin/drive_ds_base.h"

// The log category of every line of the library.
inline constexpr const char* kW9XDiskCategory = "DS_W9XDISK";

class C9XDiskDataSource : public CDriveDSBase {
 public:
  static constexpr const char* kNameSuffix = "_9XDisk";
  // Sectors one transfer can carry (the disk-I/O packet's 16-bit count).
  static constexpr std::int64_t kMaxTransferSectors = 65535;

  // Opens the VWIN32 device (a failure leaves no handle, silently) and
  // announces the source to the engine as the last step. letter: 'A'..'Z'.
  C9XDiskDataSource(CZorvanta* engine, char letter);
  // Removes the source from the engine, gives back the volume locks that
  // claims still hold (the write claim's first) and closes the device.
  ~C9XDiskDataSource() override;

  void Refresh() override;
  bool GetIcon(HICON* icon) override;
  bool ReadBlocks(std::int64_t first, std::int64_t count, void* buffer) override;
  bool WriteBlocks(std::int64_t first, std::int64_t count, const void* buffer) override;
  bool AcquireReadLock() override;
  bool AcquireWriteLock() override;
  void ReleaseReadLock() override;
  void ReleaseWriteLock() override;

  // The device-parameter block (38 bytes) of the drive of letter through
  // handle: of the medium now in the drive when currentMedium is set, else
  // the drive's defaults. False when the call or the function failed; the
  // block's content then means nothing. Logs nothing.
  static bool GetDeviceParams(plat::w9x::DeviceHandle handle, char letter,
                              std::uint8_t (&block)[plat::w9x::kDeviceParamsSize],
                              bool currentMedium);
  // Locks the logical volume: level 0 with permission word 0, or level 4 as
  // a second level-0 lock with permission word 4. Logs the attempt and its
  // outcome; true when the lock was granted.
  bool LockVolume(int level);
  // Gives back the lock taken last; logs the outcome, a refusal as a failure.
  void UnlockVolume();

  char Letter() const { return Letter_; }
  bool HasDevice() const { return Device_ != 0; }

  // Open claims. ReadLockCount counts the read claims that write claims
  // carry; the level-0 lock is held exactly while it is above 0, the
  // write lock exactly while WriteLockCount is.
  int ReadLockCount = 0;
  int WriteLockCount = 0;
  bool HoldsClaim() const override { return ReadLockCount > 0 || WriteLockCount > 0; }

 private:
  void Log(int level, const std::string& text);
  // One VWIN32 call with the register block; false when DeviceIoControl
  // failed (*error from the last error), else *regs holds what came back.
  bool CallDevice(std::uint32_t service, plat::w9x::Registers* regs, std::uint32_t* error);
  // The common steps of ReadBlocks and WriteBlocks.
  bool TransferBlocks(bool write, std::int64_t first, std::int64_t count, void* buffer);
  // Moves the run in transfers of at most kMaxTransferSectors; false with the
  // failing call's outcome in *callFailed and *code.
  bool TransferRun(bool write, std::uint32_t first, std::int64_t count, std::uint8_t* buffer,
                   bool* callFailed, std::uint32_t* code);

  char Letter_;
  plat::w9x::DeviceHandle Device_ = 0;
};
