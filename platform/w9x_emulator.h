#pragma once
// An emulated Windows 9x machine for tests: the VWIN32 and INT2F.VXD devices
// and the drive queries of w9x_device.h, answered from drives that the test
// describes (image files, geometry, label, medium present or not, volume
// locks held by other programs, injected failures). While installed, the
// running system is Windows 9x.
//
// What the emulated devices check, as the real ones would refuse it:
// - register values: EAX the function, CH category 08h, ECX 0xFFFFFFFF for
//   absolute disk I/O, drive numbers of defined drives, block sizes of 28 and
//   10 bytes; every address through ResolveBuffer with the exact length the
//   service touches (kErrorNoAccess otherwise);
// - volume locks nest per drive: an unlock gives back the lock taken last; a
//   write of sectors needs a held lock with permission word 4, a drive locked
//   by another program refuses every lock (error 5);
// - sectors beyond the medium are not found (27), a missing medium is not
//   ready (21), a write-protected medium refuses writes (19).
// Function failures come back with the carry flag set and the code in EAX;
// failures of the device call itself (no such handle, bad sizes, injected)
// make DeviceIoControl answer false with the code as the last error.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/w9x_device.h"

namespace plat::w9x {

// A failure to inject into one device call.
struct Failure {
  enum Kind { kNone, kCallFails, kCarry };
  Kind kind = kNone;
  std::uint32_t code = 0;
  static Failure CallFails(std::uint32_t code) { return {kCallFails, code}; }
  static Failure Carry(std::uint32_t code) { return {kCarry, code}; }
};

struct EmulatedDrive {
  std::uint32_t type = kDriveFixed;  // GetDriveTypeA's answer
  bool present = true;               // its bit in GetLogicalDrives
  // The medium: sectors come from the image file; sectors past its end read
  // as zeros. sectorCount 0 means the image's size / bytesPerSector.
  bool mediumPresent = true;
  std::string imagePath{};
  std::uint16_t bytesPerSector = 512;
  std::uint32_t sectorCount = 0;
  bool writeProtected = false;
  // The file system: GetDiskFreeSpaceA succeeds only for a formatted medium.
  bool formatted = true;
  std::uint32_t sectorsPerCluster = 1;
  std::string label{};
  bool labelReadable = true;
  // Another program holds the volume: every lock is refused.
  bool lockedByOther = false;
  // Sectors whose transfer fails (carry with the code) on read or write.
  std::map<std::uint32_t, std::uint32_t> badSectors{};
};

// One device call as the emulator saw it.
struct DeviceCall {
  std::string device;         // "VWIN32" or "INT2F"
  std::uint32_t code = 0;     // service or control code
  Registers in;               // VWIN32: the registers handed in
  Registers out;              // VWIN32: the registers handed back
  std::vector<std::uint8_t> packet;  // the disk-I/O or sector packet, as handed in
  std::uint8_t specialFunctions = 0;  // byte 0 of a device-parameter block
  bool succeeded = false;     // DeviceIoControl's answer
};

// One CreateFileA of a device.
struct DeviceOpen {
  std::string name;
  std::uint32_t access = 0;
  std::uint32_t share = 0;
  std::uint32_t disposition = 0;
  std::uint32_t flags = 0;
};

// An image file in a fresh temporary folder, removed with the object: the
// medium of an emulated drive.
class ScratchImage {
 public:
  explicit ScratchImage(const std::vector<std::uint8_t>& bytes);
  ~ScratchImage();
  ScratchImage(const ScratchImage&) = delete;
  ScratchImage& operator=(const ScratchImage&) = delete;
  const std::string& Path() const { return path_; }
  std::vector<std::uint8_t> Bytes() const;

 private:
  std::string folder_;
  std::string path_;
};

// count bytes where byte i is (i * 7 + i / 251) mod 256: no two sectors of a
// small image are alike, so a misplaced transfer shows.
std::vector<std::uint8_t> PatternBytes(std::size_t count);

class Emulator : public System {
 public:
  Emulator() = default;
  // Uninstalls itself when installed.
  ~Emulator() override;
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // Makes this the system behind w9x_device.h until Uninstall.
  void Install();
  void Uninstall();

  // Describes drive letter ('A'..'Z'); replaces an earlier description and
  // drops its locks.
  void SetDrive(char letter, const EmulatedDrive& drive);
  void RemoveDrive(char letter);
  // The description, to change in place (a medium change, a new label).
  EmulatedDrive& Drive(char letter);

  // Volume locks of the drive held now, in the order taken: "L<BH>P<DX>".
  std::vector<std::string> HeldLocks(char letter) const;
  // Every lock and unlock in order: "lock C L0P4", "unlock C", with " refused"
  // behind one that the device refused.
  std::vector<std::string> lockEvents;
  std::vector<DeviceCall> calls;
  std::vector<DeviceOpen> opens;
  // Device names whose open fails with error 2.
  bool failVwin32Open = false;
  bool failInt2fOpen = false;
  // Asked before each device call is carried out (not for bad handles).
  std::function<Failure(const DeviceCall&)> inject;
  // Edits each device-parameter block after the device filled it: a device
  // that answers oddly.
  std::function<void(std::uint8_t* block)> editParams;
  int OpenHandleCount() const { return static_cast<int>(handles_.size()); }

  DeviceHandle Open(const char* name, std::uint32_t access, std::uint32_t share,
                    std::uint32_t disposition, std::uint32_t flags, std::uint32_t* error) override;
  bool Close(DeviceHandle handle) override;
  bool Control(DeviceHandle handle, std::uint32_t code, const void* in, std::uint32_t inSize,
               void* out, std::uint32_t outSize, std::uint32_t* returned,
               std::uint32_t* error) override;
  std::uint32_t LogicalDrives() override;
  std::uint32_t DriveType(char letter) override;
  bool DiskFreeSpace(char letter, std::uint32_t* sectorsPerCluster, std::uint32_t* bytesPerSector,
                     std::uint32_t* freeClusters, std::uint32_t* totalClusters,
                     std::uint32_t* error) override;
  bool VolumeName(char letter, char* name, std::uint32_t nameSize, std::uint32_t* error) override;

 private:
  struct Lock {
    std::uint32_t level;
    std::uint32_t permission;
  };
  struct DriveState {
    EmulatedDrive drive;
    std::vector<Lock> locks;
  };

  DriveState* Find(char letter);
  std::uint32_t SectorCount(const EmulatedDrive& drive) const;
  // The VWIN32 services on a decoded register block; a non-zero result is
  // the function's error (carry set, code in EAX).
  std::uint32_t Vwin32(std::uint32_t code, Registers& regs, DeviceCall& call);
  std::uint32_t GenericIoctl(Registers& regs, DeviceCall& call);
  std::uint32_t AbsoluteDiskIo(Registers& regs, DeviceCall& call);
  // Reads or writes sectors of a drive's image; a non-zero result is the error.
  std::uint32_t Transfer(DriveState& state, bool write, std::uint32_t first, std::uint32_t count,
                         std::uint8_t* buffer);
  bool Int2fRead(const std::uint8_t* packet, DeviceCall& call, std::uint32_t* error);

  std::map<char, DriveState> drives_;
  std::map<DeviceHandle, std::string> handles_;
  DeviceHandle nextHandle_ = 0x100;
  bool installed_ = false;
};

}  // namespace plat::w9x
