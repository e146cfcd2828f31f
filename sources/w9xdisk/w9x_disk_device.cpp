// The VWIN32 channel of a Windows 9x disk source: device parameters and the
// logical-volume locks (interrupt 21h function 440Dh, category 08h).
//
// Every call zeroes the register block, sets the carry flag beforehand and
// reads the outcome in this order: DeviceIoControl failed (the Windows error
// code), the function failed (carry set, its code in EAX), success.
#include <cstring>

#include "platform/last_error.h"
#include "w9x_disk_source.h"

namespace w9x = plat::w9x;

namespace {

// The drive number of the services: 1 for A.
std::uint32_t DriveNumber(char letter) { return static_cast<std::uint32_t>(letter) - 64; }

bool Call(w9x::DeviceHandle handle, std::uint32_t service, w9x::Registers* regs,
          std::uint32_t* error) {
  regs->flags = w9x::kCarryFlag;
  std::uint8_t block[w9x::kRegisterBlockSize];
  w9x::StoreRegisters(*regs, block);
  std::uint32_t returned = 0;
  if (!w9x::DeviceIoControl(handle, service, block, sizeof block, block, sizeof block,
                            &returned)) {
    *error = plat::GetLastError();
    return false;
  }
  *regs = w9x::LoadRegisters(block);
  return true;
}

}  // namespace

bool C9XDiskDataSource::CallDevice(std::uint32_t service, w9x::Registers* regs,
                                   std::uint32_t* error) {
  return Call(Device_, service, regs, error);
}

bool C9XDiskDataSource::GetDeviceParams(w9x::DeviceHandle handle, char letter,
                                        std::uint8_t (&block)[w9x::kDeviceParamsSize],
                                        bool currentMedium) {
  std::memset(block, 0, sizeof block);
  if (currentMedium) block[w9x::kParamSpecialFunctions] = 1;
  w9x::RegisteredBuffer params(block, sizeof block);
  w9x::Registers regs;
  regs.eax = w9x::kFnGenericIoctl;
  regs.ebx = DriveNumber(letter);
  regs.ecx = w9x::kGetDeviceParams;
  regs.edx = params.Address();
  std::uint32_t error = 0;
  return Call(handle, w9x::kVwin32DosIoctl, &regs, &error) && !regs.Carry();
}

bool C9XDiskDataSource::LockVolume(int level) {
  std::string lockName = "level " + std::to_string(level) + " lock";
  if (Device_ == 0) {
    Log(1, "Can't obtain " + lockName + " of " + Name + " - Handle is 0");
    return false;
  }
  w9x::Registers regs;
  regs.eax = w9x::kFnGenericIoctl;
  regs.ecx = w9x::kLockLogicalVolume;
  regs.ebx = static_cast<std::uint32_t>(level % 4) * 256 + DriveNumber(Letter_);
  regs.edx = level == 1 ? 2 : level == 4 ? 4 : 0;
  Log(1, "Trying for a " + lockName + " on " + Name + " with current RLC " +
             std::to_string(ReadLockCount) + " and WLC " + std::to_string(WriteLockCount));
  std::string failed = "Level " + std::to_string(level) + " lock on " + Name + " failed: ";
  std::uint32_t error = 0;
  if (!CallDevice(w9x::kVwin32DosIoctl, &regs, &error)) {
    Log(1, failed + "LE=" + std::to_string(error));
    return false;
  }
  if (regs.Carry()) {
    Log(1, failed + "AX=" + std::to_string(regs.eax));
    return false;
  }
  Log(1, "Level " + std::to_string(level) + " lock on " + Name + " succeeded");
  return true;
}

void C9XDiskDataSource::UnlockVolume() {
  if (Device_ == 0) return;
  w9x::Registers regs;
  regs.eax = w9x::kFnGenericIoctl;
  regs.ebx = DriveNumber(Letter_);
  regs.ecx = w9x::kUnlockLogicalVolume;
  std::uint32_t error = 0;
  if (!CallDevice(w9x::kVwin32DosIoctl, &regs, &error)) {
    Log(1, "Unlock of " + Name + " failed: LE=" + std::to_string(error));
  } else if (regs.Carry()) {
    // The function refused: the volume may still be locked, which the log
    // must not hide.
    Log(1, "Unlock of " + Name + " failed: AX=" + std::to_string(regs.eax));
  } else {
    Log(1, "Unlock of " + Name + " succeeded");
  }
}
