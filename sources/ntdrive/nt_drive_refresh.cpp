// Refresh: brings a drive source's fields up to date with the device.
//
// The queries keep the meanings that the drive list relies on, in Linux
// terms:
//   drive type       sysfs: sr* CD-ROM, removable disks and floppy drives
//                    removable, the rest fixed; a name that sysfs no longer
//                    lists for this device is of unknown type
//   CD geometry      sector size and size of the medium (ioctl BLKSSZGET,
//                    BLKGETSIZE64); a size of at most one sector is no medium
//   partition info   the drive's start and length; floppy drives have none
//   disk geometry    sector size, heads and sectors per track (HDIO_GETGEO)
//                    and the media type: removable 11, fixed 12, a floppy
//                    format's own number; no medium: not ready (21)
//   free space       libblkid finds a file system on the medium: formatted
//   volume name      the udev database's label, else the file system's
//   read access      access(R_OK) on the device node, without opening it: a
//                    device the user may not read (on Debian disks are
//                    root:disk 0660) is not ready, with last error 5; so is a
//                    device whose open is refused with EACCES or EPERM
#include <cerrno>
#include <optional>

#include "nt_drive_source.h"
#include "platform/last_error.h"
#include "platform/volume_probe.h"
#include "plugin/no_throw.h"
#include "plugin/zorvanta.h"

namespace {

// Windows media types that mark a disk rather than a floppy.
constexpr int kRemovableMedia = 11;
constexpr int kFixedMedia = 12;
constexpr int kUnknownMedia = 0;

// The medium as the queries of one Refresh found it.
struct Measured {
  int kind = CDataSource::kOther;
  bool ready = false;
  bool formatted = false;
  std::uint32_t blockSize = 0;
  std::int64_t blockCount = 0;
  plat::FileSystemProbe probe;
  bool probed = false;
};

// The query lines of one source: its name, then the text.
class QueryLog {
 public:
  QueryLog(CZorvanta* engine, const std::string& name) : engine_(engine), name_(name) {}
  void operator()(const std::string& text) const {
    engine_->Log(kNTDriveCategory, 1, (name_ + text).c_str());
  }

 private:
  CZorvanta* engine_;
  const std::string& name_;
};

std::string Number(std::int64_t value) { return std::to_string(value); }

// A CD-ROM drive: the disc's size and sector size. A drive without a disc
// reports a size of one sector or none.
void MeasureCdRom(const QueryLog& log, std::uint32_t geometryError, const plat::Geometry& g,
                  Measured* m) {
  if (geometryError != plat::ERROR_SUCCESS) {
    log(" CDGDGEX failure: GLE=" + Number(geometryError));
    return;
  }
  log(" CDGDGEX success: DS = " + Number(g.sizeBytes) + " Cyl=" + Number(g.Cylinders()) +
      " MT=" + Number(kRemovableMedia) + " TPC=" + Number(g.heads) +
      " SPT=" + Number(g.sectorsPerTrack) + " BPS=" + Number(g.bytesPerSector));
  if (g.bytesPerSector != 0 && g.sizeBytes > g.bytesPerSector) {
    m->ready = true;
    m->formatted = true;
    m->blockSize = g.bytesPerSector;
    m->blockCount = g.sizeBytes / g.bytesPerSector;
  }
}

// The file-system probe stands where the free-space query was.
void ProbeFormatted(const QueryLog& log, const plat::VolumeHandle& handle, const plat::Geometry& g,
                    Measured* m) {
  m->probe = plat::ProbeFileSystem(handle);
  m->probed = true;
  if (!m->probe.found) {
    log(" GDFS failure: GLE=" + Number(plat::ERROR_UNRECOGNIZED_VOLUME));
    return;
  }
  log(" GDFS success: SPC=1 BPS=" +
      Number(m->probe.blockSize ? m->probe.blockSize : g.bytesPerSector) +
      " NOFC=0 TNOC=0 FS=" + m->probe.type);
  m->formatted = true;
}

// Any other drive: its partition information and geometry, then the
// partition way (the drive's length) or, for a floppy medium, the floppy way
// (cylinders x heads x sectors).
void MeasureDisk(const QueryLog& log, const plat::DriveEntry& drive,
                 const plat::VolumeHandle& handle, std::uint32_t geometryError,
                 const plat::Geometry& g, Measured* m) {
  bool floppyDrive = drive.driveClass == plat::DriveClass::kFloppy;
  bool hasMedium = geometryError == plat::ERROR_SUCCESS && g.sizeBytes > 0;
  std::uint32_t noMedium =
      geometryError != plat::ERROR_SUCCESS ? geometryError : plat::ERROR_NOT_READY;

  bool partitionKnown = false;
  if (floppyDrive) {
    log(" DGPI failure: GLE=" + Number(plat::ERROR_INVALID_FUNCTION));
  } else if (!hasMedium) {
    log(" DGPI failure: GLE=" + Number(noMedium));
  } else {
    partitionKnown = true;
    log(" DGPI success: SO=" + Number(drive.startSector * 512) + " PL=" + Number(g.sizeBytes) +
        " HS=" + Number(drive.startSector) + " PN=" + Number(drive.partitionNumber) +
        " PT=0 BI=0 RECP=1 REWP=0");
  }

  if (!hasMedium) {
    log(" DGDG failure: GLE=" + Number(noMedium));
    return;
  }
  int mediaType = kFixedMedia;
  if (floppyDrive) {
    const plat::FloppyFormat* f = plat::FindFloppyFormat(g.sizeBytes);
    mediaType = f ? f->mediaType : kUnknownMedia;
  } else if (m->kind == CDataSource::kRemovable) {
    mediaType = kRemovableMedia;
  }
  log(" DGDG success: Cyl=" + Number(g.Cylinders()) + " MT=" + Number(mediaType) + " TPC=" +
      Number(g.heads) + " SPT=" + Number(g.sectorsPerTrack) + " BPS=" + Number(g.bytesPerSector));
  if (mediaType != kRemovableMedia && mediaType != kFixedMedia) {
    m->kind = CDataSource::kFloppy;
    log(" DriveType: Floppy");
  }

  if (partitionKnown && g.bytesPerSector != 0) {
    m->ready = true;
    m->blockSize = g.bytesPerSector;
    m->blockCount = g.sizeBytes / g.bytesPerSector;
    ProbeFormatted(log, handle, g, m);
  } else if (m->kind == CDataSource::kFloppy && g.Cylinders() != 0 && g.bytesPerSector != 0) {
    ProbeFormatted(log, handle, g, m);
    m->ready = true;
    m->blockSize = g.bytesPerSector;
    m->blockCount = std::int64_t{g.heads} * g.sectorsPerTrack * g.Cylinders();
  }
}

}  // namespace

int CNTDriveLetterDataSource::GetLastErrorCode() {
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

void CNTDriveLetterDataSource::Refresh() {
  NoThrow([&] {
    QueryLog log(Owner, Name);
    log(" WXP");

    // The drive type, from what sysfs now lists under the name.
    Measured m;
    std::optional<plat::DriveEntry> now = plat::ReadDrive(System_, Drive_.name);
    bool present = now && now->identity == Drive_.identity;
    if (!present) {
      log(" DriveType: Unknown");
    } else if (now->driveClass == plat::DriveClass::kCdRom) {
      m.kind = kCdRom;
      log(" DriveType: CDROM");
    } else if (now->driveClass == plat::DriveClass::kFixed) {
      m.kind = kFixed;
      log(" DriveType: HDD");
    } else {
      m.kind = kRemovable;
      log(" DriveType: Removable");
    }

    // Read access to the node, asked without an open. A held claim has the
    // device open already.
    bool denied = AccessDenied_;
    if (present && !HoldsClaim()) {
      const int accessError = System_.Io().ReadAccess(System_.Path(DevicePath_));
      denied = accessError == EACCES || accessError == EPERM;
    }

    // The medium, under a read claim of our own (the open checks once more
    // that the name still belongs to this device). While a claim is held the
    // device stays open and no open checks it: a drive that is gone then has
    // no medium, whatever its old descriptor still answers. The mode may let
    // the user read and the open still be refused (a device cgroup, a
    // security module, a container): that drive is not accessible either.
    if (!denied && (present || !HoldsClaim())) {
      if (AcquireReadLock()) {
        plat::Geometry g;
        std::uint32_t geometryError = Handle_.QueryGeometry(&g);
        if (m.kind == kCdRom) {
          MeasureCdRom(log, geometryError, g, &m);
        } else {
          MeasureDisk(log, present ? *now : Drive_, Handle_, geometryError, g, &m);
        }
        ReleaseReadLock();
      } else {
        denied = OpenError_ == plat::ERROR_ACCESS_DENIED;
      }
    }

    // The label, also when the drive is not ready.
    std::string label;
    if (present) label = plat::VolumeLabel(System_, *now, m.probed ? &m.probe : nullptr);

    bool changed = SetAccessDenied(denied);
    changed |= SetReady(m.ready);
    changed |= SetDriveType(m.kind);
    changed |= SetFormatted(m.formatted);
    changed |= SetLabel(label.c_str());
    changed |= SetBlockSize(static_cast<std::int64_t>(m.blockSize));
    changed |= SetBlockCount(m.blockCount);
    if (changed) {
      Log(1, "Changed: " + Describe());
      Owner->DataSourceChanged(this);
    }
  });
}
