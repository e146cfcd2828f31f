// The Windows 9x device calls against the emulated machine, as a 9x library
// would make them, and without a machine installed.
#include "platform/w9x_emulator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/platform_id.h"
#include "platform/w9x_device.h"

namespace plat::w9x {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ResolveBuffer maps an address and size back to memory only when the whole span lies inside one
// registered buffer; a span may end exactly at the buffer's end, so ra.Address() + 40 with 60
// bytes ends at 100 and resolves, and ra.Address() + 100 with 0 bytes resolves too.
TEST(W9xBuffers, ResolveOnlyInsideALiveRegisteredSpan) {
  std::uint8_t a[100];
  std::uint8_t b[10];
  RegisteredBuffer ra(a, sizeof a);
  RegisteredBuffer rb(b, sizeof b);
  ASSERT_NE(ra.Address(), 0u);
  ASSERT_NE(rb.Address(), 0u);
  void* memory = nullptr;
  EXPECT_TRUE(ResolveBuffer(ra.Address(), 100, &memory));
  EXPECT_EQ(memory, a);
  EXPECT_TRUE(ResolveBuffer(ra.Address() + 40, 60, &memory));
  EXPECT_EQ(memory, a + 40);
  EXPECT_TRUE(ResolveBuffer(ra.Address() + 100, 0, &memory));

  // Each refused span leaves the registered memory: it ends one byte past ra (101 bytes, or 2
  // bytes from offset 99), starts past or before it, runs one byte past rb's 10, uses address 0 or
  // the top 32-bit address, or asks for the largest size_t from the middle of ra.
  struct Case {
    std::uint32_t address;
    std::size_t size;
  } refused[] = {
      {ra.Address(), 101},      {ra.Address() + 99, 2}, {ra.Address() + 101, 0},
      {ra.Address() - 1, 1},    {rb.Address(), 11},     {0, 1},
      {0xFFFFFFFFu, 1},         {ra.Address() + 50, static_cast<std::size_t>(-1)},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.address);
    EXPECT_FALSE(ResolveBuffer(c.address, c.size, &memory));
    // A refusal writes nullptr into the out pointer, although the previous successful call left it
    // at a + 40.
    EXPECT_EQ(memory, nullptr);
  }
}

// Once a registration is destroyed its address stops resolving, and registering the same memory
// again yields a different address; even a null, zero-length registration gets a nonzero address,
// which resolves only for a size of 0.
TEST(W9xBuffers, AReleasedAddressResolvesNoLongerAndIsNotReusedAtOnce) {
  std::uint8_t a[16];
  std::uint32_t old;
  {
    RegisteredBuffer r(a, sizeof a);
    old = r.Address();
  }
  void* memory = nullptr;
  EXPECT_FALSE(ResolveBuffer(old, 1, &memory));
  RegisteredBuffer next(a, sizeof a);
  EXPECT_NE(next.Address(), old);
  RegisteredBuffer empty(nullptr, 0);
  EXPECT_NE(empty.Address(), 0u);
  EXPECT_TRUE(ResolveBuffer(empty.Address(), 0, &memory));
  EXPECT_FALSE(ResolveBuffer(empty.Address(), 1, &memory));
}

// Without Install, opening the device fails with no handle, device calls report an invalid handle,
// and the drive queries see no drives at all.
TEST(W9xDevices, WithoutAnInstalledMachineNothingAnswers) {
  ASSERT_FALSE(SystemInstalled());
  // The last error is cleared first so the check after CreateFileA sees the value that call set.
  SetLastError(0);
  EXPECT_EQ(CreateFileA(kVwin32DeviceName, kGenericRead, kFileShareReadWrite, kOpenExisting,
                        kFileFlagDeleteOnClose),
            0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  std::uint8_t block[kRegisterBlockSize] = {};
  EXPECT_FALSE(DeviceIoControl(0x100, kVwin32DosIoctl, block, sizeof block, block, sizeof block,
                               nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetLogicalDrives(), 0u);
  EXPECT_EQ(GetDriveTypeA("C:\\"), kDriveNoRootDir);
  std::uint32_t a, b, c, d;
  EXPECT_FALSE(GetDiskFreeSpaceA("C:\\", &a, &b, &c, &d));
  char name[16];
  EXPECT_FALSE(GetVolumeInformationA("C:\\", name, sizeof name));
}

// A machine with a fixed disk C over an image, a removable drive A without a
// medium and a CD-ROM drive E, opened as the 9x libraries open the devices.
class W9xMachine : public testing::Test {
 protected:
  // The images are 64 sectors of 512 bytes and 40 sectors of 2048 bytes; C with 4 sectors per
  // cluster therefore has 64 / 4 = 16 clusters. The handles are opened only after Install, since
  // without it CreateFileA returns 0.
  W9xMachine() : disk(PatternBytes(64 * 512)), disc(PatternBytes(40 * 2048)) {
    EmulatedDrive c;
    c.imagePath = disk.Path();
    c.label = "SYSTEM";
    c.sectorsPerCluster = 4;
    emulator.SetDrive('C', c);
    EmulatedDrive a;
    a.type = kDriveRemovable;
    a.mediumPresent = false;
    emulator.SetDrive('A', a);
    EmulatedDrive e;
    e.type = kDriveCdRom;
    e.imagePath = disc.Path();
    e.bytesPerSector = 2048;
    e.label = "DISC";
    emulator.SetDrive('E', e);
    emulator.Install();
    vwin32 = CreateFileA(kVwin32DeviceName, kGenericRead, kFileShareReadWrite, kOpenExisting,
                         kFileFlagDeleteOnClose);
    int2f = CreateFileA(kInt2fDeviceName, 0, 0, 0, kFileFlagDeleteOnClose);
  }

  // One VWIN32 call; the registers handed back, *ok the call's answer.
  Registers Call(std::uint32_t code, Registers in, bool* ok) {
    // Carry is set on entry, so a result with carry clear means the function cleared it; the same
    // block carries the registers in and out.
    in.flags = kCarryFlag;
    std::uint8_t block[kRegisterBlockSize];
    StoreRegisters(in, block);
    std::uint32_t returned = 0;
    *ok = DeviceIoControl(vwin32, code, block, sizeof block, block, sizeof block, &returned);
    return LoadRegisters(block);
  }
  Registers Ioctl(std::uint32_t ebx, std::uint32_t ecx, std::uint32_t edx) {
    bool ok = false;
    // The parameter named ebx goes first and ecx third; the injection test reads that third field
    // back as in.ecx.
    Registers out = Call(kVwin32DosIoctl, {ebx, edx, ecx, kFnGenericIoctl, 0, 0, 0}, &ok);
    EXPECT_TRUE(ok);
    return out;
  }
  Registers Lock(std::uint32_t drive, std::uint32_t level, std::uint32_t permission) {
    // The level goes into the high byte of EBX and the drive into the low byte, so Lock(3, 4, 0)
    // passes 4 * 256 + 3 = 1027 and is logged as "L4P0"; the permission travels in EDX.
    return Ioctl(level * 256 + drive, kLockLogicalVolume, permission);
  }
  Registers Unlock(std::uint32_t drive) { return Ioctl(drive, kUnlockLogicalVolume, 0); }
  // Function 7305h on drive number (1 = A); *ok the device call's answer.
  Registers DiskIo(std::uint32_t drive, bool write, std::uint32_t first, std::uint16_t count,
                   Bytes* buffer, bool* ok) {
    // The data buffer and the packet are registered only for the duration of the call, so the
    // addresses inside the packet resolve while the emulator runs and are released afterwards.
    RegisteredBuffer data(buffer->data(), buffer->size());
    std::uint8_t packet[kDiskIoPacketSize] = {};
    PutU32LE(packet + kDiskIoFirstSector, first);
    PutU16LE(packet + kDiskIoSectorCount, count);
    PutU32LE(packet + kDiskIoBuffer, data.Address());
    RegisteredBuffer p(packet, sizeof packet);
    return Call(kVwin32DriveInfo,
                {p.Address(), drive, 0xFFFFFFFFu, kFnAbsoluteDiskIo, 0, write ? 1u : 0u, 0}, ok);
  }
  // The INT2F.VXD read of count sectors into buffer + offset.
  bool CdRead(std::uint8_t drive, std::uint32_t sector, std::uint8_t count, Bytes* buffer,
              std::size_t offset = 0) {
    RegisteredBuffer data(buffer->data(), buffer->size());
    std::uint8_t packet[kCdPacketSize] = {};
    packet[kCdPacketDrive] = drive;
    PutU32LE(packet + kCdPacketSector, sector);
    packet[kCdPacketCount] = count;
    // The offset shifts the target inside the registered buffer, so the sector must fit between
    // that offset and the buffer's end.
    PutU32LE(packet + kCdPacketBuffer, data.Address() + static_cast<std::uint32_t>(offset));
    std::uint32_t returned = 7;
    // The sector data goes to the buffer address in the packet, not to an output block, so the
    // output is null with size 0.
    return DeviceIoControl(int2f, kInt2fReadSectors, packet, sizeof packet, nullptr, 0, &returned);
  }

  ScratchImage disk;
  ScratchImage disc;
  Emulator emulator;
  // 0 is what a failed CreateFileA returns.
  DeviceHandle vwin32 = 0;
  DeviceHandle int2f = 0;
};

TEST_F(W9xMachine, DrivesAndTheirFileSystems) {
  EXPECT_TRUE(SystemInstalled());
  // Bits 0, 2 and 4 stand for A, C and E; A counts as a drive even though it has no medium.
  EXPECT_EQ(GetLogicalDrives(), (1u << 0) | (1u << 2) | (1u << 4));
  EXPECT_EQ(GetDriveTypeA("C:\\"), kDriveFixed);
  // Lowercase letters and a root without a backslash are accepted, but a path below the root is
  // not a root and reports no root directory.
  EXPECT_EQ(GetDriveTypeA("c:"), kDriveFixed);
  EXPECT_EQ(GetDriveTypeA("E:\\"), kDriveCdRom);
  EXPECT_EQ(GetDriveTypeA("D:\\"), kDriveNoRootDir);
  EXPECT_EQ(GetDriveTypeA("C:\\WINDOWS"), kDriveNoRootDir);

  std::uint32_t spc = 0, bps = 0, freeClusters = 0, total = 0;
  ASSERT_TRUE(GetDiskFreeSpaceA("C:\\", &spc, &bps, &freeClusters, &total));
  EXPECT_EQ(spc, 4u);
  EXPECT_EQ(bps, 512u);
  EXPECT_EQ(total, 16u);
  EXPECT_FALSE(GetDiskFreeSpaceA("A:\\", &spc, &bps, &freeClusters, &total));
  EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
  // Drive() returns the live entry, so changes take effect on the next call without reinstalling.
  emulator.Drive('C').formatted = false;
  EXPECT_FALSE(GetDiskFreeSpaceA("C:\\", &spc, &bps, &freeClusters, &total));
  EXPECT_EQ(GetLastError(), kErrorUnrecognizedVolume);

  // Five bytes hold four characters and the terminator, so "LONGER" comes back cut to "LONG".
  char name[5];
  ASSERT_TRUE(GetVolumeInformationA("E:\\", name, sizeof name));
  EXPECT_STREQ(name, "DISC");
  emulator.Drive('E').label = "LONGER";
  ASSERT_TRUE(GetVolumeInformationA("E:\\", name, sizeof name));
  EXPECT_STREQ(name, "LONG");
  emulator.Drive('E').labelReadable = false;
  EXPECT_FALSE(GetVolumeInformationA("E:\\", name, sizeof name));
}

TEST_F(W9xMachine, OpensAreRecordedAndAFailedOpenGivesNoHandle) {
  ASSERT_NE(vwin32, 0u);
  ASSERT_NE(int2f, 0u);
  // Both fixture opens are recorded in order, the VWIN32 open first, with the access and flags it
  // was given.
  ASSERT_EQ(emulator.opens.size(), 2u);
  EXPECT_EQ(emulator.opens[0].access, kGenericRead);
  EXPECT_EQ(emulator.opens[0].flags, kFileFlagDeleteOnClose);
  emulator.failVwin32Open = true;
  EXPECT_EQ(CreateFileA(kVwin32DeviceName, kGenericRead, 3, 3, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(CreateFileA("\\\\.\\VWIN33", kGenericRead, 3, 3, 0), 0u);
  EXPECT_TRUE(CloseHandle(int2f));
  // Closing a handle a second time fails, which leaves only the VWIN32 handle open.
  EXPECT_FALSE(CloseHandle(int2f));
  EXPECT_EQ(emulator.OpenHandleCount(), 1);
}

TEST_F(W9xMachine, DeviceParametersOfTheMediumInTheDrive) {
  Bytes params(kDeviceParamsSize, 0xEE);
  // Byte 0 is the special-functions byte; 1 asks for the medium in the drive and is recorded with
  // the call. Drive 3 is C, because this numbering has 1 = A.
  params[0] = 1;
  RegisteredBuffer r(params.data(), params.size());
  Registers out = Ioctl(3, kGetDeviceParams, r.Address());
  EXPECT_FALSE(out.Carry());
  EXPECT_EQ(GetU16LE(params.data() + kParamBytesPerSector), 512u);
  // 64 sectors fit in 16 bits, so both total-sector fields carry 64.
  EXPECT_EQ(GetU16LE(params.data() + kParamTotalSectors16), 64u);
  EXPECT_EQ(GetU32LE(params.data() + kParamTotalSectors32), 64u);
  EXPECT_EQ(emulator.calls.back().specialFunctions, 1u);

  // Past 16 bits only the 32-bit field counts.
  emulator.Drive('C').sectorCount = 0x12345;
  Ioctl(3, kGetDeviceParams, r.Address());
  // 0x12345 is greater than 0xFFFF, so the 16-bit field is zeroed and only the 32-bit field holds
  // the count.
  EXPECT_EQ(GetU16LE(params.data() + kParamTotalSectors16), 0u);
  EXPECT_EQ(GetU32LE(params.data() + kParamTotalSectors32), 0x12345u);

  struct Case {
    const char* what;
    std::uint32_t ebx, ecx, edx, error;
  } refused[] = {
      {"no medium in A", 1, kGetDeviceParams, r.Address(), ERROR_NOT_READY},
      {"no drive D", 4, kGetDeviceParams, r.Address(), kErrorInvalidDrive},
      {"block cut short", 3, kGetDeviceParams, r.Address() + 1, kErrorNoAccess},
      {"unknown minor code", 3, 0x0861, r.Address(), ERROR_INVALID_FUNCTION},
      {"wrong category", 3, 0x0960, r.Address(), ERROR_INVALID_FUNCTION},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    Registers o = Ioctl(c.ebx, c.ecx, c.edx);
    EXPECT_TRUE(o.Carry());
    EXPECT_EQ(o.eax, c.error);
  }
  // The drive's defaults need no medium.
  params[0] = 0;
  // With byte 0 at 0, A answers even though it has no medium.
  EXPECT_FALSE(Ioctl(1, kGetDeviceParams, r.Address()).Carry());
}

// Locks on a drive form a stack: each unlock removes the most recent lock, and unlocking with none
// held fails with kErrorNotLocked.
TEST_F(W9xMachine, VolumeLocksNestAndUnlockTheLastTaken) {
  EXPECT_FALSE(Lock(3, 0, 0).Carry());
  EXPECT_FALSE(Lock(3, 0, 4).Carry());
  EXPECT_EQ(emulator.HeldLocks('C'), (std::vector<std::string>{"L0P0", "L0P4"}));
  EXPECT_FALSE(Unlock(3).Carry());
  EXPECT_EQ(emulator.HeldLocks('C'), (std::vector<std::string>{"L0P0"}));
  EXPECT_FALSE(Unlock(3).Carry());
  Registers refused = Unlock(3);
  EXPECT_TRUE(refused.Carry());
  EXPECT_EQ(refused.eax, kErrorNotLocked);

  // While another holder has the volume, any lock, including a level-4 lock, is refused with carry
  // set; each refusal is still logged.
  emulator.Drive('C').lockedByOther = true;
  Registers other = Lock(3, 0, 0);
  EXPECT_TRUE(other.Carry());
  EXPECT_EQ(other.eax, ERROR_ACCESS_DENIED);
  EXPECT_TRUE(Lock(3, 4, 0).Carry());
  EXPECT_EQ(emulator.lockEvents,
            (std::vector<std::string>{"lock C L0P0", "lock C L0P4", "unlock C", "unlock C",
                                      "unlock C refused", "lock C L0P0 refused",
                                      "lock C L4P0 refused"}));
}

TEST_F(W9xMachine, AbsoluteDiskReadsAndWritesSectorRuns) {
  Bytes buffer(3 * 512);
  bool ok = false;
  // Reads sectors 5 to 7 (3 × 512 bytes) from C, which is image bytes 2560 to 4095.
  Registers out = DiskIo(3, false, 5, 3, &buffer, &ok);
  ASSERT_TRUE(ok);
  EXPECT_FALSE(out.Carry());
  Bytes image = disk.Bytes();
  EXPECT_EQ(buffer, Bytes(image.begin() + 5 * 512, image.begin() + 8 * 512));
  // The recorded packet starts with the first sector, 5.
  EXPECT_EQ(GetU32LE(emulator.calls.back().packet.data()), 5u);

  // Writing needs the volume locked with permission 4.
  Bytes ones(2 * 512, 0x11);
  // A write without the volume locked at permission 4 fails with carry set and access denied.
  out = DiskIo(3, true, 62, 2, &ones, &ok);
  EXPECT_TRUE(out.Carry());
  EXPECT_EQ(out.eax, ERROR_ACCESS_DENIED);
  Lock(3, 0, 0);
  Lock(3, 0, 4);
  out = DiskIo(3, true, 62, 2, &ones, &ok);
  EXPECT_FALSE(out.Carry());
  image = disk.Bytes();
  // Sectors 62 and 63 are the last two of the 64, so the written ones reach the image's end, and
  // the byte just before sector 62 keeps its original pattern value.
  EXPECT_EQ(Bytes(image.begin() + 62 * 512, image.end()), ones);
  EXPECT_EQ(image[62 * 512 - 1], PatternBytes(62 * 512).back());
}

// The device call itself succeeds in every case below; the function's error comes back in EAX with
// carry set. For example, 2 sectors need 1024 bytes, so a 1023-byte buffer is refused, and sectors
// 63 and 64 run past the 64-sector disk.
TEST_F(W9xMachine, AbsoluteDiskRefusals) {
  Lock(3, 0, 4);
  emulator.Drive('C').badSectors[20] = ERROR_CRC;
  struct Case {
    const char* what;
    std::uint32_t drive;
    bool write;
    std::uint32_t first;
    std::uint16_t count;
    std::size_t bufferSize;
    std::uint32_t error;
  } cases[] = {
      {"buffer one byte short", 3, false, 0, 2, 1023, kErrorNoAccess},
      {"past the last sector", 3, false, 63, 2, 1024, kErrorSectorNotFound},
      {"first sector far out", 3, false, 0xFFFFFFFFu, 1, 512, kErrorSectorNotFound},
      {"bad sector inside the run", 3, false, 18, 4, 2048, ERROR_CRC},
      {"no medium", 1, false, 0, 1, 512, ERROR_NOT_READY},
      {"no such drive", 4, false, 0, 1, 512, kErrorInvalidDrive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes buffer(c.bufferSize);
    bool ok = false;
    Registers out = DiskIo(c.drive, c.write, c.first, c.count, &buffer, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(out.Carry());
    EXPECT_EQ(out.eax, c.error);
  }
  // Write protection refuses the write even though the volume is locked with permission 4, and the
  // image keeps its original contents.
  emulator.Drive('C').writeProtected = true;
  Bytes buffer(512);
  bool ok = false;
  EXPECT_EQ(DiskIo(3, true, 0, 1, &buffer, &ok).eax, ERROR_WRITE_PROTECT);
  EXPECT_EQ(disk.Bytes(), PatternBytes(64 * 512));

  // A run of 0 sectors moves nothing and succeeds.
  Bytes none;
  // An empty buffer registers with size 0, which resolves for a count of 0.
  EXPECT_FALSE(DiskIo(3, false, 7, 0, &none, &ok).Carry());
}

TEST_F(W9xMachine, RegisterBlockAndServiceChecks) {
  bool ok = true;
  // An unknown control code fails the call itself and sets ERROR_NOT_SUPPORTED.
  Call(9, {}, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  std::uint8_t shortBlock[20] = {};
  // A register block of 20 bytes is shorter than kRegisterBlockSize, so the call is rejected
  // before any function runs.
  EXPECT_FALSE(
      DeviceIoControl(vwin32, kVwin32DosIoctl, shortBlock, 20, shortBlock, 20, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // 0x7777 was never returned by an open, so it is an invalid handle.
  EXPECT_FALSE(DeviceIoControl(0x7777, kVwin32DosIoctl, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  Bytes buffer(512);
  Registers out = Call(kVwin32DriveInfo, {0, 3, 0, kFnAbsoluteDiskIo, 0, 0, 0}, &ok);
  EXPECT_EQ(out.eax, ERROR_INVALID_PARAMETER) << "ECX must be 0xFFFFFFFF";
  out = Call(kVwin32DriveInfo, {0x1234, 3, 0xFFFFFFFFu, kFnAbsoluteDiskIo, 0, 0, 0}, &ok);
  EXPECT_EQ(out.eax, kErrorNoAccess) << "a packet address nobody registered";
}

// CallFails makes DeviceIoControl fail and sets the last error to its value; Carry lets the call
// succeed but returns carry set with that value in EAX; an empty Failure runs the call normally.
TEST_F(W9xMachine, InjectedFailuresComeBackAsTheCallOrTheFunctionFailing) {
  emulator.inject = [](const DeviceCall& call) {
    if ((call.in.ecx & 0xFFFF) == kLockLogicalVolume) return Failure::CallFails(31);
    if ((call.in.ecx & 0xFFFF) == kUnlockLogicalVolume) return Failure::Carry(1);
    return Failure{};
  };
  bool ok = true;
  Call(kVwin32DosIoctl, {3, 0, kLockLogicalVolume, kFnGenericIoctl, 0, 0, 0}, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(GetLastError(), 31u);
  Registers out = Unlock(3);
  EXPECT_TRUE(out.Carry());
  EXPECT_EQ(out.eax, 1u);
  // Neither injected call reaches the lock logic, yet both are recorded, along with whether the
  // device call succeeded.
  EXPECT_TRUE(emulator.lockEvents.empty()) << "injected calls are not carried out";
  ASSERT_EQ(emulator.calls.size(), 2u);
  EXPECT_FALSE(emulator.calls[0].succeeded);
  EXPECT_TRUE(emulator.calls[1].succeeded);
}

TEST_F(W9xMachine, CdSectorReads) {
  Bytes buffer(3 * 2048, 0xAA);
  // Sector 17 lands in the middle third of the buffer, and the first and last thirds keep their
  // 0xAA fill. Here the drive numbering starts at 0 = A, so E is 4.
  ASSERT_TRUE(CdRead(4, 17, 1, &buffer, 2048));
  Bytes image = disc.Bytes();
  EXPECT_EQ(Bytes(buffer.begin() + 2048, buffer.begin() + 4096),
            Bytes(image.begin() + 17 * 2048, image.begin() + 18 * 2048));
  EXPECT_EQ(buffer[0], 0xAA);
  EXPECT_EQ(buffer[4096], 0xAA);

  emulator.Drive('E').badSectors[30] = ERROR_CRC;
  struct Case {
    const char* what;
    std::uint8_t drive;
    std::uint32_t sector;
    std::size_t offset;
    std::uint32_t error;
  } refused[] = {
      {"the sector does not fit the buffer", 4, 16, 2 * 2048 + 1, kErrorNoAccess},
      {"past the disc", 4, 40, 0, kErrorSectorNotFound},
      {"bad sector", 4, 30, 0, ERROR_CRC},
      {"drive C is no CD-ROM drive", 2, 16, 0, kErrorInvalidDrive},
      {"no drive Z", 25, 16, 0, kErrorInvalidDrive},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(CdRead(c.drive, c.sector, 1, &buffer, c.offset));
    EXPECT_EQ(GetLastError(), c.error);
  }
  emulator.Drive('E').mediumPresent = false;
  EXPECT_FALSE(CdRead(4, 16, 1, &buffer));
  EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
  // The medium comes back changed: a new image, read from then on.
  ScratchImage other(Bytes(20 * 2048, 0x5C));
  emulator.Drive('E').mediumPresent = true;
  emulator.Drive('E').imagePath = other.Path();
  ASSERT_TRUE(CdRead(4, 19, 1, &buffer));
  EXPECT_EQ(buffer[0], 0x5C);
  EXPECT_FALSE(CdRead(4, 20, 1, &buffer));
}

// Installed, the platform reports the Windows 9x family; after Uninstall it reports NT, no drives
// are left, and the already open INT2F handle no longer works.
TEST_F(W9xMachine, UninstallingLeavesTheNtFamily) {
  EXPECT_EQ(GetPlatformId(), kPlatformWin32Windows);
  emulator.Uninstall();
  EXPECT_EQ(GetPlatformId(), kPlatformWin32Nt);
  EXPECT_FALSE(SystemInstalled());
  EXPECT_EQ(GetLogicalDrives(), 0u);
  Bytes buffer(2048);
  EXPECT_FALSE(CdRead(4, 16, 1, &buffer));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
}  // namespace plat::w9x
