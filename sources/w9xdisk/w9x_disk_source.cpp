// Fields, construction and destruction, getters, setters and Refresh of a
// Windows 9x disk source.
#include "w9x_disk_source.h"

#include "plugin/no_throw.h"
#include "plugin/span_reader.h"
#include "plugin/zorvanta.h"

namespace w9x = plat::w9x;

namespace {

// The drive kind of a GetDriveTypeA answer. No floppy test: a floppy drive
// is removable.
int KindOfDriveType(std::uint32_t type) {
  switch (type) {
    case w9x::kDriveFixed:
      return CDataSource::kFixed;
    case w9x::kDriveCdRom:
      return CDataSource::kCdRom;
    case w9x::kDriveRemovable:
      return CDataSource::kRemovable;
    default:
      return CDataSource::kOther;
  }
}

}  // namespace

C9XDiskDataSource::C9XDiskDataSource(CZorvanta* engine, char letter)
    : CDriveDSBase(engine, std::string(1, letter) + ":\\"), Letter_(letter) {
  Device_ = w9x::CreateFileA(w9x::kVwin32DeviceName, w9x::kGenericRead, w9x::kFileShareReadWrite,
                             w9x::kOpenExisting, w9x::kFileFlagDeleteOnClose);
  Name = std::string(1, letter) + kNameSuffix;
  Owner->AddDataSource(this);
}

C9XDiskDataSource::~C9XDiskDataSource() {
  NoThrow([&] { Owner->RemoveDataSource(this); });
  // Locks left with the volume would keep every other program away from it
  // until the system restarts: the write claim's lock went on last.
  NoThrow([&] {
    if (WriteLockCount > 0) UnlockVolume();
    if (ReadLockCount > 0) UnlockVolume();
  });
  ReadLockCount = 0;
  WriteLockCount = 0;
  if (Device_ != 0) w9x::CloseHandle(Device_);
  Device_ = 0;
}

void C9XDiskDataSource::Log(int level, const std::string& text) {
  Owner->Log(kW9XDiskCategory, level, text.c_str());
}

// The shell's icon of the drive: none for a letter that names no drive.
bool C9XDiskDataSource::GetIcon(HICON* icon) {
  *icon = nullptr;
  return NoThrow(false, [&] {
    if (w9x::GetDriveTypeA(RootPath_.c_str()) == w9x::kDriveNoRootDir) return false;
    *icon = plat::CreateIconHandle(DriveType_ == kRemovable ? "drive-removable-media"
                                                           : "drive-harddisk");
    return *icon != nullptr;
  });
}

void C9XDiskDataSource::Refresh() {
  NoThrow([&] {
    int kind = KindOfDriveType(w9x::GetDriveTypeA(RootPath_.c_str()));
    std::uint8_t params[w9x::kDeviceParamsSize];
    bool obtained = GetDeviceParams(Device_, Letter_, params, true);
    std::uint32_t bytesPerSector = 0;
    std::uint32_t sectors = 0;
    if (obtained) {
      bytesPerSector = LoadU16LE(params + w9x::kParamBytesPerSector);
      sectors = LoadU16LE(params + w9x::kParamTotalSectors16);
      if (sectors == 0) sectors = LoadU32LE(params + w9x::kParamTotalSectors32);
    }
    // A drive that answers with no sector size or no sectors has no medium
    // that could be read: taking it as ready would offer an empty drive.
    bool changed = false;
    if (obtained && bytesPerSector != 0 && sectors != 0) {
      changed |= SetReady(true);
      changed |= SetDriveType(kind);
      std::uint32_t spc, bps, freeClusters, totalClusters;
      changed |= SetFormatted(
          w9x::GetDiskFreeSpaceA(RootPath_.c_str(), &spc, &bps, &freeClusters, &totalClusters));
      char label[256];
      if (!w9x::GetVolumeInformationA(RootPath_.c_str(), label, sizeof label)) label[0] = '\0';
      changed |= SetLabel(label);
      changed |= SetBlockCount(sectors);
      changed |= SetBlockSize(bytesPerSector);
    } else {
      changed |= SetReady(false);
      changed |= SetDriveType(kind);
      changed |= SetFormatted(false);
      changed |= SetLabel("");
      changed |= SetBlockSize(0);
      changed |= SetBlockCount(0);
    }
    if (changed) {
      Log(1, "Changed: " + Describe());
      Owner->DataSourceChanged(this);
    }
  });
}
