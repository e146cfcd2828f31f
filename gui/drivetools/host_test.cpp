// The dialogs on this machine's block devices, through the real loader and
// enumeration: loop devices over files in the temporary folder. Skipped
// with the reason where no loop device can be set up (they need the right
// to use /dev/loop-control) or sysfs does not list it.
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "gui/drivetools/backup_form.h"
#include "gui/drivetools/drivetools_test_fixture.h"
#include "gui/drivetools/wipe_form.h"
#include "platform/volume_drives.h"
#include "tests/support/loop_device.h"
#include "tests/support/tiny_ext2.h"

namespace drivetools_test {
namespace {

std::vector<std::uint8_t> Ext2Image() {
  const std::string image = zvtest::TinyExt2Image();
  return std::vector<std::uint8_t>(image.begin(), image.end());
}

// A library is loaded once per process and hands its module to the engine
// that loaded it: every test here shares one engine, as the program does.
class HostDrives : public DriveToolsTest {
 protected:
  static ZV::CZorvanta& Engine() {
    static ZV::CZorvanta* engine = new ZV::CZorvanta();
    return *engine;
  }
  void SetUp() override {
    DriveToolsTest::SetUp();
    Engine().SetEventHandler(&events);
  }
  void TearDown() override {
    Engine().SetEventHandler(nullptr);
    DriveToolsTest::TearDown();
  }
  void AttachHost(TProgressForm& form) {
    Attach(form);
    form.Services.engine = &Engine();
  }

  // The drive library of the program folder, loaded and enumerated by the
  // engine; the source of the loop device, or null with the reason.
  CDataSource* LoopSource(const zvtest::LoopDevice& loop, std::string* why) {
    const char* bin = std::getenv("ZV_BIN_DIR");
    if (bin == nullptr) {
      *why = "ZV_BIN_DIR is not set";
      return nullptr;
    }
    Engine().LoadDSPlugin((std::string(bin) + "/DS_NTDRIVE.so").c_str());
    Engine().EnumerateSources();
    CDataSource* source = Engine().FindDataSource(("NTDriveLetter_" + loop.Name()).c_str());
    if (source == nullptr) *why = "the drive library does not list " + loop.Name() + " here";
    return source;
  }

  std::string MakeImage(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = Path(name);
    WriteFile(path, bytes);
    return path;
  }
};

std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 509) % 251);
  return bytes;
}

TEST_F(HostDrives, ABackupOfALoopDeviceEqualsItsBytes) {
  const std::vector<std::uint8_t> bytes = Pattern(3 << 20);
  zvtest::LoopDevice loop(MakeImage("backing.img", bytes));
  if (!loop.Ok()) GTEST_SKIP() << "cannot set up a loop device here: " << loop.Error();
  std::string why;
  CDataSource* source = LoopSource(loop, &why);
  if (source == nullptr) GTEST_SKIP() << why;
  ASSERT_TRUE(source->IsReady());
  TFormBackup form;
  AttachHost(form);
  const std::string image = Path("loop.zvi");
  form.Execute(source, image);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.rfind("BackupForm.MessageCompleted ", 0), 0u) << boxes[0].text;
  EXPECT_TRUE(ReadFile(image) == bytes);
}

// The write claim opens the device with O_EXCL, which the kernel refuses
// while a file system of it is mounted, in any mount namespace.
TEST_F(HostDrives, AWipeOfAMountedLoopDeviceIsRefusedAndOfAnUnmountedOneZeroesIt) {
  const std::string backing = MakeImage("wipe.img", Ext2Image());
  zvtest::LoopDevice loop(backing, zvtest::LoopDevice::Access::kWritable);
  if (!loop.Ok()) GTEST_SKIP() << "cannot set up a loop device here: " << loop.Error();
  std::string why;
  CDataSource* source = LoopSource(loop, &why);
  if (source == nullptr) GTEST_SKIP() << why;

  // A child mounts the device in a mount namespace of its own and holds it
  // until told to end.
  const std::string device = "/dev/" + loop.Name();
  const std::string mountPoint = Path("mnt");
  std::filesystem::create_directory(mountPoint);
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    char status = 'n';
    if (::unshare(CLONE_NEWNS) == 0 &&
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        ::mount(device.c_str(), mountPoint.c_str(), "ext2", MS_RDONLY, nullptr) == 0) {
      status = 'y';
    }
    (void)!::write(ready[1], &status, 1);
    char done;
    (void)!::read(release[0], &done, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char mounted = 'n';
  (void)!::read(ready[0], &mounted, 1);
  ::close(ready[0]);
  auto endChild = [&] {
    ::close(release[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
  };
  if (mounted != 'y') {
    endChild();
    GTEST_SKIP() << "cannot mount a file system of the loop device in a namespace here";
  }
  {
    TFormWipe form;
    AttachHost(form);
    form.Execute(source);
  }
  endChild();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, Box("WipeForm.CantGetWriteAccess", "TARGET=" + device + "\n"));
  EXPECT_TRUE(ReadFile(backing) == Ext2Image());

  // Unmounted (the child's namespace is gone), the wipe zeroes the device.
  boxes.clear();
  TFormWipe form;
  AttachHost(form);
  form.Execute(source);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text.rfind("WipeForm.MessageCompleted ", 0), 0u) << boxes[1].text;
  const std::vector<std::uint8_t> after = ReadFile(backing);
  EXPECT_EQ(after.size(), Ext2Image().size());
  EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](std::uint8_t b) { return b == 0; }));
}

}  // namespace
}  // namespace drivetools_test
