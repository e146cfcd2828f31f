/*
 * Implements the CD-ROM source. The constructor opens INT2F.VXD and registers with the engine.
 * Refresh takes geometry and label from GetDiskFreeSpaceA and GetVolumeInformationA, and logs and
 * signals only when something changed. ReadBlocks sends one packet per sector through
 * DeviceIoControl into a buffer registered with the device, using the block size from the last
 * Refresh. Writes and write claims fail. Read claims are counted so that HoldsClaim can keep a
 * busy source through enumeration.
 */
#include "w9x_cd_source.h"

#include <cstring>

#include "platform/last_error.h"
#include "plugin/no_throw.h"
#include "plugin/zorvanta.h"

namespace w9x = plat::w9x;

C9XCDDataSource::C9XCDDataSource(CZorvanta* engine, char letter)
    : CDriveDSBase(engine, std::string(1, letter) + ":\\"), Letter_(letter) {
  // If the open fails, Device_ stays 0. ReadBlocks checks for that and refuses every read, but
  // Refresh does not need the device.
  Device_ = w9x::CreateFileA(w9x::kInt2fDeviceName, 0, 0, 0, w9x::kFileFlagDeleteOnClose);
  Name = std::string(1, letter) + kNameSuffix;
  Owner->AddDataSource(this);
}

C9XCDDataSource::~C9XCDDataSource() {
  // The source unregisters before the handle closes, and NoThrow keeps anything the engine throws
  // from leaving the destructor.
  NoThrow([&] { Owner->RemoveDataSource(this); });
  if (Device_ != 0) w9x::CloseHandle(Device_);
  Device_ = 0;
}

void C9XCDDataSource::Log(const std::string& text) {
  Owner->Log(kW9XOpticalCategory, 1, text.c_str());
}

// The shell's icon of the drive: none for a letter that names no drive.
bool C9XCDDataSource::GetIcon(HICON* icon) {
  *icon = nullptr;
  return NoThrow(false, [&] {
    if (w9x::GetDriveTypeA(RootPath_.c_str()) == w9x::kDriveNoRootDir) return false;
    *icon = plat::CreateIconHandle("drive-optical");
    return *icon != nullptr;
  });
}

void C9XCDDataSource::Refresh() {
  NoThrow([&] {
    // Every setter runs, and their results are ORed together. A Refresh that finds the same values
    // therefore logs nothing and sends no DataSourceChanged, as the tests' repeated Refresh shows.
    bool changed = SetDriveType(kCdRom);
    std::uint32_t perCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    bool measured = w9x::GetDiskFreeSpaceA(RootPath_.c_str(), &perCluster, &bytesPerSector,
                                           &freeClusters, &totalClusters);
    // The 64-bit product cannot overflow. For example, 4 sectors per cluster times 10 clusters
    // gives 40 sectors.
    std::uint64_t sectors = static_cast<std::uint64_t>(perCluster) * totalClusters;
    // A disc that answers with no sector size or no sectors cannot be read:
    // taking it as ready would offer an empty drive.
    if (measured && bytesPerSector != 0 && sectors != 0) {
      changed |= SetBlockSize(bytesPerSector);
      changed |= SetBlockCount(static_cast<std::int64_t>(sectors));
      changed |= SetReady(true);
      changed |= SetFormatted(true);
      // A label that cannot be read is empty: keeping the old one would show
      // the previous disc's name on a new disc.
      char label[1024];
      if (!w9x::GetVolumeInformationA(RootPath_.c_str(), label, sizeof label)) label[0] = '\0';
      changed |= SetLabel(label);
    } else {
      changed |= SetBlockSize(0);
      changed |= SetBlockCount(0);
      changed |= SetReady(false);
      changed |= SetFormatted(false);
      changed |= SetLabel("");
    }
    if (changed) {
      Log("Changed: " + Describe());
      Owner->DataSourceChanged(this);
    }
  });
}

bool C9XCDDataSource::ReadBlocks(std::int64_t first, std::int64_t count, void* buffer) {
  return NoThrow(false, [&] {
    LastErrorCode_ = 0;
    // This check comes before the count check, so with no device even an empty run fails, and
    // LastErrorCode_ stays 0.
    if (Device_ == 0) return false;
    if (count <= 0) return true;
    // The sector packet carries 32-bit sector numbers: a run that reaches
    // past them would read the start of the disc in their place.
    constexpr std::int64_t kSectorLimit = std::int64_t{1} << 32;
    // Example: first = 2^32 - 1 with count 2 fails because 2 > 2^32 - first = 1. A negative first
    // and a null buffer are rejected the same way.
    if (first < 0 || first >= kSectorLimit || count > kSectorLimit - first || buffer == nullptr) {
      LastErrorCode_ = plat::ERROR_INVALID_PARAMETER;
      Log("Error reading " + std::to_string(count) + " blocks from " + Name + " at block " +
          std::to_string(first) + ": " + std::to_string(LastErrorCode_));
      return false;
    }
    // BlockSize_ is the value from the last Refresh. If a disc with larger sectors arrives without
    // a Refresh, the registered length no longer matches the device's sectors.
    const std::size_t blockSize = static_cast<std::size_t>(BlockSize_);
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    // The device gets the address from the registration. Each sector's packet points at that
    // address plus i times the block size, so sector i lands at its own offset in buffer.
    w9x::RegisteredBuffer data(buffer, static_cast<std::size_t>(count) * blockSize);
    std::uint8_t packet[w9x::kCdPacketSize] = {};
    for (std::int64_t i = 0; i < count; ++i) {
      const std::uint32_t sector = static_cast<std::uint32_t>(first + i);
      const std::size_t offset = static_cast<std::size_t>(i) * blockSize;
      packet[w9x::kCdPacketDrive] = static_cast<std::uint8_t>(Letter_ - 'A');
      w9x::PutU32LE(packet + w9x::kCdPacketSector, sector);
      packet[w9x::kCdPacketCount] = 1;
      w9x::PutU32LE(packet + w9x::kCdPacketBuffer,
                    data.Address() + static_cast<std::uint32_t>(offset));
      // The packet is filled first, but a system-area sector only has its slot zeroed. For
      // example, reading 10 sectors from 10 zeroes 10 through 15 and makes device calls for 16
      // through 19 only.
      if (sector < kSystemAreaSectors) {
        std::memset(bytes + offset, 0, blockSize);
        continue;
      }
      std::uint32_t returned = 0;
      if (!w9x::DeviceIoControl(Device_, w9x::kInt2fReadSectors, packet, sizeof packet, nullptr,
                                0, &returned)) {
        // The error is logged and kept, and the run stops. Sectors already read stay in the
        // buffer, and later slots are left as they were.
        std::uint32_t code = plat::GetLastError();
        Log("Read of sector " + std::to_string(sector) + " failed: " + std::to_string(code));
        LastErrorCode_ = static_cast<int>(code);
        return false;
      }
    }
    return true;
  });
}

bool C9XCDDataSource::WriteBlocks(std::int64_t, std::int64_t, const void*) { return false; }
bool C9XCDDataSource::AcquireReadLock() {
  // No volume lock is taken. The counter only lets HoldsClaim report the source as in use.
  ++ReadClaims_;
  return true;
}
bool C9XCDDataSource::AcquireWriteLock() { return false; }
void C9XCDDataSource::ReleaseReadLock() {
  if (ReadClaims_ > 0) --ReadClaims_;
}
void C9XCDDataSource::ReleaseWriteLock() {}
