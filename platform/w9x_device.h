#pragma once
// The Windows 9x device services that the 9x drive libraries call: the VWIN32
// device (interrupt-21h block-device functions packed into a register block),
// the INT2F.VXD device (CD-ROM sector reads) and the drive queries of the
// 9x system (GetLogicalDrives, GetDriveTypeA, GetDiskFreeSpaceA,
// GetVolumeInformationA).
//
// Linux has none of them. Every call goes to the Windows 9x system that a test
// has installed (w9x_emulator.h). Without one the devices cannot be opened
// (error 2), the drive queries find no drive, and the running system is the NT
// family (platform_id.h).
//
// Addresses: the register block and the packets carry 32-bit addresses of the
// caller's memory. Here an address lies in a registered buffer
// (RegisteredBuffer): the service resolves it with ResolveBuffer, which checks
// that every byte it will touch lies inside one registered span. No 32-bit
// number is ever taken as a pointer.
//
// One thread: the program calls these from its main thread only.

#include <cstddef>
#include <cstdint>

namespace plat::w9x {

// Device file names as the libraries open them.
inline constexpr const char* kVwin32DeviceName = "\\\\.\\VWIN32";
inline constexpr const char* kInt2fDeviceName = "\\\\.\\INT2F.VXD";

// CreateFileA arguments used by the libraries.
constexpr std::uint32_t kGenericRead = 0x80000000u;
constexpr std::uint32_t kFileShareReadWrite = 3;
constexpr std::uint32_t kOpenExisting = 3;
constexpr std::uint32_t kFileFlagDeleteOnClose = 0x04000000u;

// VWIN32 service codes: interrupt 21h function 440Dh (generic block-device
// control), and function 7305h (absolute disk read and write).
constexpr std::uint32_t kVwin32DosIoctl = 1;
constexpr std::uint32_t kVwin32DriveInfo = 6;
// INT2F.VXD control code of a CD-ROM sector read.
constexpr std::uint32_t kInt2fReadSectors = 2;

// Interrupt-21h functions and the minor codes of 440Dh (category 08h in CH).
constexpr std::uint32_t kFnGenericIoctl = 0x440D;
constexpr std::uint32_t kFnAbsoluteDiskIo = 0x7305;
constexpr std::uint32_t kGetDeviceParams = 0x0860;
constexpr std::uint32_t kLockLogicalVolume = 0x084A;
constexpr std::uint32_t kUnlockLogicalVolume = 0x086A;
// ESI of function 7305h.
constexpr std::uint32_t kDiskIoRead = 0;
constexpr std::uint32_t kDiskIoWrite = 1;

// Drive types of GetDriveTypeA.
constexpr std::uint32_t kDriveUnknown = 0;
constexpr std::uint32_t kDriveNoRootDir = 1;
constexpr std::uint32_t kDriveRemovable = 2;
constexpr std::uint32_t kDriveFixed = 3;
constexpr std::uint32_t kDriveRemote = 4;
constexpr std::uint32_t kDriveCdRom = 5;
constexpr std::uint32_t kDriveRamDisk = 6;

// Windows error codes these services report beyond last_error.h.
constexpr std::uint32_t kErrorInvalidDrive = 15;
constexpr std::uint32_t kErrorSectorNotFound = 27;
constexpr std::uint32_t kErrorNotLocked = 158;
constexpr std::uint32_t kErrorNoAccess = 998;  // an address outside the caller's buffers
constexpr std::uint32_t kErrorUnrecognizedVolume = 1005;

// The register block of the VWIN32 services: seven 32-bit little-endian words
// EBX, EDX, ECX, EAX, EDI, ESI, flags (bit 0 the carry flag).
constexpr std::size_t kRegisterBlockSize = 28;
constexpr std::uint32_t kCarryFlag = 1;
struct Registers {
  std::uint32_t ebx = 0;
  std::uint32_t edx = 0;
  std::uint32_t ecx = 0;
  std::uint32_t eax = 0;
  std::uint32_t edi = 0;
  std::uint32_t esi = 0;
  std::uint32_t flags = 0;
  bool Carry() const { return (flags & kCarryFlag) != 0; }
};
void StoreRegisters(const Registers& regs, std::uint8_t (&block)[kRegisterBlockSize]);
Registers LoadRegisters(const std::uint8_t* block);

// The device-parameter block of function 440Dh/0860h: byte 0 the special
// functions (1: the medium now in the drive), then the medium's BIOS
// parameter block: bytes per sector at 7, 16-bit total sectors at 15 (0 when
// the 32-bit field at 28 holds the count).
constexpr std::size_t kDeviceParamsSize = 38;
constexpr std::size_t kParamSpecialFunctions = 0;
constexpr std::size_t kParamBytesPerSector = 7;
constexpr std::size_t kParamTotalSectors16 = 15;
constexpr std::size_t kParamTotalSectors32 = 28;

// The disk-I/O packet of function 7305h: first sector (32 bits), sector count
// (16 bits), buffer address (32 bits).
constexpr std::size_t kDiskIoPacketSize = 10;
constexpr std::size_t kDiskIoFirstSector = 0;
constexpr std::size_t kDiskIoSectorCount = 4;
constexpr std::size_t kDiskIoBuffer = 6;

// The sector packet of the INT2F.VXD read: drive number (8 bits, A = 0),
// sector (32 bits), sector count (8 bits), buffer address (32 bits).
constexpr std::size_t kCdPacketSize = 10;
constexpr std::size_t kCdPacketDrive = 0;
constexpr std::size_t kCdPacketSector = 1;
constexpr std::size_t kCdPacketCount = 5;
constexpr std::size_t kCdPacketBuffer = 6;

// Little-endian fields of the blocks above.
void PutU16LE(std::uint8_t* p, std::uint16_t value);
void PutU32LE(std::uint8_t* p, std::uint32_t value);
std::uint16_t GetU16LE(const std::uint8_t* p);
std::uint32_t GetU32LE(const std::uint8_t* p);

// A handle of an opened device; 0 is no handle.
using DeviceHandle = std::uint32_t;

// CreateFileA of a device name; 0 with the last error set when it cannot be
// opened.
DeviceHandle CreateFileA(const char* name, std::uint32_t access, std::uint32_t share,
                         std::uint32_t disposition, std::uint32_t flags);
bool CloseHandle(DeviceHandle handle);
// DeviceIoControl: false with the last error set when the call failed; the
// caller's buffers are the sizes given. *returned gets the bytes written to out.
bool DeviceIoControl(DeviceHandle handle, std::uint32_t code, const void* in, std::uint32_t inSize,
                     void* out, std::uint32_t outSize, std::uint32_t* returned);
// Bit i set: drive 'A' + i is present.
std::uint32_t GetLogicalDrives();
// One of the kDrive* types of a root path such as "C:\"; kDriveNoRootDir for
// a letter that names no drive.
std::uint32_t GetDriveTypeA(const char* rootPath);
// Geometry of the file system on the medium; false with the last error set
// when there is no medium or no file system the system knows.
bool GetDiskFreeSpaceA(const char* rootPath, std::uint32_t* sectorsPerCluster,
                       std::uint32_t* bytesPerSector, std::uint32_t* freeClusters,
                       std::uint32_t* totalClusters);
// The volume name into name (nameSize bytes with the terminator); false with
// the last error set when it cannot be read.
bool GetVolumeInformationA(const char* rootPath, char* name, std::uint32_t nameSize);

// A span of the caller's memory given a 32-bit address for the services,
// valid while the object lives. Addresses of live buffers never overlap, and
// an address is not handed out again soon after its buffer went.
class RegisteredBuffer {
 public:
  RegisteredBuffer(void* data, std::size_t size);
  ~RegisteredBuffer();
  RegisteredBuffer(const RegisteredBuffer&) = delete;
  RegisteredBuffer& operator=(const RegisteredBuffer&) = delete;

  // The address of the first byte; 0 when the buffer could not be placed
  // (larger than the address space left).
  std::uint32_t Address() const { return address_; }

 private:
  std::uint32_t address_ = 0;
};

// For a service: true with *memory at [address, address + size) when that
// range lies inside one registered buffer; false otherwise (the service then
// fails with kErrorNoAccess).
bool ResolveBuffer(std::uint32_t address, std::size_t size, void** memory);

// The Windows 9x system behind the calls above. Errors are Windows codes in
// *error when a call answers 0 or false.
class System {
 public:
  virtual ~System() {}
  virtual DeviceHandle Open(const char* name, std::uint32_t access, std::uint32_t share,
                            std::uint32_t disposition, std::uint32_t flags,
                            std::uint32_t* error) = 0;
  virtual bool Close(DeviceHandle handle) = 0;
  virtual bool Control(DeviceHandle handle, std::uint32_t code, const void* in,
                       std::uint32_t inSize, void* out, std::uint32_t outSize,
                       std::uint32_t* returned, std::uint32_t* error) = 0;
  virtual std::uint32_t LogicalDrives() = 0;
  virtual std::uint32_t DriveType(char letter) = 0;
  virtual bool DiskFreeSpace(char letter, std::uint32_t* sectorsPerCluster,
                             std::uint32_t* bytesPerSector, std::uint32_t* freeClusters,
                             std::uint32_t* totalClusters, std::uint32_t* error) = 0;
  virtual bool VolumeName(char letter, char* name, std::uint32_t nameSize,
                          std::uint32_t* error) = 0;
};

// Installs the system that answers every call (one at a time; null removes
// it). The running system is Windows 9x exactly while one is installed.
void InstallSystem(System* system);
bool SystemInstalled();

}  // namespace plat::w9x
