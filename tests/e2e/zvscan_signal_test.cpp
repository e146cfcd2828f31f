// zvscan stopped by SIGINT or SIGTERM while it saves a large file: the scan
// is cancelled through the engine, the file being saved is finished (or, at
// a second signal, removed), the summary is printed and the exit status
// tells the signal. Whatever the number of signals, the output folder holds
// only whole files, and each of them was listed. The test holds zvscan in
// the middle of the save with a preloaded library (saving_shim.cpp), so
// that the signals arrive there however loaded the machine is; the same
// library takes unnamed files away, as on a FAT output disk, where the file
// being saved has its name from the start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "handlers/bmp/bitmap_fixture.h"
#include "tests/e2e/zvscan_run.h"
#include "tests/scan/image_files.h"

namespace {

namespace fs = std::filesystem;

constexpr auto kBound = std::chrono::minutes(1);

std::string Bitmap(std::uint32_t size) {
  const bmpfix::Bytes b = bmpfix::Windows(size);
  return std::string(b.begin(), b.end());
}

// Zeros with the given files, each at a 4 KiB boundary.
std::string MediumOf(const std::vector<std::string>& files) {
  std::string medium(4096, '\0');
  for (const std::string& file : files) {
    medium += file;
    medium.resize((medium.size() + 4096 - 1) / 4096 * 4096 + 4096, '\0');
  }
  return medium;
}

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A pipe whose end for the child is inherited and whose end for the test
// is not.
struct Pipe {
  int read = -1;
  int write = -1;
  explicit Pipe(bool childReads) {
    int ends[2];
    if (pipe(ends) != 0) return;
    read = ends[0];
    write = ends[1];
    fcntl(childReads ? write : read, F_SETFD, FD_CLOEXEC);
  }
  ~Pipe() {
    if (read >= 0) close(read);
    if (write >= 0) close(write);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void CloseEnd(int* end) {
    close(*end);
    *end = -1;
  }
};

std::string WithoutLinkOrderCheck() {
  // A sanitized zvscan refuses to run with a library loaded before the
  // sanitizer's runtime unless told not to check.
  const char* options = std::getenv("ASAN_OPTIONS");
  std::string value = options != nullptr ? options : "";
  if (!value.empty()) value += ':';
  return "ASAN_OPTIONS=" + value + "verify_asan_link_order=0";
}

TEST(ZvscanSignals, StoppedDuringTheSaveOfALargeFileLeavesOnlyWholeListedFiles) {
  constexpr std::uint32_t kLarge = 40u << 20;
  const std::string before = Bitmap(3000), large = Bitmap(kLarge), after = Bitmap(2000);
  zvtest::ImageFolder folder;
  const std::string image = folder.Write("medium.img", MediumOf({before, large, after}));
  struct Case {
    const char* what;
    std::vector<int> signals;  // sent while the large file is being saved
    int status;
    bool largeSaved;  // else its cut part was removed
    bool summary;     // the count line and what was not completed
  } cases[] = {
      {"SIGINT: the file being saved is finished, the scan ends there", {SIGINT}, 130, true, true},
      {"SIGTERM, as SIGINT", {SIGTERM}, 143, true, true},
      {"a second SIGINT cuts the save, and the cut file is removed",
       {SIGINT, SIGINT},
       130,
       false,
       true},
      {"a third SIGINT ends at once, leaving no cut file",
       {SIGINT, SIGINT, SIGINT},
       130,
       false,
       false},
  };
  int run = 0;
  for (const bool unnamedFiles : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(unnamedFiles ? "unnamed files" : "no unnamed files");
      const std::string out = folder.Path("out-" + std::to_string(++run));
      Pipe notify(false), release(true);
      ASSERT_GE(notify.read, 0);
      ASSERT_GE(release.read, 0);
      std::vector<std::string> env = {
          std::string("LD_PRELOAD=") + ZV_SAVING_SHIM, "ZVTEST_GATE_FOLDER=" + out,
          "ZVTEST_GATE_NOTIFY_FD=" + std::to_string(notify.write),
          "ZVTEST_GATE_RELEASE_FD=" + std::to_string(release.read), WithoutLinkOrderCheck()};
      if (!unnamedFiles) env.push_back("ZVTEST_NO_UNNAMED_FILES=1");
      const zvtest::RunningProgram child =
          zvtest::StartProgram(ZV_ZVSCAN, {"--handlers", "CH_DIB", image, out}, env);
      ASSERT_GT(child.pid, 0);
      notify.CloseEnd(&notify.write);
      release.CloseEnd(&release.read);
      pollfd held{notify.read, POLLIN, 0};
      const bool saving =
          poll(&held, 1, static_cast<int>(std::chrono::milliseconds(kBound).count())) == 1 &&
          (held.revents & POLLIN) != 0;
      if (saving) {
        // Part of the large file is written: under its name only where the
        // file system has no unnamed files.
        std::vector<std::string> named;
        for (const auto& entry : fs::directory_iterator(out))
          named.push_back(entry.path().filename());
        std::sort(named.begin(), named.end());
        const std::vector<std::string> whileSaving =
            unnamedFiles ? std::vector<std::string>{"1.BMP"}
                         : std::vector<std::string>{"1.BMP", "2.BMP"};
        EXPECT_EQ(named, whileSaving);
        for (int signal : c.signals) {
          ASSERT_EQ(kill(child.pid, signal), 0);
          // Signals of one kind do not queue: each is sent once the last was taken.
          EXPECT_TRUE(zvtest::WaitUntilTaken(child.pid, signal, kBound))
              << "zvscan did not take signal " << signal << " within a minute";
        }
      }
      // zvscan may have ended already: then the byte finds no reader.
      const sighandler_t pipeAction = signal(SIGPIPE, SIG_IGN);
      const char go = 'g';
      const ssize_t released = write(release.write, &go, 1);
      (void)released;
      signal(SIGPIPE, pipeAction);
      const zvtest::ZvscanRun run = zvtest::FinishProgram(child);
      ASSERT_TRUE(saving) << "zvscan did not begin to save the large file within a minute: "
                          << run.errors;

      EXPECT_EQ(run.status, c.status) << run.errors;
      // What was listed: "<n> <handler> <type> <size>" lines and the count.
      std::map<std::string, std::uint64_t> listed;
      int counted = -1;
      for (const std::string& line : run.lines) {
        int number = 0;
        unsigned long long size = 0;
        if (std::sscanf(line.c_str(), "recovered %d files", &counted) == 1) continue;
        if (std::sscanf(line.c_str(), "%d %*s %*s %llu", &number, &size) == 2) {
          listed[std::to_string(number) + ".BMP"] = size;
        }
      }
      std::map<std::string, std::uint64_t> expected = {{"1.BMP", before.size()}};
      if (c.largeSaved) expected["2.BMP"] = kLarge;
      EXPECT_EQ(listed, expected);
      EXPECT_EQ(counted, c.summary ? static_cast<int>(expected.size()) : -1);
      if (c.summary) {
        EXPECT_NE(run.errors.find(std::string("zvscan: the scan was cancelled by ") +
                                  (c.signals[0] == SIGINT ? "SIGINT" : "SIGTERM")),
                  std::string::npos);
      }
      // The folder holds exactly the listed files, each whole.
      std::map<std::string, std::uint64_t> saved;
      for (const auto& entry : fs::directory_iterator(out)) {
        const std::string name = entry.path().filename();
        saved[name] = fs::file_size(entry.path());
        const std::string contents = Contents(entry.path());
        const std::string& placed = name == "1.BMP" ? before : large;
        EXPECT_TRUE(contents == placed) << name << " is not the placed file whole";
      }
      EXPECT_EQ(saved, expected);
    }
  }
}

}  // namespace
