/*
 * Answers the Windows 9x device calls for tests from a map of drive descriptions, a map of open
 * handles and a stack of volume locks for each drive. Open hands out handles only for the two
 * device names. Control decodes the register block or the CD-ROM packet, records a DeviceCall,
 * asks inject, then runs GenericIoctl, AbsoluteDiskIo or Int2fRead. Sector transfers all end in
 * Transfer and MoveBytes on the drive's image file. Function errors come back as the carry flag
 * with the code in EAX, while failures of the call itself return false with an error code.
 * ScratchImage and PatternBytes build image files; Install must run before the device layer
 * reaches this object, and the destructor undoes it.
 */
#include "platform/w9x_emulator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <strings.h>

#include "platform/last_error.h"

namespace plat::w9x {
namespace {

// Level 0 with permission 4 gives "L0P4"; HeldLocks and lockEvents both use this form, so tests
// can compare them.
std::string LockText(std::uint32_t level, std::uint32_t permission) {
  return "L" + std::to_string(level) + "P" + std::to_string(permission);
}

// A drive number of the VWIN32 services: 1 for A.
char LetterOfDriveNumber(std::uint32_t number) {
  // Drive number 3 gives 'C'. 0 or anything above 26 gives the character 0, a key SetDrive never
  // stores, so Find then returns null.
  return number >= 1 && number <= 26 ? static_cast<char>('A' + number - 1) : 0;
}

// Moves count bytes between the image file and buffer at offset, looping over
// short transfers; a read past the file's end leaves zeros.
std::uint32_t MoveBytes(const std::string& path, bool write, std::uint64_t offset,
                        std::uint8_t* buffer, std::size_t count) {
  // A drive without an image path reads as zeros and refuses writes with ERROR_WRITE_FAULT.
  if (path.empty()) {
    if (write) return ERROR_WRITE_FAULT;
    std::memset(buffer, 0, count);
    return 0;
  }
  int fd = ::open(path.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  // An image that cannot be opened reports not ready, like a missing medium.
  if (fd < 0) return ERROR_NOT_READY;
  std::uint32_t result = 0;
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = write ? ::pwrite(fd, buffer + done, count - done, offset + done)
                      : ::pread(fd, buffer + done, count - done, offset + done);
    if (n < 0 && errno == EINTR) continue;
    // A write that moves no bytes cannot progress, so it is a fault; a read that moves none has
    // hit the end of the file, handled next.
    if (n < 0 || (n == 0 && write)) {
      result = write ? ERROR_WRITE_FAULT : ERROR_READ_FAULT;
      break;
    }
    if (n == 0) {
      // A 1024-byte read at offset 512 of a 1000-byte image gets 488 bytes of data and 536 zeros,
      // and it still succeeds.
      std::memset(buffer + done, 0, count - done);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return result;
}

}  // namespace

ScratchImage::ScratchImage(const std::vector<std::uint8_t>& bytes) {
  // mkdtemp replaces the trailing X characters in place, so the template must be a writable array.
  char folder[] = "/tmp/zv-w9x-XXXXXX";
  if (::mkdtemp(folder) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  folder_ = folder;
  path_ = folder_ + "/medium.img";
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // open creates and truncates the file, then MoveBytes opens it again by path to fill it; empty
  // bytes leave an empty file.
  bool written = fd >= 0 && MoveBytes(path_, true, 0, const_cast<std::uint8_t*>(bytes.data()),
                                      bytes.size()) == 0;
  if (fd >= 0) ::close(fd);
  if (!written) throw std::runtime_error("cannot write " + path_);
}

// Removes the file, then its now empty folder; errors are ignored.
ScratchImage::~ScratchImage() {
  ::unlink(path_.c_str());
  ::rmdir(folder_.c_str());
}

std::vector<std::uint8_t> ScratchImage::Bytes() const {
  struct stat st;
  // Reads the whole file as it is now, so sectors the emulator wrote show here; a missing file
  // gives an empty vector.
  if (::stat(path_.c_str(), &st) != 0) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  MoveBytes(path_, false, 0, bytes.data(), bytes.size());
  return bytes;
}

std::vector<std::uint8_t> PatternBytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  // The cast takes the value mod 256: byte 251 is (1757 + 1) mod 256 = 222.
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

Emulator::~Emulator() { Uninstall(); }

void Emulator::Install() {
  InstallSystem(this);
  installed_ = true;
}

void Emulator::Uninstall() {
  // InstallSystem(nullptr) runs only after this object's own Install, so an emulator that never
  // installed clears nothing.
  if (installed_) InstallSystem(nullptr);
  installed_ = false;
}

void Emulator::SetDrive(char letter, const EmulatedDrive& drive) {
  if (letter < 'A' || letter > 'Z') throw std::invalid_argument("drive letter A to Z");
  // The new DriveState starts with an empty lock stack.
  drives_[letter] = DriveState{drive, {}};
}

void Emulator::RemoveDrive(char letter) { drives_.erase(letter); }

EmulatedDrive& Emulator::Drive(char letter) {
  DriveState* state = Find(letter);
  if (!state) throw std::invalid_argument("no such emulated drive");
  return state->drive;
}

std::vector<std::string> Emulator::HeldLocks(char letter) const {
  std::vector<std::string> out;
  auto it = drives_.find(letter);
  if (it == drives_.end()) return out;
  // Oldest first, in the order GenericIoctl pushed them.
  for (const Lock& lock : it->second.locks) out.push_back(LockText(lock.level, lock.permission));
  return out;
}

Emulator::DriveState* Emulator::Find(char letter) {
  auto it = drives_.find(letter);
  return it == drives_.end() ? nullptr : &it->second;
}

std::uint32_t Emulator::SectorCount(const EmulatedDrive& drive) const {
  // An explicit sectorCount is used as it is, and bytesPerSector 0 also returns it, which avoids a
  // division by zero. A 1,474,560-byte image with 512 bytes per sector gives 2880 sectors; a
  // missing image gives 0, so any transfer of a sector is out of range.
  if (drive.sectorCount != 0 || drive.bytesPerSector == 0) return drive.sectorCount;
  struct stat st;
  if (drive.imagePath.empty() || ::stat(drive.imagePath.c_str(), &st) != 0) return 0;
  std::uint64_t sectors = static_cast<std::uint64_t>(st.st_size) / drive.bytesPerSector;
  // Counts beyond 32 bits are clamped to 0xFFFFFFFF.
  return sectors > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(sectors);
}

DeviceHandle Emulator::Open(const char* name, std::uint32_t access, std::uint32_t share,
                            std::uint32_t disposition, std::uint32_t flags,
                            std::uint32_t* error) {
  // Every attempt is recorded, failed ones too; a null name is stored as "".
  opens.push_back({name ? name : "", access, share, disposition, flags});
  std::string device;
  // Names match without regard to case; a set fail flag makes its name fail like an unknown one.
  if (name && ::strcasecmp(name, kVwin32DeviceName) == 0 && !failVwin32Open) device = "VWIN32";
  if (name && ::strcasecmp(name, kInt2fDeviceName) == 0 && !failInt2fOpen) device = "INT2F";
  if (device.empty()) {
    *error = ERROR_FILE_NOT_FOUND;
    return 0;
  }
  // Each open takes the next number, counting up from 0x100.
  DeviceHandle handle = nextHandle_++;
  handles_[handle] = device;
  return handle;
}

// An unknown or already closed handle returns false.
bool Emulator::Close(DeviceHandle handle) { return handles_.erase(handle) == 1; }

bool Emulator::Control(DeviceHandle handle, std::uint32_t code, const void* in,
                       std::uint32_t inSize, void* out, std::uint32_t outSize,
                       std::uint32_t* returned, std::uint32_t* error) {
  // A bad handle fails before any DeviceCall is recorded and before inject is asked.
  auto h = handles_.find(handle);
  if (h == handles_.end()) {
    *error = ERROR_INVALID_HANDLE;
    return false;
  }
  DeviceCall call;
  call.device = h->second;
  call.code = code;
  // Records the call as failed; Control then returns false and the code becomes DeviceIoControl's
  // last error.
  auto fail = [&](std::uint32_t code) {
    *error = code;
    call.succeeded = false;
    calls.push_back(call);
    return false;
  };

  if (call.device == "INT2F") {
    // Only the sector read is served. The first 10 bytes of in are copied into the record before
    // inject sees it.
    if (code != kInt2fReadSectors) return fail(ERROR_NOT_SUPPORTED);
    if (in == nullptr || inSize < kCdPacketSize) return fail(ERROR_INVALID_PARAMETER);
    const auto* packet = static_cast<const std::uint8_t*>(in);
    call.packet.assign(packet, packet + kCdPacketSize);
    // Here both kinds of injected failure fail the whole call, because the INT2F path has no
    // register block to carry a flag.
    Failure injected = inject ? inject(call) : Failure{};
    if (injected.kind != Failure::kNone) return fail(injected.code);
    if (!Int2fRead(packet, call, error)) return fail(*error);
    call.succeeded = true;
    calls.push_back(call);
    return true;
  }

  // Both in and out must hold a full 28-byte register block.
  if (code != kVwin32DosIoctl && code != kVwin32DriveInfo) return fail(ERROR_NOT_SUPPORTED);
  if (in == nullptr || inSize < kRegisterBlockSize || out == nullptr ||
      outSize < kRegisterBlockSize) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  Registers regs = LoadRegisters(static_cast<const std::uint8_t*>(in));
  call.in = regs;
  void* memory = nullptr;
  // The packet and byte 0 of the parameter block are captured for the record only when their
  // addresses resolve; the services below check those addresses again.
  if (code == kVwin32DriveInfo && ResolveBuffer(regs.ebx, kDiskIoPacketSize, &memory)) {
    const auto* packet = static_cast<const std::uint8_t*>(memory);
    call.packet.assign(packet, packet + kDiskIoPacketSize);
  }
  if (code == kVwin32DosIoctl && (regs.ecx & 0xFFFF) == kGetDeviceParams &&
      ResolveBuffer(regs.edx, kDeviceParamsSize, &memory)) {
    call.specialFunctions = static_cast<const std::uint8_t*>(memory)[kParamSpecialFunctions];
  }

  // kCallFails returns false. kCarry skips the service, so drive state is left untouched, and
  // reports its code as a function error.
  Failure injected = inject ? inject(call) : Failure{};
  if (injected.kind == Failure::kCallFails) return fail(injected.code);
  std::uint32_t functionError =
      injected.kind == Failure::kCarry ? injected.code : Vwin32(code, regs, call);
  // Registers go back as they came in, except the carry bit and, on error, EAX.
  if (functionError != 0) {
    regs.flags |= kCarryFlag;
    regs.eax = functionError;
  } else {
    regs.flags &= ~kCarryFlag;
  }
  // Exactly 28 bytes are written to out, and *returned is set only on this path.
  std::uint8_t block[kRegisterBlockSize];
  StoreRegisters(regs, block);
  std::memcpy(out, block, kRegisterBlockSize);
  *returned = kRegisterBlockSize;
  call.out = regs;
  call.succeeded = true;
  calls.push_back(call);
  return true;
}

std::uint32_t Emulator::Vwin32(std::uint32_t code, Registers& regs, DeviceCall& call) {
  return code == kVwin32DosIoctl ? GenericIoctl(regs, call) : AbsoluteDiskIo(regs, call);
}

std::uint32_t Emulator::GenericIoctl(Registers& regs, DeviceCall&) {
  // AX must be 440Dh and CH must be 08h; ECX 0x0860 has CH 08h and CL 60h.
  if ((regs.eax & 0xFFFF) != kFnGenericIoctl || ((regs.ecx >> 8) & 0xFF) != 0x08) {
    return ERROR_INVALID_FUNCTION;
  }
  // BL holds the drive number, 1 for A.
  char letter = LetterOfDriveNumber(regs.ebx & 0xFF);
  DriveState* state = Find(letter);
  if (!state || !state->drive.present) return kErrorInvalidDrive;
  EmulatedDrive& drive = state->drive;
  std::string name(1, letter);

  switch (regs.ecx & 0xFFFF) {
    case kGetDeviceParams: {
      void* memory = nullptr;
      if (!ResolveBuffer(regs.edx, kDeviceParamsSize, &memory)) return kErrorNoAccess;
      auto* block = static_cast<std::uint8_t*>(memory);
      // With bit 0 set and no medium the call fails as not ready; with bit 0 clear the block is
      // still filled, with zero sectors.
      bool currentMedium = (block[kParamSpecialFunctions] & 1) != 0;
      if (currentMedium && !drive.mediumPresent) return ERROR_NOT_READY;
      // Byte 0 keeps the caller's value, and the rest is cleared before filling.
      std::memset(block + 1, 0, kDeviceParamsSize - 1);
      std::uint32_t sectors = drive.mediumPresent ? SectorCount(drive) : 0;
      PutU16LE(block + kParamBytesPerSector, drive.bytesPerSector);
      // 2880 sectors fit in 16 bits, so both fields hold 2880; 100,000 sectors leave the 16-bit
      // field at 0 and only the 32-bit field holds the count.
      PutU16LE(block + kParamTotalSectors16,
               sectors <= 0xFFFF ? static_cast<std::uint16_t>(sectors) : 0);
      PutU32LE(block + kParamTotalSectors32, sectors);
      // editParams runs last and may overwrite any byte, filled values included.
      if (editParams) editParams(block);
      return 0;
    }
    case kLockLogicalVolume: {
      // BH gives the level and DX the permission word. Levels above 3 are refused as invalid
      // functions; a hold by another program refuses every level with access denied.
      std::uint32_t level = (regs.ebx >> 8) & 0xFF;
      std::uint32_t permission = regs.edx & 0xFFFF;
      std::string event = "lock " + name + " " + LockText(level, permission);
      if (level > 3 || drive.lockedByOther) {
        lockEvents.push_back(event + " refused");
        return level > 3 ? ERROR_INVALID_FUNCTION : ERROR_ACCESS_DENIED;
      }
      // Locks stack with no check of level order or duplicates.
      state->locks.push_back({level, permission});
      lockEvents.push_back(event);
      return 0;
    }
    case kUnlockLogicalVolume:
      if (state->locks.empty()) {
        lockEvents.push_back("unlock " + name + " refused");
        return kErrorNotLocked;
      }
      // Pops the most recent lock whatever level BH names.
      state->locks.pop_back();
      lockEvents.push_back("unlock " + name);
      return 0;
    default:
      return ERROR_INVALID_FUNCTION;
  }
}

std::uint32_t Emulator::AbsoluteDiskIo(Registers& regs, DeviceCall&) {
  if ((regs.eax & 0xFFFF) != kFnAbsoluteDiskIo) return ERROR_INVALID_FUNCTION;
  if (regs.ecx != 0xFFFFFFFFu) return ERROR_INVALID_PARAMETER;
  // This function takes the drive number from DL, not BL.
  DriveState* state = Find(LetterOfDriveNumber(regs.edx & 0xFF));
  if (!state || !state->drive.present) return kErrorInvalidDrive;
  void* memory = nullptr;
  if (!ResolveBuffer(regs.ebx, kDiskIoPacketSize, &memory)) return kErrorNoAccess;
  const auto* packet = static_cast<const std::uint8_t*>(memory);
  std::uint32_t first = GetU32LE(packet + kDiskIoFirstSector);
  std::uint16_t count = GetU16LE(packet + kDiskIoSectorCount);
  std::uint32_t address = GetU32LE(packet + kDiskIoBuffer);
  // Only bit 0 of ESI chooses between read and write.
  bool write = (regs.esi & 1) == kDiskIoWrite;

  EmulatedDrive& drive = state->drive;
  if (!drive.mediumPresent) return ERROR_NOT_READY;
  // The data buffer must cover count × bytesPerSector bytes, so 8 sectors of 512 need a 4096-byte
  // registered span. This check comes before write protection and locks.
  if (!ResolveBuffer(address, static_cast<std::size_t>(count) * drive.bytesPerSector, &memory)) {
    return kErrorNoAccess;
  }
  // Write protection (19) is checked first; then some held lock, at any level, must carry
  // permission 4, or the write gets access denied.
  if (write) {
    if (drive.writeProtected) return ERROR_WRITE_PROTECT;
    bool lockedForWriting = false;
    for (const Lock& lock : state->locks) lockedForWriting |= lock.permission == 4;
    if (!lockedForWriting) return ERROR_ACCESS_DENIED;
  }
  return Transfer(*state, write, first, count, static_cast<std::uint8_t*>(memory));
}

std::uint32_t Emulator::Transfer(DriveState& state, bool write, std::uint32_t first,
                                 std::uint32_t count, std::uint8_t* buffer) {
  const EmulatedDrive& drive = state.drive;
  // The sum is taken in 64 bits so it cannot wrap; first 2879 with count 2 on a 2880-sector drive
  // fails with 27.
  if (static_cast<std::uint64_t>(first) + count > SectorCount(drive)) return kErrorSectorNotFound;
  // Any bad sector in [first, first + count) fails the whole transfer before a byte moves; the map
  // is in ascending order, so the lowest bad sector's code is returned.
  for (const auto& [sector, code] : drive.badSectors) {
    if (sector >= first && sector - first < count) return code;
  }
  return MoveBytes(drive.imagePath, write, static_cast<std::uint64_t>(first) * drive.bytesPerSector,
                   buffer, static_cast<std::size_t>(count) * drive.bytesPerSector);
}

bool Emulator::Int2fRead(const std::uint8_t* packet, DeviceCall&, std::uint32_t* error) {
  // This drive byte counts from 0 for A, unlike VWIN32's numbers that count from 1; 26 and above
  // find no drive.
  char letter = static_cast<char>('A' + packet[kCdPacketDrive]);
  DriveState* state = packet[kCdPacketDrive] < 26 ? Find(letter) : nullptr;
  *error = kErrorInvalidDrive;
  // *error is set before each check, so an early false reports the matching code; only a present
  // CD-ROM drive qualifies.
  if (!state || !state->drive.present || state->drive.type != kDriveCdRom) return false;
  EmulatedDrive& drive = state->drive;
  *error = ERROR_NOT_READY;
  if (!drive.mediumPresent) return false;
  std::uint32_t sector = GetU32LE(packet + kCdPacketSector);
  // The count is one byte, so one read covers at most 255 sectors.
  std::uint32_t count = packet[kCdPacketCount];
  void* memory = nullptr;
  *error = kErrorNoAccess;
  if (!ResolveBuffer(GetU32LE(packet + kCdPacketBuffer),
                     static_cast<std::size_t>(count) * drive.bytesPerSector, &memory)) {
    return false;
  }
  *error = Transfer(*state, false, sector, count, static_cast<std::uint8_t*>(memory));
  return *error == 0;
}

std::uint32_t Emulator::LogicalDrives() {
  std::uint32_t mask = 0;
  for (const auto& [letter, state] : drives_) {
    // Bit 0 is A, so drives A and C give 0x5; drives marked absent set no bit.
    if (state.drive.present) mask |= 1u << (letter - 'A');
  }
  return mask;
}

std::uint32_t Emulator::DriveType(char letter) {
  DriveState* state = Find(letter);
  // A drive described but not present still reports its type.
  return state ? state->drive.type : kDriveNoRootDir;
}

bool Emulator::DiskFreeSpace(char letter, std::uint32_t* sectorsPerCluster,
                             std::uint32_t* bytesPerSector, std::uint32_t* freeClusters,
                             std::uint32_t* totalClusters, std::uint32_t* error) {
  DriveState* state = Find(letter);
  if (!state || !state->drive.present) {
    *error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  const EmulatedDrive& drive = state->drive;
  if (!drive.mediumPresent || !drive.formatted) {
    *error = drive.mediumPresent ? kErrorUnrecognizedVolume : ERROR_NOT_READY;
    return false;
  }
  // sectorsPerCluster 0 counts as 1. Free clusters are always half the total: 2880 sectors at 4
  // per cluster give 720 total and 360 free.
  std::uint32_t perCluster = drive.sectorsPerCluster == 0 ? 1 : drive.sectorsPerCluster;
  *sectorsPerCluster = perCluster;
  *bytesPerSector = drive.bytesPerSector;
  *totalClusters = SectorCount(drive) / perCluster;
  *freeClusters = *totalClusters / 2;
  return true;
}

bool Emulator::VolumeName(char letter, char* name, std::uint32_t nameSize, std::uint32_t* error) {
  DriveState* state = Find(letter);
  *error = ERROR_PATH_NOT_FOUND;
  if (!state || !state->drive.present) return false;
  const EmulatedDrive& drive = state->drive;
  *error = !drive.mediumPresent ? ERROR_NOT_READY
           : !drive.formatted   ? kErrorUnrecognizedVolume
                                : ERROR_READ_FAULT;
  // Errors in order of priority: no medium, then unformatted, then an unreadable label as a read
  // fault.
  if (!drive.mediumPresent || !drive.formatted || !drive.labelReadable) return false;
  // The label is cut to nameSize - 1 bytes and then terminated: "BACKUPDISK" with nameSize 6 gives
  // "BACKU".
  std::size_t n = drive.label.size() < nameSize - 1 ? drive.label.size() : nameSize - 1;
  std::memcpy(name, drive.label.data(), n);
  name[n] = '\0';
  return true;
}

}  // namespace plat::w9x
