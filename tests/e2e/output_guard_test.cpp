// End to end: zvscan refuses to save into a folder on the disk it scans,
// before it writes anything, and scans a block device whose files go to
// another disk. The scanned devices are a loop device over a small ext2 or
// btrfs (mounted in a mount namespace of the child only) and the disk that
// holds the temporary folder (with the output in a loop device whose file
// lies there). Device mapper is left to the fake-sysfs tests: it needs a
// kernel driver that test machines often lack.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>

#include "platform/volume_drives.h"
#include "tests/e2e/zvscan_run.h"
#include "tests/scan/image_files.h"
#include "tests/support/loop_device.h"
#include "tests/support/tiny_ext2.h"

namespace {

// No handler has this name: should the guard let a run through, zvscan stops
// at the handler list instead of scanning the device.
const char* const kNoHandler = "CH_NO_SUCH_HANDLER";

std::string Refusal(const std::string& folder, const std::string& device) {
  return "zvscan: " + folder + " lies on the disk being scanned (" + device +
         "); choose a folder on another disk\n";
}

// Runs zvscan on scanned with output folders at and under mountPoint, each in
// a child that has mounted device there read-only (as the first of types that
// mounts) in a mount namespace of its own, so the mount ends with the child
// whatever becomes of the test; expects every run refused. Answers why the
// child could not mount the device, or nothing.
std::string ExpectRefusedWhileMounted(const std::string& scanned, const std::string& device,
                                      const std::string& mountPoint,
                                      std::initializer_list<const char*> types) {
  std::filesystem::create_directory(mountPoint);
  auto mountDevice = [&] {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      std::fprintf(stderr, "no mount namespace: %s", std::strerror(errno));
      return false;
    }
    for (const char* type : types) {
      if (mount(device.c_str(), mountPoint.c_str(), type, MS_RDONLY, nullptr) == 0) return true;
    }
    std::fprintf(stderr, "mounting %s: %s", device.c_str(), std::strerror(errno));
    return false;
  };
  for (const std::string& out : {mountPoint, mountPoint + "/out", mountPoint + "/out/"}) {
    SCOPED_TRACE(out);
    zvtest::ZvscanRun run =
        zvtest::RunZvscan({"--handlers", kNoHandler, scanned, out}, mountDevice);
    if (run.status == zvtest::kChildSetupFailed) return run.errors;
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.errors, Refusal(out, scanned));
    EXPECT_TRUE(run.lines.empty());
  }
  return {};
}

// The path of an executable program in PATH or the system's sbin folders, or
// nothing.
std::string ProgramOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(std::string(path != nullptr ? path : "") + ":/usr/sbin:/sbin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string file = dir + "/" + name;
    if (!dir.empty() && access(file.c_str(), X_OK) == 0) return file;
  }
  return {};
}

TEST(OutputGuard, RefusesAFolderOnTheMountedLoopDeviceItScans) {
  zvtest::ImageFolder folder;
  zvtest::LoopDevice loop(folder.Write("fs.img", zvtest::TinyExt2Image()));
  if (!loop.Ok()) GTEST_SKIP() << "cannot set up a loop device here: " << loop.Error();
  const std::string device = "/dev/" + loop.Name();
  const std::string why =
      ExpectRefusedWhileMounted(device, device, folder.Path("mnt"), {"ext2", "ext4"});
  if (!why.empty()) GTEST_SKIP() << "cannot mount a file system of the loop device here: " << why;
}

// A btrfs shows a number of its own for each subvolume, the mounted one
// included, and the mount table shows none of them: the guard finds the
// device through the mount that the folder lies under.
TEST(OutputGuard, RefusesAFolderOnABtrfsOfTheLoopDeviceItScans) {
  const std::string mkfs = ProgramOnPath("mkfs.btrfs");
  if (mkfs.empty()) GTEST_SKIP() << "no mkfs.btrfs here to make a btrfs with";
  zvtest::ImageFolder folder;
  const std::string image = folder.Write("btrfs.img", "");
  std::filesystem::resize_file(image, 128 << 20);  // sparse; a btrfs needs 109 MiB at least
  zvtest::ZvscanRun made = zvtest::RunProgram(mkfs, {"-q", image});
  if (made.status != 0) GTEST_SKIP() << "mkfs.btrfs failed here: " << made.errors;
  zvtest::LoopDevice loop(image);
  if (!loop.Ok()) GTEST_SKIP() << "cannot set up a loop device here: " << loop.Error();
  const std::string device = "/dev/" + loop.Name();
  const std::string why = ExpectRefusedWhileMounted(device, device, folder.Path("mnt"), {"btrfs"});
  if (!why.empty()) GTEST_SKIP() << "cannot mount a btrfs of the loop device here: " << why;
}

TEST(OutputGuard, ScansALoopDeviceIntoAFolderOnAnotherDisk) {
  zvtest::ImageFolder folder;
  zvtest::LoopDevice loop(folder.Write("fs.img", zvtest::TinyExt2Image()));
  if (!loop.Ok()) GTEST_SKIP() << "cannot set up a loop device here: " << loop.Error();
  // The loop device lies over a file in the temporary folder: files saved
  // beside that file never write into it.
  zvtest::ZvscanRun run = zvtest::RunZvscan({"/dev/" + loop.Name(), folder.Path("out")});
  EXPECT_EQ(run.status, 0) << run.errors;
  ASSERT_EQ(run.lines.size(), 1u) << run.errors;
  EXPECT_EQ(run.lines[0].rfind("recovered 0 files, 0 bytes in ", 0), 0u) << run.lines[0];
}

// The node of the whole disk that holds folder (through a partition of it,
// where the folder lies on one), or why there is none here.
struct DiskNode {
  std::string devPath;
  std::string missing;
};

DiskNode DiskOfFolder(const zvtest::ImageFolder& folder) {
  struct stat st;
  if (stat(folder.Path(".").c_str(), &st) != 0) return {{}, "cannot examine the folder"};
  const plat::VolumeSystem& host = plat::VolumeSystem::Host();
  std::optional<plat::DriveEntry> drive = plat::DriveOfNumber(host, st.st_dev);
  if (!drive) return {{}, "the temporary folder is not on a block device that sysfs lists"};
  std::optional<plat::DriveEntry> disk = plat::ReadDrive(host, drive->disk);
  struct stat node;
  if (!disk || stat(disk->devPath.c_str(), &node) != 0 || !S_ISBLK(node.st_mode)) {
    return {{}, "no device node for " + drive->disk + " here"};
  }
  return {disk->devPath, {}};
}

// The real system's sysfs: scanning the whole disk that holds the temporary
// folder is refused before the output folder is made.
TEST(OutputGuard, RefusesAFolderOnTheDiskOfTheTemporaryFolder) {
  zvtest::ImageFolder folder;
  const DiskNode disk = DiskOfFolder(folder);
  if (disk.devPath.empty()) GTEST_SKIP() << disk.missing;
  const std::string out = folder.Path("out");
  zvtest::ZvscanRun run = zvtest::RunZvscan({"--handlers", kNoHandler, disk.devPath, out});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.errors, Refusal(out, disk.devPath));
  EXPECT_FALSE(std::filesystem::exists(out));
}

// A file system in a loop device lies where the loop device's backing file
// does: saving into it while scanning the disk of the temporary folder, which
// holds that file, is refused.
TEST(OutputGuard, RefusesAFolderInALoopDeviceWhoseFileLiesOnTheScannedDisk) {
  zvtest::ImageFolder folder;
  const DiskNode disk = DiskOfFolder(folder);
  if (disk.devPath.empty()) GTEST_SKIP() << disk.missing;
  zvtest::LoopDevice loop(folder.Write("fs.img", zvtest::TinyExt2Image()));
  if (!loop.Ok()) GTEST_SKIP() << "cannot set up a loop device here: " << loop.Error();
  const std::string why = ExpectRefusedWhileMounted(disk.devPath, "/dev/" + loop.Name(),
                                                    folder.Path("mnt"), {"ext2", "ext4"});
  if (!why.empty()) GTEST_SKIP() << "cannot mount a file system of the loop device here: " << why;
}

}  // namespace
