// Scan and backup of a damaged drive against the same drive undamaged, and
// how long both take to give up a drive that answers no read.
//
// The drive is the test device of the drive tests (tests/support/
// failing_device.h, damaged_layout.h): 64 MiB behind a loop device, a PNG
// picture in every MiB, and in the damaged case 8 MiB in four areas of
// 2 MiB that fail. Each run goes through the drive library's source as the
// program uses it: the engine's scan with the PNG handler, and the backup's
// run logic (CBackupRun) with the branding's bytes per read for the drive's
// kind. The device's block cache is dropped before every run. The dying
// drive fails every read past its first MiB.
//
//   failing_drive_bench [ROUNDS]      (as root: FUSE and loop devices)
#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/zorvanta.h"
#include "gui/config/language.h"
#include "gui/config/util.h"
#include "gui/drivetools/backup_run.h"
#include "gui/drivetools/image_file.h"
#include "plugin/data_source.h"
#include "tests/support/damaged_layout.h"
#include "tests/support/quiet_events.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Counts deliveries and keeps the engine's give-up line; cancels nothing.
class CountingEvents : public zvtest::QuietEvents {
 public:
  void Log(const char*, int level, const char* text) override {
    if (level >= 4 && std::string(text).find("answered no read") != std::string::npos)
      gaveUp = text;
  }
  void FileRecovered(CContentHandler*, CDataStream*) override { ++files; }
  int files = 0;
  std::string gaveUp;
};

// Keeps the last box of the backup.
class LastBox : public CRunView {
 public:
  void ShowProgress(const std::string&) override {}
  void ShowGauge(int) override {}
  void ShowError(const std::string& text) override { last = text; }
  void ShowInformation(const std::string& text) override { last = text; }
  bool ConfirmWarning(const std::string&) override { return false; }
  std::string last;
};

void DropCache(const std::string& node) {
  const int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::ioctl(fd, BLKFLSBUF, 0);
  ::close(fd);
}

struct Times {
  double scan = 0;
  double backup = 0;
  int files = 0;
  std::string backupBox;
  std::string gaveUp;
};

Times Run(ZV::CZorvanta& engine, CountingEvents& events, const zvtest::FailingDevice& device,
          const std::string& folder) {
  Times t;
  engine.EnumerateSources();
  CDataSource* drive = engine.FindDataSource(("NTDriveLetter_" + device.Name()).c_str());
  if (drive == nullptr) {
    std::fprintf(stderr, "failing_drive_bench: the drive library does not list %s\n",
                 device.Name().c_str());
    std::exit(1);
  }
  DropCache(device.Node());
  events.files = 0;
  events.gaveUp.clear();
  Clock::time_point start = Clock::now();
  engine.Scan(drive);
  t.scan = Seconds(start);
  t.files = events.files;
  t.gaveUp = events.gaveUp;

  DropCache(device.Node());
  RunServices services;
  services.tickCount = SteadyTickCount;
  services.engine = &engine;
  LastBox view;
  CImageFile sink;
  const bool cancel = false;
  const std::string out = folder + "/backup.zvi";
  CBackupRun backup(drive, out, services, view, sink, cancel, plat::VolumeSystem::Host());
  start = Clock::now();
  backup.Run();
  t.backup = Seconds(start);
  t.backupBox = view.last;
  std::filesystem::remove(out);
  std::filesystem::remove(out + ".partial");
  return t;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  char configHome[] = "/tmp/zv-failing-bench-XXXXXX";
  if (::mkdtemp(configHome) == nullptr) return 1;
  const std::string folder = configHome;
  ::setenv("XDG_CONFIG_HOME", configHome, 1);
  ::unsetenv("U3_APP_DATA_PATH");
  QCoreApplication app(argc, argv);
  Util::Initialize();
  const std::string bin = ZV_BIN_DIR;
  if (!OEMConfig->LoadFile(bin + "/ZV.OEM")) return 1;
  LoadUserConfig();
  AppLanguage->LoadFile(bin + "/LNG/0000.LNG");

  ZV::CZorvanta& engine = *new ZV::CZorvanta();
  CountingEvents& events = *new CountingEvents();
  engine.SetEventHandler(&events);
  engine.LoadDSPlugin((bin + "/DS_NTDRIVE.so").c_str());
  engine.LoadCHPlugin((bin + "/CH_PNGIMG.so").c_str());

  std::vector<double> ratios[2];
  for (int round = 1; round <= rounds; ++round) {
    Times times[2];
    for (bool damaged : {false, true}) {
      zvtest::DamagedLayout layout(damaged);
      zvtest::FailingDevice device(folder, layout.bytes, layout.bad);
      if (!device.Ok()) {
        std::fprintf(stderr, "failing_drive_bench: %s\n", device.Error().c_str());
        return 1;
      }
      times[damaged] = Run(engine, events, device, folder);
    }
    ratios[0].push_back(times[1].scan / times[0].scan);
    ratios[1].push_back(times[1].backup / times[0].backup);
    std::printf(
        "round %d: scan clean %.2f s (%d files), damaged %.2f s (%d files), ratio %.2f; "
        "backup clean %.2f s, damaged %.2f s, ratio %.2f\n",
        round, times[0].scan, times[0].files, times[1].scan, times[1].files, ratios[0].back(),
        times[0].backup, times[1].backup, ratios[1].back());
    std::fflush(stdout);
  }
  std::printf("median ratios (damaged / clean, goal at most 5): scan %.2f, backup %.2f\n",
              Median(ratios[0]), Median(ratios[1]));
  std::fflush(stdout);

  {
    zvtest::DamagedLayout layout(false);
    zvtest::FailingDevice dying(folder, layout.bytes, {});
    if (!dying.Ok()) return 1;
    dying.FailFrom(std::int64_t{1} << 20);
    const Times t = Run(engine, events, dying, folder);
    std::printf("dying drive (every read past 1 MiB fails): scan ended after %.2f s: %s\n", t.scan,
                t.gaveUp.c_str());
    std::printf("  backup ended after %.2f s: %s\n", t.backup, t.backupBox.c_str());
    std::fflush(stdout);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
