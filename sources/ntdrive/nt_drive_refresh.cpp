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
};

}  // namespace

void CNTDriveLetterDataSource::Refresh() {
  NoThrow([&] {
    Log(1, Name + " WXP");

    // Step 1: the drive type, from what sysfs now lists under the name.
    Measured m;
    std::optional<plat::DriveEntry> now = plat::ReadDrive(System_, Drive_.name);
    bool present = now && now->identity == Drive_.identity;
    if (!present) {
      Log(1, Name + " DriveType: Unknown");
    } else if (now->driveClass == plat::DriveClass::kCdRom) {
      m.kind = kCdRom;
      Log(1, Name + " DriveType: CDROM");
    } else if (now->driveClass == plat::DriveClass::kFixed) {
      m.kind = kFixed;
      Log(1, Name + " DriveType: HDD");
    } else {
      m.kind = kRemovable;
      Log(1, Name + " DriveType: Removable");
    }

    // Step 2: measure the medium under a read claim of our own.
    plat::FileSystemProbe probe;
    bool probed = false;
    if (AcquireReadLock()) {
      plat::Geometry g;
      std::uint32_t geometryError = Handle_.QueryGeometry(&g);
      if (m.kind == kCdRom) {
        if (geometryError != plat::ERROR_SUCCESS) {
          Log(1, Name + " CDGDGEX failure: GLE=" + std::to_string(geometryError));
        } else {
          Log(1, Name + " CDGDGEX success: DS = " + std::to_string(g.sizeBytes) +
                     " Cyl=" + std::to_string(g.Cylinders()) + " MT=" +
                     std::to_string(kRemovableMedia) + " TPC=" + std::to_string(g.heads) +
                     " SPT=" + std::to_string(g.sectorsPerTrack) +
                     " BPS=" + std::to_string(g.bytesPerSector));
          // A drive without a disc reports a size of one sector or none.
          if (g.bytesPerSector != 0 && g.sizeBytes > g.bytesPerSector) {
            m.ready = true;
            m.formatted = true;
            m.blockSize = g.bytesPerSector;
            m.blockCount = g.sizeBytes / g.bytesPerSector;
          }
        }
      } else {
        bool floppyDrive = now && now->driveClass == plat::DriveClass::kFloppy;
        bool hasMedium = geometryError == plat::ERROR_SUCCESS && g.sizeBytes > 0;
        std::uint32_t noMediumError =
            geometryError != plat::ERROR_SUCCESS ? geometryError : plat::ERROR_NOT_READY;

        // Partition information: start and length of the drive.
        bool partitionKnown = false;
        if (floppyDrive) {
          Log(1, Name + " DGPI failure: GLE=" + std::to_string(plat::ERROR_INVALID_FUNCTION));
        } else if (!hasMedium) {
          Log(1, Name + " DGPI failure: GLE=" + std::to_string(noMediumError));
        } else {
          partitionKnown = true;
          Log(1, Name + " DGPI success: SO=" + std::to_string(now->startSector * 512) +
                     " PL=" + std::to_string(g.sizeBytes) + " HS=" +
                     std::to_string(now->startSector) + " PN=" +
                     std::to_string(now->partitionNumber) + " PT=0 BI=0 RECP=1 REWP=0");
        }

        // Disk geometry and media type.
        bool geometryKnown = false;
        if (!hasMedium) {
          Log(1, Name + " DGDG failure: GLE=" + std::to_string(noMediumError));
        } else {
          geometryKnown = true;
          int mediaType = kFixedMedia;
          if (floppyDrive) {
            const plat::FloppyFormat* f = plat::FindFloppyFormat(g.sizeBytes);
            mediaType = f ? f->mediaType : kUnknownMedia;
          } else if (m.kind == kRemovable) {
            mediaType = kRemovableMedia;
          }
          Log(1, Name + " DGDG success: Cyl=" + std::to_string(g.Cylinders()) +
                     " MT=" + std::to_string(mediaType) + " TPC=" + std::to_string(g.heads) +
                     " SPT=" + std::to_string(g.sectorsPerTrack) +
                     " BPS=" + std::to_string(g.bytesPerSector));
          if (mediaType != kRemovableMedia && mediaType != kFixedMedia) {
            m.kind = kFloppy;
            Log(1, Name + " DriveType: Floppy");
          }
        }

        // The file-system probe stands where the free-space query was.
        auto probeFileSystem = [&] {
          probe = plat::ProbeFileSystem(Handle_);
          probed = true;
          if (probe.found) {
            Log(1, Name + " GDFS success: SPC=1 BPS=" +
                       std::to_string(probe.blockSize ? probe.blockSize : g.bytesPerSector) +
                       " NOFC=0 TNOC=0 FS=" + probe.type);
            m.formatted = true;
          } else {
            Log(1, Name + " GDFS failure: GLE=" +
                       std::to_string(plat::ERROR_UNRECOGNIZED_VOLUME));
          }
        };

        std::int64_t cylinders = g.Cylinders();
        if (partitionKnown && geometryKnown && g.bytesPerSector != 0 && g.sizeBytes != 0) {
          m.ready = true;
          m.blockSize = g.bytesPerSector;
          m.blockCount = g.sizeBytes / g.bytesPerSector;
          probeFileSystem();
        } else if (geometryKnown && m.kind == kFloppy && cylinders != 0 && g.heads != 0 &&
                   g.sectorsPerTrack != 0 && g.bytesPerSector != 0) {
          probeFileSystem();
          m.ready = true;
          m.blockSize = g.bytesPerSector;
          m.blockCount = std::int64_t{g.heads} * g.sectorsPerTrack * cylinders;
        }
      }
      ReleaseReadLock();
    }

    // Step 3: the label, also when the drive is not ready.
    std::string label;
    if (present) label = plat::VolumeLabel(System_, *now, probed ? &probe : nullptr);

    bool changed = false;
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
