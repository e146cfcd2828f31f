// Refresh: brings a drive source's fields up to date with the device.
//
// The drive type comes from what sysfs lists under the name (sr* CD-ROM,
// removable disks and floppy drives removable, the rest fixed; a name that
// sysfs no longer lists for this device is of unknown type). The medium is
// measured by a probe on a thread of its own (nt_drive_probe.h), which
// Refresh waits for until one second after the probe started: a drive whose
// probe has not answered by then keeps the fields it had (a new source: not
// ready), is reported as "not answering" while it is not ready, and takes
// the answer at a later Refresh, which the drive list asks for.
#include <unistd.h>

#include <fcntl.h>

#include <utility>

#include "nt_drive_source.h"
#include "platform/last_error.h"
#include "platform/reopen.h"
#include "plugin/no_throw.h"
#include "plugin/zorvanta.h"

int CNTDriveLetterDataSource::GetLastErrorCode() {
  if (ProbePending_ && !IsReady()) return static_cast<int>(plat::ERROR_IO_PENDING);
  return AccessDenied_ ? static_cast<int>(plat::ERROR_ACCESS_DENIED) : LastErrorCode_;
}

bool CNTDriveLetterDataSource::SetAccessDenied(bool denied) {
  if (denied == AccessDenied_) return false;
  AccessDenied_ = denied;
  if (denied) {
    Log(3, "No read access to " + DevicePath_ +
               ": reading a drive needs read access to its device node (on Debian, membership "
               "of the group disk); the drive is listed as not accessible");
  }
  return true;
}

ntdrive::ProbeInput CNTDriveLetterDataSource::ProbeInputNow() const {
  ntdrive::ProbeInput input = FreshProbeInput(System_, Drive_);
  input.accessDeniedBefore = AccessDenied_;
  input.claimHeld = HoldsClaim();
  if (input.present && input.claimHeld && Handle_.IsOpen()) {
    // An open of its own, not a duplicate: libblkid advises random access on
    // the descriptor it probes, which on a duplicate would take the kernel's
    // read-ahead from the claim's reads for the rest of its run (one device
    // request per read of a backup behind a damaged area). Where the node
    // cannot be opened anew, the duplicate still lets the probe measure.
    input.held.fd = plat::ReopenSameNode(Handle_.Descriptor(), O_RDONLY | O_NONBLOCK);
    if (input.held.fd < 0) input.held.fd = ::fcntl(Handle_.Descriptor(), F_DUPFD_CLOEXEC, 0);
  }
  return input;
}

ntdrive::ProbeInput CNTDriveLetterDataSource::FreshProbeInput(const plat::VolumeSystem& system,
                                                              const plat::DriveEntry& drive) {
  ntdrive::ProbeInput input;
  input.system = system;
  input.name = kNamePrefix + drive.name;
  input.devicePath = drive.devPath;
  input.drive = drive;
  input.lines.push_back(input.name + " WXP");

  // The drive type, from what sysfs now lists under the name.
  input.now = plat::ReadDrive(system, drive.name);
  input.present = input.now && input.now->identity == drive.identity;
  std::string type;
  if (!input.present) {
    input.kind = kOther;
    type = "Unknown";
  } else if (input.now->driveClass == plat::DriveClass::kCdRom) {
    input.kind = kCdRom;
    type = "CDROM";
  } else if (input.now->driveClass == plat::DriveClass::kFixed) {
    input.kind = kFixed;
    type = "HDD";
  } else {
    input.kind = kRemovable;
    type = "Removable";
  }
  input.lines.push_back(input.name + " DriveType: " + type);
  return input;
}

void CNTDriveLetterDataSource::StartProbe() {
  NoThrow([&] {
    if (!Probe_) Probe_ = ntdrive::DriveProbe::Start(ProbeInputNow(), ProbeWait_);
  });
}

void CNTDriveLetterDataSource::AdoptProbe(std::shared_ptr<ntdrive::DriveProbe> probe) {
  if (!Probe_) Probe_ = std::move(probe);
}

void CNTDriveLetterDataSource::Refresh() {
  NoThrow([&] {
    StartProbe();
    if (!Probe_) return;
    if (!Probe_->WaitForAnswer()) {
      if (ProbePending_) return;
      // Said once per probe; while not ready the line shows it.
      ProbePending_ = true;
      Log(4, "Drive " + DevicePath_ + " has not answered within " +
                 std::to_string(ProbeWait_.count()) + " ms; " + Name +
                 " keeps its last state until it does");
      if (!IsReady()) Owner->DataSourceChanged(this);
      return;
    }
    const ntdrive::ProbeAnswer answer = std::exchange(Probe_, nullptr)->TakeAnswer();
    const bool wasPending = std::exchange(ProbePending_, false);
    for (const ntdrive::ProbeAnswer::Line& line : answer.lines) Log(line.level, line.text);
    if (answer.opened) OpenError_ = answer.openError;

    bool changed = SetAccessDenied(answer.denied);
    changed |= SetReady(answer.ready);
    changed |= SetDriveType(answer.kind);
    changed |= SetFormatted(answer.formatted);
    changed |= SetPartitionCount(answer.partitions);
    changed |= SetLabel(answer.label.c_str());
    changed |= SetBlockSize(static_cast<std::int64_t>(answer.blockSize));
    changed |= SetBlockCount(answer.blockCount);
    if (changed) {
      Log(1, "Changed: " + Describe());
      Owner->DataSourceChanged(this);
    } else if (wasPending && !IsReady()) {
      // Its line showed the drive as not answering.
      Owner->DataSourceChanged(this);
    }
  });
}
