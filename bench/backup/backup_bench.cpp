// Throughput of a backup through the backup dialog, offscreen, against
// `dd if=IMAGE of=OUT bs=1M conv=fsync` into the same folder, in rounds that
// alternate the two. The source is IMAGE mounted through the engine's
// disk-image source (drive kind 4, so the branding's "DefaultFile" bytes per
// read); the dialog pumps messages and updates its labels once per chunk,
// and the event handler pumps on every position report, as the main window
// does. Both writers sync their output before they count as done.
//
//   backup_bench IMAGE OUTDIR [ROUNDS]
//
// Run by bench/backup/run-backup-bench, which makes the image and puts it
// in the page cache first.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/zorvanta.h"
#include "gui/config/language.h"
#include "gui/config/message_box_runner.h"
#include "gui/config/util.h"
#include "gui/drivetools/backup_form.h"
#include "plugin/data_source.h"
#include "tests/support/recording_event_handler.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// The main window's answer to position reports: pending messages processed
// on every one, nothing cancelled.
class PumpingEvents : public zvtest::RecordingEventHandler {
 public:
  void DSSeek(CDataSource*, std::int64_t, bool* cancel) override {
    QCoreApplication::processEvents();
    *cancel = false;
  }
};

// Runs dd with an argument list; seconds, or -1.
double TimeDd(const std::string& image, const std::string& out) {
  std::vector<std::string> args = {"dd", "if=" + image, "of=" + out, "bs=1M", "conv=fsync",
                                   "status=none"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "dd", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return Seconds(start);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: backup_bench IMAGE OUTDIR [ROUNDS]\n");
    return 2;
  }
  const std::string image = argv[1];
  const std::string outDir = argv[2];
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The branding's defaults, with no stored user settings.
  char configHome[] = "/tmp/zv-backup-bench-config-XXXXXX";
  if (::mkdtemp(configHome) == nullptr) return 1;
  ::setenv("XDG_CONFIG_HOME", configHome, 1);
  ::unsetenv("U3_APP_DATA_PATH");
  QApplication app(argc, argv);
  Util::Initialize();
  const std::string bin = ZV_BIN_DIR;
  if (!OEMConfig->LoadFile(bin + "/ZV.OEM")) {
    std::fprintf(stderr, "backup_bench: cannot read %s/ZV.OEM\n", bin.c_str());
    return 1;
  }
  LoadUserConfig();
  AppLanguage->LoadFile(bin + "/LNG/0000.LNG");
  SetMessageBoxRunner([](QMessageBox& box) {
    std::fprintf(stderr, "box: %s\n", box.text().toStdString().c_str());
    return QMessageBox::Ok;
  });

  // Never destroyed, as in the program.
  ZV::CZorvanta& engine = *new ZV::CZorvanta();
  PumpingEvents& events = *new PumpingEvents();
  engine.SetEventHandler(&events);
  CDataSource* source = engine.MountFile(image.c_str());
  if (source == nullptr) {
    std::fprintf(stderr, "backup_bench: cannot mount %s\n", image.c_str());
    return 1;
  }
  const double mib = static_cast<double>(source->GetBlockSize() * source->GetBlockCount()) /
                     (1 << 20);
  const int kilobytes = UserConfig->GetValueByPath("UserOptions/BackupBytesPerRead/DefaultFile")->GetInt();
  std::printf("image %s: %.0f MiB, %d kB per read (DefaultFile)\n", image.c_str(), mib, kilobytes);

  TFormBackup form;
  form.Services.engine = &engine;
  const std::string backupOut = outDir + "/backup.zvi";
  const std::string ddOut = outDir + "/dd.img";
  std::vector<double> backupRates;
  std::vector<double> ddRates;
  for (int round = 1; round <= rounds; ++round) {
    std::filesystem::remove(backupOut);
    ::sync();
    const Clock::time_point start = Clock::now();
    form.Execute(source, backupOut);
    const double backupSeconds = Seconds(start);
    if (std::filesystem::file_size(backupOut) != static_cast<std::uintmax_t>(mib * (1 << 20))) {
      std::fprintf(stderr, "backup_bench: the image is not whole\n");
      return 1;
    }
    std::filesystem::remove(backupOut);
    std::filesystem::remove(ddOut);
    ::sync();
    const double ddSeconds = TimeDd(image, ddOut);
    std::filesystem::remove(ddOut);
    if (ddSeconds <= 0) {
      std::fprintf(stderr, "backup_bench: dd failed\n");
      return 1;
    }
    backupRates.push_back(mib / backupSeconds);
    ddRates.push_back(mib / ddSeconds);
    std::printf("round %d: backup %8.1f MiB/s (%.2f s)   dd %8.1f MiB/s (%.2f s)   ratio %.2f\n",
                round, backupRates.back(), backupSeconds, ddRates.back(), ddSeconds,
                backupRates.back() / ddRates.back());
    std::fflush(stdout);
  }
  const double backup = Median(backupRates);
  const double dd = Median(ddRates);
  std::printf("median: backup %.1f MiB/s, dd %.1f MiB/s, ratio %.2f (goal 0.80: %s)\n", backup, dd,
              backup / dd, backup / dd >= 0.8 ? "met" : "not met");
  engine.UnmountFile(source);
  std::filesystem::remove_all(configHome);
  return 0;
}
