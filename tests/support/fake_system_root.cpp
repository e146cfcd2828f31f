/*
 * Builds a throwaway root folder that mimics the kernel's sysfs, /dev, mountinfo and udev data for
 * block devices, so that code under test can be pointed at it. Devices live in devices_ with a
 * parallel diskOf_ holding each partition's disk name (empty for a disk); DeviceDir derives every
 * sysfs folder from that pair, so both vectors must always change together. Adding a device writes
 * its attribute files, its class and by-number symlinks and, optionally, a node file sized to the
 * medium. The mount table is rewritten whole each time. ScriptedBlockIo wraps block I/O with
 * scripted interruptions, failures and short transfers, and logs its transfers and syncs.
 */
#include "tests/support/fake_system_root.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace zvtest {
namespace {

namespace fs = std::filesystem;

// Formats a device number as major:minor, the form the dev file and the /sys/dev/block names use;
// 8 and 1 give 8:1.
std::string DevText(std::uint32_t major, std::uint32_t minor) {
  return std::to_string(major) + ":" + std::to_string(minor);
}

// Stores v little-endian: 512 (0x0200) puts 0x00 at at and 0x02 at at + 1, which must lie inside
// b.
void PutLE16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

// Creates a uniquely named folder under the temporary directory and throws when mkdtemp fails, so
// no object exists without a root.
FakeSystemRoot::FakeSystemRoot() {
  std::string tmpl = (fs::temp_directory_path() / "zv-fakeroot-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  CreateLayout();
}

// Deletes whatever the given folder already holds before building, so files from an earlier run
// never reach a test.
FakeSystemRoot::FakeSystemRoot(std::string folder) : root_(std::move(folder)) {
  std::error_code ec;
  fs::remove_all(root_, ec);
  fs::create_directories(root_);
  CreateLayout();
}

void FakeSystemRoot::CreateLayout() {
  fs::create_directories(root_ + "/sys/class/block");
  fs::create_directories(root_ + "/sys/dev/block");
  fs::create_directories(root_ + "/sys/devices/virtual/block");
  fs::create_directories(root_ + "/dev");
  fs::create_directories(root_ + "/proc/self");
  fs::create_directories(root_ + "/run/udev/data");
  // Writes the first mountinfo, holding only the fixed entries, so the file exists before any
  // Mount.
  UnmountAll();
}

FakeSystemRoot::~FakeSystemRoot() {
  std::error_code ec;
  // Errors are ignored, so destruction never throws.
  fs::remove_all(root_, ec);
}

void FakeSystemRoot::WriteFile(const std::string& path, const std::string& text) const {
  // Creates or truncates the file; the stream state is not checked, so callers create parent
  // folders first.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Disks sit directly under the virtual block folder and partitions under their disk's folder, as
// sysfs lays them out: sdb1 of disk sdb maps to .../virtual/block/sdb/sdb1. The first entry with
// the name wins; an unknown name throws.
std::string FakeSystemRoot::DeviceDir(const std::string& name) const {
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    if (devices_[i].name != name) continue;
    std::string base = root_ + "/sys/devices/virtual/block/";
    return diskOf_[i].empty() ? base + name : base + diskOf_[i] + "/" + name;
  }
  throw std::runtime_error("no fake device " + name);
}

// The reference points into devices_, so a later push_back or erase can invalidate it; an unknown
// name throws.
FakeSystemRoot::Device& FakeSystemRoot::Find(const std::string& name) {
  for (Device& d : devices_) {
    if (d.name == name) return d;
  }
  throw std::runtime_error("no fake device " + name);
}

void FakeSystemRoot::WriteDevice(const std::string& dir, const Device& d, bool isPartition) {
  fs::create_directories(dir + "/holders");
  WriteFile(dir + "/dev", DevText(d.major, d.minor) + "\n");
  // size is in 512-byte sectors whatever the logical block size: 1474560 bytes give 2880.
  WriteFile(dir + "/size", std::to_string(d.sizeBytes / 512) + "\n");
  WriteFile(dir + "/ro", d.readOnly ? "1\n" : "0\n");
  // Only whole disks get removable, the queue folder and diskseq; a diskseq of zero writes no
  // file.
  if (!isPartition) {
    fs::create_directories(dir + "/queue");
    WriteFile(dir + "/removable", d.removable ? "1\n" : "0\n");
    WriteFile(dir + "/queue/logical_block_size", std::to_string(d.logicalBlockSize) + "\n");
    if (d.diskseq) WriteFile(dir + "/diskseq", std::to_string(d.diskseq) + "\n");
  }
  std::string link = root_ + "/sys/class/block/" + d.name;
  std::error_code ec;
  // Old links and nodes go first because creating a symlink over an existing path fails; relative
  // targets keep the links valid wherever the root sits.
  fs::remove(link, ec);
  fs::create_directory_symlink(fs::relative(dir, root_ + "/sys/class/block"), link);
  std::string byNumber = root_ + "/sys/dev/block/" + DevText(d.major, d.minor);
  fs::remove(byNumber, ec);
  fs::create_directory_symlink(fs::relative(dir, root_ + "/sys/dev/block"), byNumber);
  std::string node = root_ + "/dev/" + d.name;
  fs::remove(node, ec);
  // Resizing the empty node makes it the medium's length, reading back as zeros.
  if (d.withNode) {
    WriteFile(node, "");
    fs::resize_file(node, static_cast<std::uintmax_t>(d.sizeBytes));
  }
}

void FakeSystemRoot::AddDisk(const Device& disk) {
  // Adding a disk again replaces it together with its partitions, which Remove finds through
  // diskOf_.
  Remove(disk.name);
  devices_.push_back(disk);
  // Pushed before DeviceDir runs, which indexes diskOf_ with the position found in devices_.
  diskOf_.push_back("");
  WriteDevice(DeviceDir(disk.name), disk, false);
}

void FakeSystemRoot::AddPartition(const std::string& disk, const Device& part, int number,
                                  std::int64_t startSector) {
  devices_.push_back(part);
  diskOf_.push_back(disk);
  std::string dir = DeviceDir(part.name);
  WriteDevice(dir, part, true);
  // partition holds the number and start the first sector, as sysfs gives them.
  WriteFile(dir + "/partition", std::to_string(number) + "\n");
  WriteFile(dir + "/start", std::to_string(startSector) + "\n");
}

void FakeSystemRoot::Remove(const std::string& name) {
  std::error_code ec;
  // Walks backwards so that erasing entry i leaves the indices still to visit unchanged; a disk's
  // name also matches its partitions through diskOf_, so removing sdb removes sdb1. DeviceDir is
  // called before the erase, while the entry can still be found.
  for (std::size_t i = devices_.size(); i-- > 0;) {
    if (devices_[i].name != name && diskOf_[i] != name) continue;
    fs::remove(root_ + "/sys/class/block/" + devices_[i].name, ec);
    fs::remove(root_ + "/sys/dev/block/" + DevText(devices_[i].major, devices_[i].minor), ec);
    fs::remove(root_ + "/dev/" + devices_[i].name, ec);
    fs::remove_all(DeviceDir(devices_[i].name), ec);
    devices_.erase(devices_.begin() + static_cast<std::ptrdiff_t>(i));
    diskOf_.erase(diskOf_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// Resizes in place: the sysfs size in sectors and the node, which is emptied and then resized, so
// earlier image bytes are lost and a node is created even for a device added without one.
void FakeSystemRoot::SetMedium(const std::string& name, std::int64_t sizeBytes) {
  Device& d = Find(name);
  d.sizeBytes = sizeBytes;
  WriteFile(DeviceDir(name) + "/size", std::to_string(sizeBytes / 512) + "\n");
  std::string node = NodePath(name);
  WriteFile(node, "");
  fs::resize_file(node, static_cast<std::uintmax_t>(sizeBytes));
}

void FakeSystemRoot::SetHolder(const std::string& name, const std::string& holder) {
  WriteFile(DeviceDir(name) + "/holders/" + holder, "");
}

// Records the stacking both ways sysfs shows it: a slaves link under upper pointing at lower, and
// a holders entry naming upper under lower.
void FakeSystemRoot::Stack(const std::string& upper, const std::string& lower) {
  const std::string slaves = DeviceDir(upper) + "/slaves";
  fs::create_directories(slaves);
  fs::create_directory_symlink(fs::relative(DeviceDir(lower), slaves), slaves + "/" + lower);
  SetHolder(lower, upper);
}

void FakeSystemRoot::SetLoopBackingFile(const std::string& name, const std::string& path) {
  fs::create_directories(DeviceDir(name) + "/loop");
  WriteFile(DeviceDir(name) + "/loop/backing_file", path + "\n");
}

void FakeSystemRoot::SetHidden(const std::string& name) {
  WriteFile(DeviceDir(name) + "/hidden", "1\n");
}

void FakeSystemRoot::SetModel(const std::string& name, const std::string& vendor,
                              const std::string& model) {
  const std::string dir = DeviceDir(name) + "/device";
  fs::create_directories(dir);
  WriteFile(dir + "/vendor", vendor);
  WriteFile(dir + "/model", model);
}

// Each mount gets a growing id (the first 30, the next 31), parent 1, the device's number and type
// vfat, then the whole table is rewritten.
void FakeSystemRoot::Mount(const std::string& name, const std::string& mountPoint) {
  const Device& d = Find(name);
  mountLines_.push_back(std::to_string(30 + mountLines_.size()) + " 1 " +
                        DevText(d.major, d.minor) + " / " + mountPoint +
                        " rw,relatime shared:1 - vfat /dev/" + name + " rw");
  WriteMountTable();
}

void FakeSystemRoot::UnmountAll() {
  // Clears only Mount's lines; adopted lines and the fixed /proc and /sys entries stay.
  mountLines_.clear();
  WriteMountTable();
}

void FakeSystemRoot::WriteMountTable() const {
  // Adopted lines come first, then the fixed entries, then mounts in call order; text a test wrote
  // to the file itself is replaced.
  std::string text = adoptedLines_ +
                     "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
                     "22 27 0:21 / /sys rw,relatime - sysfs sysfs rw\n";
  for (const std::string& line : mountLines_) text += line + "\n";
  WriteFile(root_ + "/proc/self/mountinfo", text);
}

// Returns the real device number of path's filesystem when its major is nonzero. For major 0 it
// records a mountinfo line with the real mount id and device number under name, then returns
// fallback instead.
dev_t FakeSystemRoot::AdoptFileSystemOf(const std::string& path, const std::string& name,
                                        dev_t fallback) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot examine " + path);
  if (major(st.st_dev) != 0) return st.st_dev;
  std::uint64_t mountId = 0;
  struct statx sx;
  // Without a mount id from statx the line uses 0.
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &sx) == 0 && (sx.stx_mask & STATX_MNT_ID))
    mountId = sx.stx_mnt_id;
  const std::string line = std::to_string(mountId) + " 27 " +
                           DevText(major(st.st_dev), minor(st.st_dev)) +
                           " / /adopted rw - ext4 /dev/" + name + " rw\n";
  // Kept in adoptedLines_ so that later rewrites by Mount or UnmountAll keep the line at the top.
  adoptedLines_ += line;
  // Put first into the table as it stands (a test may have written its own).
  std::ifstream in(root_ + "/proc/self/mountinfo");
  const std::string table((std::istreambuf_iterator<char>(in)), {});
  WriteFile(root_ + "/proc/self/mountinfo", line + table);
  return fallback;
}

void FakeSystemRoot::SetUdevProperty(const std::string& name, const std::string& key,
                                     const std::string& value) {
  // Appends an E: line to the udev file named b plus the device number, such as b8:0; repeated
  // keys add lines rather than replacing them.
  const Device& d = Find(name);
  std::ofstream(root_ + "/run/udev/data/b" + DevText(d.major, d.minor), std::ios::app)
      << "E:" << key << "=" << value << "\n";
}

std::string FakeSystemRoot::NodePath(const std::string& name) const {
  return root_ + "/dev/" + name;
}

// Overwrites bytes in place without truncating; in|out does not create a file, so the node must
// already exist.
void FakeSystemRoot::WriteImage(const std::string& name, std::int64_t offset,
                                const std::vector<std::uint8_t>& bytes) {
  std::fstream f(NodePath(name), std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(offset);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> FakeSystemRoot::ReadImage(const std::string& name) const {
  std::ifstream f(NodePath(name), std::ios::binary);
  // The node's whole contents, or empty when it is missing.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// A 1.44 MB FAT12 floppy: 2880 sectors of 512 bytes, one reserved sector, two FATs of nine sectors
// and 224 root entries.
std::vector<std::uint8_t> FakeSystemRoot::FatFloppyImage(const std::string& label) {
  std::vector<std::uint8_t> img(1474560, 0);
  const std::uint8_t head[] = {0xEB, 0x3C, 0x90, 'M', 'S', 'W', 'I', 'N', '4', '.', '1'};
  std::memcpy(img.data(), head, sizeof head);
  PutLE16(img, 11, 512);   // bytes per sector
  img[13] = 1;             // sectors per cluster
  PutLE16(img, 14, 1);     // reserved sectors
  img[16] = 2;             // FATs
  PutLE16(img, 17, 224);   // root entries
  PutLE16(img, 19, 2880);  // sectors
  img[21] = 0xF0;          // media descriptor
  PutLE16(img, 22, 9);     // sectors per FAT
  PutLE16(img, 24, 18);    // sectors per track
  PutLE16(img, 26, 2);     // heads
  img[38] = 0x29;          // extended boot signature
  // Bytes 39 to 42 hold the volume serial number.
  img[39] = 0x78;
  img[40] = 0x56;
  img[41] = 0x34;
  img[42] = 0x12;
  // The label is space-padded or cut to FAT's 11 bytes; DATA becomes DATA and seven spaces.
  std::string padded = (label + "           ").substr(0, 11);
  std::memcpy(img.data() + 43, padded.data(), 11);
  std::memcpy(img.data() + 54, "FAT12   ", 8);
  img[510] = 0x55;
  img[511] = 0xAA;
  // The FATs start at sectors 1 and 10; each begins with F0 FF FF, the media byte and the two
  // reserved entries.
  for (std::size_t fat : {std::size_t{512}, std::size_t{512 + 9 * 512}}) {
    img[fat] = 0xF0;
    img[fat + 1] = 0xFF;
    img[fat + 2] = 0xFF;
  }
  // Sector 1 + 2 * 9 = 19, byte 9728; its first entry repeats the label.
  std::size_t rootDir = 19 * 512;  // after the reserved sector and two FATs
  std::memcpy(img.data() + rootDir, padded.data(), 11);
  img[rootDir + 11] = 0x08;  // volume label entry
  return img;
}

ssize_t ScriptedBlockIo::Transfer(char op, int fd, void* rbuf, const void* wbuf,
                                  std::size_t count, off_t offset) {
  // Each call is logged before any scripted effect, so interrupted and failed attempts count too.
  calls.push_back({op, count, offset});
  if (eintrCalls > 0) {
    --eintrCalls;
    errno = EINTR;
    return -1;
  }
  // When failAt falls inside the range the transfer stops just before it: offset 0, count 4096 and
  // failAt 1024 move 1024 bytes, and a call starting at 1024 then fails with failErrno.
  if (failAt >= 0 && failAt >= offset && failAt < offset + static_cast<off_t>(count)) {
    // Move the bytes before the failing one first, as a device does.
    if (failAt > offset) count = static_cast<std::size_t>(failAt - offset);
    else {
      errno = failErrno;
      return -1;
    }
  }
  // A positive shortCap limits every transfer after the failAt cut, forcing callers to loop over
  // short reads and writes.
  if (shortCap > 0) count = std::min(count, shortCap);
  return op == 'r' ? ::pread(fd, rbuf, count, offset) : ::pwrite(fd, wbuf, count, offset);
}

ssize_t ScriptedBlockIo::Pread(int fd, void* buffer, std::size_t count, off_t offset) {
  return Transfer('r', fd, buffer, nullptr, count, offset);
}

ssize_t ScriptedBlockIo::Pwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
  return Transfer('w', fd, nullptr, buffer, count, offset);
}

int ScriptedBlockIo::ReadAccess(const std::string& path) {
  // Counts every check; a nonzero accessErrno is answered in place of the real check.
  ++accessCalls;
  return accessErrno != 0 ? accessErrno : BlockIo::ReadAccess(path);
}

int ScriptedBlockIo::Open(const std::string& path, int flags) {
  // beforeOpen runs even when the open is then scripted to fail.
  if (beforeOpen) beforeOpen(path);
  if (openErrno != 0) {
    errno = openErrno;
    return -1;
  }
  return BlockIo::Open(path, flags);
}

int ScriptedBlockIo::Fdatasync(int fd) {
  // Logged as 's' with zero count and offset, so tests can check where a sync fell among the
  // transfers.
  calls.push_back({'s', 0, 0});
  if (syncErrno != 0) {
    errno = syncErrno;
    return -1;
  }
  return ::fdatasync(fd);
}

}  // namespace zvtest
