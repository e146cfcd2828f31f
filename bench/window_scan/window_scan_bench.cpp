// window_scan_bench: one scan through the program's main window, offscreen,
// timed from Start Scan until the action returns. The window is the real
// one: the engine and every plugin of the program folder, the image opened
// with Open File, the search group AllFiles, the recovered files saved,
// listed and given thumbnails as a user's scan does. Boxes are answered OK.
//
//   window_scan_bench PROGRAM_FOLDER IMAGE OUTDIR [CACHE_MIB READ_AHEAD_KIB]
//
// With the last two the scan's cache and read-ahead are stored in the
// settings for every memory class and drive kind, as the Options dialog
// would store them; without them the program's own defaults hold.
//
// Prints one line: "window-scan SECONDS FILES CPU_SECONDS USER SYSTEM
// CACHE_MIB READ_AHEAD_KIB" (the wall time, the user + system time of the
// scan and its two parts, and the cache and read-ahead stored for it). Exit status 0, or 1 when
// the window could not be set up or the image not opened.

#include <sys/resource.h>

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "gui/app/file_dialog_runner.h"
#include "gui/app/program_data_copy.h"
#include "gui/app/spin_until.h"
#include "gui/config/message_box_runner.h"
#include "gui/config/qt_test_app.h"
#include "gui/config/system_queries.h"
#include "gui/config/test_folder.h"
#include "gui/config/util.h"
#include "gui/filetypes/file_type_list.h"
#include "gui/main/form_main.h"
#include "gui/scan/scan_rules.h"
#include "plugin/data_source.h"
#include "plugin/zorvanta.h"

namespace {

struct CpuTime {
  double user = 0;
  double system = 0;
};

// User and system time of this process so far.
CpuTime CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) {
    std::fprintf(
        stderr,
        "usage: window_scan_bench PROGRAM_FOLDER IMAGE OUTDIR [CACHE_MIB READ_AHEAD_KIB]\n");
    return 2;
  }
  const std::string programFolder = argv[1];
  const std::string image = argv[2];
  const std::string out = argv[3];
  ::setenv("ZV_BIN_DIR", programFolder.c_str(), 1);
  TestFolder data, config;
  ::setenv("U3_APP_DATA_PATH", data.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  CopyProgramData(data.path());
  EnsureTestApplication();
  Util::Initialize();
  if (!LoadOEMConfig()) return 1;
  LoadUserConfig();
  std::string lastBox;
  SetMessageBoxRunner([&lastBox](QMessageBox& box) {
    lastBox = box.text().toStdString();
    return QMessageBox::Ok;
  });
  SetFileDialogRunner([&image](QFileDialog&) { return std::optional<QString>(QString::fromStdString(image)); });
  TFormMain::SetPluginFolderForTests(programFolder);
  auto* form = new TFormMain();
  form->show();
  if (!SpinUntil([form] { return !form->Initialising; }, 60000)) return 1;
  UserConfig->FindValueByPath("UserOptions/SaveDir/Value")->SetString(out);
  if (argc == 6) {
    const auto store = [](const std::string& path, const char* number) {
      if (COEMConfigValue* value = UserConfig->FindValueByPath(path))
        value->SetInt(std::atoi(number));
    };
    for (unsigned memoryClass = 0; memoryClass < 5; ++memoryClass) {
      store(std::string("UserOptions/ScanCacheSize/") + CacheSizeKey(memoryClass), argv[4]);
    }
    for (int driveKind = 0; driveKind < 6; ++driveKind) {
      store(std::string("UserOptions/ScanReadAhead/") + ReadAheadKey(driveKind), argv[5]);
    }
  }
  form->ActionOpenFile->trigger();
  if (form->SelectedDataSource() == nullptr) {
    std::fprintf(stderr, "window_scan_bench: %s not opened: %s\n", image.c_str(), lastBox.c_str());
    return 1;
  }
  const std::vector<SearchGroupEntry> groups = ListSearchGroups(*OEMConfig);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (groups[i].name == "AllFiles") form->CBSearchFor->setCurrentIndex(static_cast<int>(i));
  }
  form->CBSearchForChange();

  const CpuTime cpuBefore = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  form->ActionStartScan->trigger();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  const CpuTime cpuAfter = CpuSeconds();
  const double user = cpuAfter.user - cpuBefore.user;
  const double system = cpuAfter.system - cpuBefore.system;
  // The cache and read-ahead the scan was given, as stored for this
  // machine's memory and the image's drive kind.
  const auto stored = [](const std::string& path) -> long long {
    const COEMConfigValue* value = UserConfig->FindValueByPath(path);
    return value != nullptr ? value->GetInt() : -1;
  };
  const long long cacheMib =
      stored(std::string("UserOptions/ScanCacheSize/") + CacheSizeKey(GetMemoryClass()));
  const long long readAheadKib = stored(std::string("UserOptions/ScanReadAhead/") +
                                        ReadAheadKey(form->SelectedDataSource()->GetDriveType()));
  std::printf("window-scan %.3f %s %.3f %.3f %.3f %lld %lld\n", took.count(),
              form->EditFileCount->text().toUtf8().constData(), user + system, user, system,
              cacheMib, readAheadKib);
  std::fprintf(stderr, "%s\n", lastBox.c_str());
  std::fflush(nullptr);
  form->Engine->SetEventHandler(nullptr);
  // As the program itself: the process ends without tearing the plugins down
  // (so the two folders are removed here).
  std::error_code ignored;
  std::filesystem::remove_all(data.path(), ignored);
  std::filesystem::remove_all(config.path(), ignored);
  std::_Exit(0);
}
