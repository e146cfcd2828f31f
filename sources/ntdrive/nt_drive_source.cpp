// Construction and destruction, icon, and the logging setters of a drive source.
#include "nt_drive_source.h"

#include <sys/stat.h>

#include "plugin/no_throw.h"
#include "plugin/zorvanta.h"

namespace {

// Ready and Formatted are logged as 0 or 1.
std::string Flag(bool value) { return value ? "1" : "0"; }

// Freedesktop icon names of the drive kinds.
const char* IconName(int driveType) {
  // Fixed, unknown and any other kind get the hard-disk icon.
  switch (driveType) {
    case CDataSource::kCdRom:
      return "drive-optical";
    case CDataSource::kFloppy:
      return "media-floppy";
    case CDataSource::kRemovable:
      return "drive-removable-media";
    default:
      return "drive-harddisk";
  }
}

}  // namespace

// Registers itself with the engine once its name is set, e.g. kernel name "sdb" gives
// "NTDriveLetter_sdb"; no probe starts here, the first Refresh starts one.
CNTDriveLetterDataSource::CNTDriveLetterDataSource(CZorvanta* engine,
                                                   const plat::VolumeSystem& system,
                                                   const plat::DriveEntry& drive,
                                                   std::chrono::milliseconds probeWait)
    : CDriveDSBase(engine, drive.devPath),
      System_(system),
      Drive_(drive),
      DevicePath_(drive.devPath),
      ProbeWait_(probeWait) {
  Name = kNamePrefix + drive.name;
  Owner->AddDataSource(this);
}

CNTDriveLetterDataSource::~CNTDriveLetterDataSource() {
  // Each step runs under its own NoThrow, so a throw while finishing the failed reads still lets
  // the source leave the engine and close its handle. A probe still held keeps running on its own
  // thread and is not waited for.
  NoThrow([&] { FailedReads_.Finish(); });
  NoThrow([&] { Owner->RemoveDataSource(this); });
  Handle_.Close();
  ReadLockCount = 0;
  WriteLockCount = 0;
}

void CNTDriveLetterDataSource::Log(int level, const std::string& text) {
  Owner->Log(kNTDriveCategory, level, text.c_str());
}

// The shell's icon of the drive: none once the device node is gone.
bool CNTDriveLetterDataSource::GetIcon(HICON* icon) {
  *icon = nullptr;
  return NoThrow(false, [&] {
    struct stat st;
    // The device path is looked up under the system root the source was made with; a node that no
    // longer exists gives no icon and false.
    if (::stat(System_.Path(DevicePath_).c_str(), &st) != 0) return false;
    *icon = plat::CreateIconHandle(IconName(DriveType_));
    return *icon != nullptr;
  });
}

// Each setter returns false and logs nothing when the value is unchanged, so Refresh's changed
// flag and its "Changed:" line come only from real changes. For example, a first answer of 2880
// blocks logs "Block Count for NTDriveLetter_sdb changed from 0 to 2880".
bool CNTDriveLetterDataSource::SetBlockSize(std::int64_t value) {
  if (value == BlockSize_) return false;
  Log(1, "Block Size for " + Name + " changed from " + std::to_string(BlockSize_) + " to " +
             std::to_string(value));
  return CDriveDSBase::SetBlockSize(value);
}

bool CNTDriveLetterDataSource::SetBlockCount(std::int64_t value) {
  if (value == BlockCount_) return false;
  Log(1, "Block Count for " + Name + " changed from " + std::to_string(BlockCount_) + " to " +
             std::to_string(value));
  return CDriveDSBase::SetBlockCount(value);
}

bool CNTDriveLetterDataSource::SetLabel(const char* value) {
  if (Label_ == value) return false;
  Log(1, "Label for " + Name + " changed from '" + Label_ + "' to '" + value + "'");
  return CDriveDSBase::SetLabel(value);
}

// The old value is logged before the base class overwrites it.
bool CNTDriveLetterDataSource::SetReady(bool value) {
  if (value == Ready_) return false;
  Log(1, "Ready for " + Name + " changed from " + Flag(Ready_) + " to " + Flag(value));
  return CDriveDSBase::SetReady(value);
}

bool CNTDriveLetterDataSource::SetFormatted(bool value) {
  if (value == Formatted_) return false;
  Log(1, "Formatted for " + Name + " changed from " + Flag(Formatted_) + " to " + Flag(value));
  return CDriveDSBase::SetFormatted(value);
}

bool CNTDriveLetterDataSource::SetPartitionCount(int value) {
  if (value == Partitions_) return false;
  Log(1, "Partitions for " + Name + " changed from " + std::to_string(Partitions_) + " to " +
             std::to_string(value));
  return CDriveDSBase::SetPartitionCount(value);
}

bool CNTDriveLetterDataSource::SetDriveType(int value) {
  if (value == DriveType_) return false;
  Log(1, "DriveType for " + Name + " changed from " + std::to_string(DriveType_) + " to " +
             std::to_string(value));
  return CDriveDSBase::SetDriveType(value);
}
