#include "platform/volume_drives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <set>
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

// Most devices followed down one chain beneath a drive (a file system on
// LUKS on LVM on md RAID is three); the visited set alone already ends every
// walk, this bounds its depth as well.
constexpr int kMaxStackDepth = 8;

// Longest loop/backing_file text read, in bytes (the kernel shows at most a
// page of the path).
constexpr std::size_t kMaxBackingFileBytes = 4096;

// The walk beneath a drive: the devices whose sysfs folders were read, and
// the whole disks found.
struct StackWalk {
  bool followLoopFiles = false;
  std::set<std::string> visited;
  std::set<std::string> disks;
};

void CollectDisks(const VolumeSystem& system, const DriveEntry& drive, int depth, StackWalk* walk);

// The drive that the backing file of loop device name lies on (for a backing
// block device, that device); nothing when name is no loop device or the file
// cannot be examined (deleted, or named in another mount namespace).
std::optional<DriveEntry> DriveOfLoopFile(const VolumeSystem& system, const std::string& name) {
  std::optional<std::string> text =
      ReadSmallFile(ClassDir(system) + "/" + name + "/loop/backing_file", kMaxBackingFileBytes);
  if (!text) return std::nullopt;
  std::string path = text->substr(0, text->find('\n'));
  if (path.empty() || path[0] != '/') return std::nullopt;
  path = system.Path(path);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  if (S_ISBLK(st.st_mode)) return DriveOfNumber(system, st.st_rdev);
  std::optional<std::uint64_t> mountId;
  struct statx sx;
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &sx) == 0 && (sx.stx_mask & STATX_MNT_ID))
    mountId = sx.stx_mnt_id;
  return DriveOfFileSystem(system, st.st_dev, mountId);
}

// Follows the devices that name is stacked on: its sysfs slaves (device
// mapper, md RAID) and, when the walk asks for it, a loop device's backing
// file.
void CollectBeneath(const VolumeSystem& system, const std::string& name, int depth,
                    StackWalk* walk) {
  if (!walk->visited.insert(name).second) return;
  std::vector<std::string> lower;
  std::error_code ec;
  for (fs::directory_iterator it(ClassDir(system) + "/" + name + "/slaves", ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    lower.push_back(it->path().filename().string());
  }
  for (const std::string& slave : lower) {
    if (std::optional<DriveEntry> e = ReadDrive(system, slave)) {
      CollectDisks(system, *e, depth + 1, walk);
    }
  }
  if (walk->followLoopFiles) {
    if (std::optional<DriveEntry> e = DriveOfLoopFile(system, name)) {
      CollectDisks(system, *e, depth + 1, walk);
    }
  }
}

void CollectDisks(const VolumeSystem& system, const DriveEntry& drive, int depth, StackWalk* walk) {
  walk->disks.insert(drive.disk);
  if (depth >= kMaxStackDepth) return;
  // A partition of a stacked disk (md0p1, loop0p1) is stacked through its disk.
  CollectBeneath(system, drive.name, depth, walk);
  CollectBeneath(system, drive.disk, depth, walk);
}

// The whole disks that drive's data lies on: its own disk and every disk
// beneath the devices it is stacked on.
std::set<std::string> DisksBeneath(const VolumeSystem& system, const DriveEntry& drive,
                                   bool followLoopFiles) {
  StackWalk walk;
  walk.followLoopFiles = followLoopFiles;
  CollectDisks(system, drive, 0, &walk);
  return walk.disks;
}

}  // namespace

bool FileSystemOnDisk(const VolumeSystem& system, dev_t fileSystem, dev_t device,
                      std::optional<std::uint64_t> mountId) {
  if (fileSystem == device) return true;
  std::optional<DriveEntry> scanned = DriveOfNumber(system, device);
  if (!scanned) return false;
  std::optional<DriveEntry> holder = DriveOfFileSystem(system, fileSystem, mountId);
  if (!holder) return false;
  // Writing into a loop device's file system writes into its backing file;
  // writing beside a scanned loop device's backing file never changes it.
  const std::set<std::string> written = DisksBeneath(system, *holder, true);
  const std::set<std::string> scannedDisks = DisksBeneath(system, *scanned, false);
  return std::any_of(written.begin(), written.end(),
                     [&](const std::string& disk) { return scannedDisks.count(disk) != 0; });
}

std::optional<DriveEntry> DriveOfNode(const VolumeSystem& system, const std::string& nodePath) {
  constexpr std::string_view kDev = "/dev/";
  if (nodePath.rfind(kDev, 0) == 0) {
    std::string name = nodePath.substr(kDev.size());
    std::replace(name.begin(), name.end(), '/', '!');
    if (std::optional<DriveEntry> e = ReadDrive(system, name)) return e;
  }
  if (system.ImageNodes()) return std::nullopt;
  struct stat st;
  if (::stat(nodePath.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return std::nullopt;
  return DriveOfNumber(system, st.st_rdev);
}

bool FolderOnSourceDisk(const VolumeSystem& system, const std::string& folder,
                        const std::string& sourcePath) {
  std::optional<dev_t> device;
  if (std::optional<DriveEntry> drive = DriveOfNode(system, sourcePath)) {
    device = makedev(drive->identity.major, drive->identity.minor);
  } else if (!system.ImageNodes()) {
    // A node that sysfs does not list still compares by its number.
    struct stat st;
    if (::stat(sourcePath.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) device = st.st_rdev;
  }
  if (!device) return false;
  std::optional<FileSystemRef> fileSystem = FileSystemOfFolder(folder);
  return fileSystem && FileSystemOnDisk(system, fileSystem->device, *device, fileSystem->mountId);
}

std::string DiskModel(const VolumeSystem& system, const DriveEntry& drive, std::size_t maxLength) {
  auto field = [&](const char* name) {
    std::string text =
        ReadSmallFile(ClassDir(system) + "/" + drive.disk + "/device/" + name, 1024).value_or("");
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
  };
  if (!IsKernelName(drive.disk)) return {};
  std::string vendor = field("vendor");
  std::string model = field("model");
  std::string text = vendor.empty() || model.empty() ? vendor + model : vendor + " " + model;
  if (text.size() > maxLength) text.resize(maxLength);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return text;
}

std::optional<FileSystemRef> FileSystemAt(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileSystemRef ref{st.st_dev, std::nullopt};
  struct statx sx;
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &sx) == 0 && (sx.stx_mask & STATX_MNT_ID))
    ref.mountId = sx.stx_mnt_id;
  return ref;
}

std::optional<FileSystemRef> FileSystemOfFolder(const std::string& folder) {
  if (folder.empty()) return std::nullopt;
  std::string path = folder;
  // Every step drops one component, so the walk ends at "/" or ".".
  for (;;) {
    if (std::optional<FileSystemRef> ref = FileSystemAt(path)) return ref;
    if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
      if (path == ".") return std::nullopt;
      path = ".";
    } else if (slash == 0) {
      if (path == "/") return std::nullopt;
      path = "/";
    } else {
      path.resize(slash);
    }
  }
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
