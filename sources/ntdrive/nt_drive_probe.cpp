// The probe of a drive's medium, on a thread of its own.
//
// The queries keep the meanings that the drive list relies on, in Linux
// terms:
//   CD geometry      sector size and size of the medium (ioctl BLKSSZGET,
//                    BLKGETSIZE64); a size of at most one sector is no medium
//   partition info   the drive's start and length; floppy drives have none
//   disk geometry    sector size, heads and sectors per track (HDIO_GETGEO)
//                    and the media type: removable 11, fixed 12, a floppy
//                    format's own number; no medium: not ready (21)
//   free space       libblkid finds a file system on the medium: formatted;
//                    without one, the partitions its partition table lists
//   volume name      the udev database's label, else the file system's
//   read access      access(R_OK) on the device node, without opening it: a
//                    device the user may not read (on Debian disks are
//                    root:disk 0660) is not ready, with last error 5; so is a
//                    device whose open is refused with EACCES or EPERM
#include "nt_drive_probe.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/last_error.h"
#include "platform/volume_probe.h"
#include "plugin/data_source.h"

namespace ntdrive {
namespace {

// Windows media types that mark a disk rather than a floppy.
constexpr int kRemovableMedia = 11;
constexpr int kFixedMedia = 12;
constexpr int kUnknownMedia = 0;

// The file-system probe of the medium, kept for the label.
struct Medium {
  plat::FileSystemProbe probe;
  bool probed = false;
};

// The query lines of one source: its name, then the text, at level 1.
class QueryLog {
 public:
  QueryLog(ProbeAnswer* answer, const std::string& name) : answer_(answer), name_(name) {}
  void operator()(const std::string& text) const { answer_->lines.push_back({1, name_ + text}); }

 private:
  ProbeAnswer* answer_;
  const std::string& name_;
};

std::string Number(std::int64_t value) { return std::to_string(value); }

// A CD-ROM drive: the disc's size and sector size. A drive without a disc
// reports a size of one sector or none.
void MeasureCdRom(const QueryLog& log, std::uint32_t geometryError, const plat::Geometry& g,
                  ProbeAnswer* a) {
  if (geometryError != plat::ERROR_SUCCESS) {
    log(" CDGDGEX failure: GLE=" + Number(geometryError));
    return;
  }
  log(" CDGDGEX success: DS = " + Number(g.sizeBytes) + " Cyl=" + Number(g.Cylinders()) +
      " MT=" + Number(kRemovableMedia) + " TPC=" + Number(g.heads) +
      " SPT=" + Number(g.sectorsPerTrack) + " BPS=" + Number(g.bytesPerSector));
  if (g.bytesPerSector != 0 && g.sizeBytes > g.bytesPerSector) {
    a->ready = true;
    a->formatted = true;
    a->blockSize = g.bytesPerSector;
    a->blockCount = g.sizeBytes / g.bytesPerSector;
  }
}

// The file-system probe stands where the free-space query was.
void ProbeFormatted(const QueryLog& log, const plat::VolumeHandle& handle, const plat::Geometry& g,
                    Medium* medium, ProbeAnswer* a) {
  medium->probe = plat::ProbeFileSystem(handle);
  medium->probed = true;
  if (!medium->probe.found) {
    log(" GDFS failure: GLE=" + Number(plat::ERROR_UNRECOGNIZED_VOLUME));
    // A whole disk whose file systems lie in its partitions.
    a->partitions = plat::CountPartitions(handle);
    return;
  }
  log(" GDFS success: SPC=1 BPS=" +
      Number(medium->probe.blockSize ? medium->probe.blockSize : g.bytesPerSector) +
      " NOFC=0 TNOC=0 FS=" + medium->probe.type);
  a->formatted = true;
}

// Any other drive: its partition information and geometry, then the
// partition way (the drive's length) or, for a floppy medium, the floppy way
// (cylinders x heads x sectors).
void MeasureDisk(const QueryLog& log, const plat::DriveEntry& drive,
                 const plat::VolumeHandle& handle, std::uint32_t geometryError,
                 const plat::Geometry& g, Medium* medium, ProbeAnswer* a) {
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
  } else if (a->kind == CDataSource::kRemovable) {
    mediaType = kRemovableMedia;
  }
  log(" DGDG success: Cyl=" + Number(g.Cylinders()) + " MT=" + Number(mediaType) + " TPC=" +
      Number(g.heads) + " SPT=" + Number(g.sectorsPerTrack) + " BPS=" + Number(g.bytesPerSector));
  if (mediaType != kRemovableMedia && mediaType != kFixedMedia) {
    a->kind = CDataSource::kFloppy;
    log(" DriveType: Floppy");
  }

  if (partitionKnown && g.bytesPerSector != 0) {
    a->ready = true;
    a->blockSize = g.bytesPerSector;
    a->blockCount = g.sizeBytes / g.bytesPerSector;
    ProbeFormatted(log, handle, g, medium, a);
  } else if (a->kind == CDataSource::kFloppy && g.Cylinders() != 0 && g.bytesPerSector != 0) {
    ProbeFormatted(log, handle, g, medium, a);
    a->ready = true;
    a->blockSize = g.bytesPerSector;
    a->blockCount = std::int64_t{g.heads} * g.sectorsPerTrack * g.Cylinders();
  }
}

void Measure(const QueryLog& log, const ProbeInput& input, const plat::VolumeHandle& handle,
             Medium* medium, ProbeAnswer* a) {
  plat::Geometry g;
  std::uint32_t geometryError = handle.QueryGeometry(&g);
  if (a->kind == CDataSource::kCdRom) {
    MeasureCdRom(log, geometryError, g, a);
  } else {
    MeasureDisk(log, input.present ? *input.now : input.drive, handle, geometryError, g, medium,
                a);
  }
}

}  // namespace

ProbeInput::Descriptor& ProbeInput::Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) ::close(fd);
    fd = std::exchange(other.fd, -1);
  }
  return *this;
}

ProbeInput::Descriptor::~Descriptor() {
  if (fd >= 0) ::close(fd);
}

ProbeAnswer RunProbe(ProbeInput& input) {
  ProbeAnswer a;
  for (std::string& line : input.lines) a.lines.push_back({1, std::move(line)});
  input.lines.clear();
  a.kind = input.kind;
  a.denied = input.accessDeniedBefore;
  QueryLog log(&a, input.name);
  const plat::VolumeSystem& system = input.system;

  // Read access to the node, asked without an open. A held claim has the
  // device open already.
  if (input.present && !input.claimHeld) {
    const int accessError = system.Io().ReadAccess(system.Path(input.devicePath));
    a.denied = accessError == EACCES || accessError == EPERM;
  }

  // The medium, through a descriptor of our own (the open checks once more
  // that the name still belongs to this device). While a claim is held the
  // device stays open and no open checks it: the probe reads through a
  // second open of the claim's node (or a duplicate of the claim's
  // descriptor), and a drive that is gone then has
  // no medium, whatever its old descriptor still answers. The mode may let
  // the user read and the open still be refused (a device cgroup, a
  // security module, a container): that drive is not accessible either.
  Medium medium;
  if (!a.denied && input.claimHeld) {
    if (input.present && input.held.fd >= 0) {
      const plat::VolumeHandle handle =
          plat::VolumeHandle::Adopt(system, *input.now, std::exchange(input.held.fd, -1));
      Measure(log, input, handle, &medium, &a);
    }
  } else if (!a.denied) {
    plat::VolumeHandle handle;
    a.opened = true;
    a.openError = plat::VolumeHandle::Open(system, input.drive, false, &handle);
    if (a.openError == plat::ERROR_SUCCESS) {
      Measure(log, input, handle, &medium, &a);
    } else {
      // A refusal already reported (with its remedy) is not logged at every
      // try.
      if (!(a.openError == plat::ERROR_ACCESS_DENIED && input.accessDeniedBefore)) {
        a.lines.push_back(
            {4, "Error opening " + input.devicePath + ": " + std::to_string(a.openError)});
      }
      a.denied = a.openError == plat::ERROR_ACCESS_DENIED;
    }
  }

  // The label, also when the drive is not ready.
  if (input.present) {
    a.label = plat::VolumeLabel(system, *input.now, medium.probed ? &medium.probe : nullptr);
  }
  return a;
}

DriveProbe::DriveProbe(ProbeInput input, std::chrono::steady_clock::time_point deadline)
    : input_(std::move(input)), deadline_(deadline) {}

std::shared_ptr<DriveProbe> DriveProbe::Start(ProbeInput input, std::chrono::milliseconds wait) {
  std::shared_ptr<DriveProbe> probe(
      new DriveProbe(std::move(input), std::chrono::steady_clock::now() + wait));
  try {
    // The thread keeps the probe alive: nobody waits for it beyond the
    // deadline, and it may still run when its source is gone.
    std::thread([probe] { probe->Run(); }).detach();
  } catch (const std::system_error&) {
    probe->Run();
  }
  return probe;
}

void DriveProbe::Run() {
  ProbeAnswer answer;
  try {
    answer = RunProbe(input_);
  } catch (...) {
    // Nothing found (out of memory): not ready.
    answer = ProbeAnswer{};
    answer.kind = input_.kind;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  answer_ = std::move(answer);
  done_ = true;
  answered_.notify_all();
}

bool DriveProbe::WaitForAnswer() {
  std::unique_lock<std::mutex> lock(mutex_);
  return answered_.wait_until(lock, deadline_, [&] { return done_; });
}

ProbeAnswer DriveProbe::TakeAnswer() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::move(answer_);
}

}  // namespace ntdrive
