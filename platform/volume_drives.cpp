#include "platform/volume_drives.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "platform/last_error.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

// A kernel name never holds a slash and is never a dot entry; sysfs writes a
// slash of the node name ("cciss/c0d0") as "!".
bool IsKernelName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool ParseDevNumbers(std::string_view text, std::uint32_t* major, std::uint32_t* minor) {
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const char* end = text.data() + text.size();
  auto r1 = std::from_chars(text.data(), text.data() + colon, *major);
  auto r2 = std::from_chars(text.data() + colon + 1, end, *minor);
  return r1.ec == std::errc() && r1.ptr == text.data() + colon && r2.ec == std::errc() &&
         r2.ptr != text.data() + colon + 1;
}

std::string ClassDir(const VolumeSystem& system) { return system.Path("/sys/class/block"); }

// The folder of a sysfs device; partitions lie inside their disk's folder.
std::optional<fs::path> DeviceDir(const VolumeSystem& system, const std::string& name) {
  std::error_code ec;
  fs::path dir = fs::canonical(ClassDir(system) + "/" + name, ec);
  if (ec) return std::nullopt;
  return dir;
}

std::int64_t NumberOr(const fs::path& file, std::int64_t fallback) {
  return ReadSysfsNumber(file.string()).value_or(fallback);
}

DriveClass ClassOf(const std::string& name, bool removable) {
  if (name.rfind("sr", 0) == 0) return DriveClass::kCdRom;
  if (name.rfind("fd", 0) == 0) return DriveClass::kFloppy;
  return removable ? DriveClass::kRemovable : DriveClass::kFixed;
}

bool HasHolders(const VolumeSystem& system, const std::string& name) {
  std::error_code ec;
  fs::directory_iterator it(ClassDir(system) + "/" + name + "/holders", ec);
  return !ec && it != fs::directory_iterator();
}

// One line of the mount table: its mount id, the device numbers, the mount
// point (escapes left as they are; only "/" is compared) and the mount source.
struct MountRecord {
  std::uint64_t id = 0;
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::string mountPoint;
  std::string source;
};

// Largest mount table read, in bytes; a table that reaches it may go on
// past it and so is not known whole.
constexpr std::size_t kMaxMountTableBytes = std::size_t{16} << 20;

// The mount table; nothing when it cannot be read whole (a write claim is
// then refused, since a mount of the drive could not be ruled out).
std::optional<std::vector<MountRecord>> ReadMountTable(const VolumeSystem& system) {
  std::vector<MountRecord> records;
  std::optional<std::string> text =
      ReadSmallFile(system.Path("/proc/self/mountinfo"), kMaxMountTableBytes);
  if (!text || text->size() >= kMaxMountTableBytes) return std::nullopt;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string id, parent, numbers, root, point, field;
    if (!(fields >> id >> parent >> numbers >> root >> point)) continue;
    MountRecord r;
    if (!ParseDevNumbers(numbers, &r.major, &r.minor)) continue;
    std::from_chars(id.data(), id.data() + id.size(), r.id);
    r.mountPoint = point;
    // Optional fields run up to a lone "-"; then file-system type and source.
    while (fields >> field && field != "-") {
    }
    std::string type;
    fields >> type >> r.source;
    records.push_back(std::move(r));
  }
  return records;
}

bool IsMountOf(const VolumeSystem& system, const MountRecord& m, const DriveEntry& d) {
  if (m.major == d.identity.major && m.minor == d.identity.minor) return true;
  if (m.source == d.devPath) return true;
  // File systems with anonymous device numbers (btrfs) name the node through
  // another path (/dev/mapper/..., /dev/disk/by-uuid/...).
  if (!system.ImageNodes() && m.source.rfind("/dev/", 0) == 0) {
    struct stat st;
    if (::stat(m.source.c_str(), &st) == 0 && S_ISBLK(st.st_mode) &&
        st.st_rdev == makedev(d.identity.major, d.identity.minor)) {
      return true;
    }
  }
  return false;
}

bool InUse(const VolumeSystem& system, const std::vector<MountRecord>& mounts,
           const DriveEntry& d) {
  if (HasHolders(system, d.name)) return true;
  return std::any_of(mounts.begin(), mounts.end(),
                     [&](const MountRecord& m) { return IsMountOf(system, m, d); });
}

}  // namespace

std::optional<DriveEntry> ReadDrive(const VolumeSystem& system, const std::string& name) {
  if (!IsKernelName(name)) return std::nullopt;
  std::optional<fs::path> dir = DeviceDir(system, name);
  if (!dir) return std::nullopt;
  std::optional<std::string> devText = ReadSmallFile((*dir / "dev").string(), 64);
  DriveEntry e;
  if (!devText || !ParseDevNumbers(devText->substr(0, devText->find('\n')), &e.identity.major,
                                   &e.identity.minor)) {
    return std::nullopt;
  }
  e.name = name;
  e.devPath = "/dev/" + name;
  std::replace(e.devPath.begin() + 5, e.devPath.end(), '!', '/');
  e.partitionNumber = static_cast<int>(NumberOr(*dir / "partition", 0));
  fs::path diskDir = *dir;
  e.disk = name;
  if (e.partitionNumber > 0) {
    diskDir = dir->parent_path();
    e.disk = diskDir.filename().string();
    e.startSector = NumberOr(*dir / "start", 0);
  }
  std::int64_t sectors = NumberOr(*dir / "size", 0);
  e.sizeBytes = sectors > 0 && sectors <= INT64_MAX / 512 ? sectors * 512 : 0;
  e.readOnly = NumberOr(*dir / "ro", 0) != 0;
  e.identity.diskseq = static_cast<std::uint64_t>(NumberOr(diskDir / "diskseq", 0));
  std::int64_t lbs = NumberOr(diskDir / "queue" / "logical_block_size", 512);
  e.logicalBlockSize = lbs >= 512 && lbs <= 65536 ? static_cast<std::uint32_t>(lbs) : 512;
  e.driveClass = ClassOf(e.disk, NumberOr(diskDir / "removable", 0) == 1);
  return e;
}

std::vector<DriveEntry> ListDrives(const VolumeSystem& system) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const fs::directory_entry& d : fs::directory_iterator(ClassDir(system), ec)) {
    names.push_back(d.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::vector<DriveEntry> drives;
  for (const std::string& name : names) {
    if (NumberOr(ClassDir(system) + "/" + name + "/hidden", 0) != 0) continue;
    std::optional<DriveEntry> e = ReadDrive(system, name);
    if (!e) continue;
    if (e->sizeBytes == 0 && e->driveClass == DriveClass::kFixed) continue;
    drives.push_back(std::move(*e));
  }
  return drives;
}

std::vector<std::string> PartitionsOf(const VolumeSystem& system, const std::string& disk) {
  std::vector<std::string> parts;
  std::optional<fs::path> dir = DeviceDir(system, disk);
  if (!dir) return parts;
  std::error_code ec;
  for (const fs::directory_entry& d : fs::directory_iterator(*dir, ec)) {
    std::error_code ec2;
    if (d.is_directory(ec2) && fs::exists(d.path() / "partition", ec2)) {
      parts.push_back(d.path().filename().string());
    }
  }
  std::sort(parts.begin(), parts.end());
  return parts;
}

std::optional<DriveEntry> DriveOfNumber(const VolumeSystem& system, dev_t device) {
  const std::uint32_t maj = major(device);
  const std::uint32_t min = minor(device);
  std::error_code ec;
  fs::path dir = fs::canonical(
      system.Path("/sys/dev/block/" + std::to_string(maj) + ":" + std::to_string(min)), ec);
  if (ec) return std::nullopt;
  std::optional<DriveEntry> e = ReadDrive(system, dir.filename().string());
  // The name must lead back to the same numbers (a device replaced meanwhile).
  if (!e || e->identity.major != maj || e->identity.minor != min) return std::nullopt;
  return e;
}

namespace {

// The drive that holds a file system: the device of its number, or for a file
// system with an anonymous number (btrfs) the node that the mount-table line
// of mountId, or the lines of the number, name as source (followed through
// /dev/disk/... and /dev/mapper/... links).
std::optional<DriveEntry> DriveOfFileSystem(const VolumeSystem& system, dev_t fileSystem,
                                            std::optional<std::uint64_t> mountId) {
  if (std::optional<DriveEntry> e = DriveOfNumber(system, fileSystem)) return e;
  std::optional<std::vector<MountRecord>> mounts = ReadMountTable(system);
  if (!mounts) return std::nullopt;
  for (const MountRecord& m : *mounts) {
    const bool ofFile = mountId ? m.id == *mountId : makedev(m.major, m.minor) == fileSystem;
    if (!ofFile || m.source.rfind("/dev/", 0) != 0) continue;
    std::error_code ec;
    fs::path node = fs::canonical(system.Path(m.source), ec);
    if (ec) continue;
    if (std::optional<DriveEntry> e = ReadDrive(system, node.filename().string())) return e;
  }
  return std::nullopt;
}

}  // namespace

bool FileSystemOnDisk(const VolumeSystem& system, dev_t fileSystem, dev_t device,
                      std::optional<std::uint64_t> mountId) {
  if (fileSystem == device) return true;
  std::optional<DriveEntry> scanned = DriveOfNumber(system, device);
  if (!scanned) return false;
  std::optional<DriveEntry> holder = DriveOfFileSystem(system, fileSystem, mountId);
  return holder && holder->disk == scanned->disk;
}

std::uint32_t CheckWriteClaim(const VolumeSystem& system, const DriveEntry& drive) {
  std::optional<std::vector<MountRecord>> table = ReadMountTable(system);
  if (!table) return ERROR_SHARING_VIOLATION;
  const std::vector<MountRecord>& mounts = *table;
  std::vector<DriveEntry> family;  // the whole disk and all its partitions
  if (std::optional<DriveEntry> disk = ReadDrive(system, drive.disk)) family.push_back(*disk);
  for (const std::string& part : PartitionsOf(system, drive.disk)) {
    if (std::optional<DriveEntry> e = ReadDrive(system, part)) family.push_back(*e);
  }
  for (const DriveEntry& member : family) {
    for (const MountRecord& m : mounts) {
      if (m.mountPoint == "/" && IsMountOf(system, m, member)) return ERROR_SHARING_VIOLATION;
    }
  }
  if (InUse(system, mounts, drive)) return ERROR_SHARING_VIOLATION;
  for (const DriveEntry& member : family) {
    bool isDisk = member.partitionNumber == 0;
    bool related = drive.partitionNumber == 0 ? !isDisk : isDisk;
    if (related && InUse(system, mounts, member)) return ERROR_SHARING_VIOLATION;
  }
  if (drive.readOnly) return ERROR_WRITE_PROTECT;
  return ERROR_SUCCESS;
}

}  // namespace plat
