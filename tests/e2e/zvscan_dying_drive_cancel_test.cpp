// zvscan told to stop while its drive is dying (tests/support/failing_device.h):
// a slow drive whose every request fails once it has died, each failure
// answered only after 200 ms, as a drive retrying a sector before it gives
// up. A stop is heard at once: after the first SIGINT the dying drive takes
// the request in flight and at most one more, after a second none; and the
// whole GIF the drive delivered before it died, open when the scan stopped
// (its handler seeks its end only at the next start), is saved or named.
// The requests counted are those of the device's middle, where the scan
// reads: any program listing the machine's drives reads its first and last
// MiBs at any time.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "handlers/bmp/bitmap_fixture.h"
#include "handlers/gif/gif_fixture.h"
#include "tests/e2e/made_files.h"
#include "tests/e2e/zvscan_run.h"
#include "tests/scan/image_files.h"
#include "tests/support/failing_device.h"

namespace {

using zvtest::FailingDevice;
constexpr std::int64_t kSector = 512;
constexpr std::int64_t kMiB = 1024 * 1024;
constexpr std::int64_t kSize = 40 * kMiB;
constexpr std::int64_t kGifAt = 6 * kMiB;
constexpr std::int64_t kBitmapAt = 8 * kMiB;
constexpr std::int64_t kDies = 12 * kMiB;
// A bitmap whose header declares a size reaching far past the death: its
// save reads on into the dead drive.
constexpr std::uint32_t kBitmapSize = 30000000;
constexpr auto kBound = std::chrono::minutes(2);

// Filler whose bytes tell their place, zero at every sector start (no
// signature there), with the GIF and, when asked, the bitmap's header.
std::string Medium(const std::string& gif, bool bitmap) {
  std::string m(static_cast<std::size_t>(kSize), '\0');
  for (std::int64_t i = 0; i < kSize; ++i)
    if (i % kSector != 0)
      m[static_cast<std::size_t>(i)] = static_cast<char>(1 + (i * 13 + i / 4093) % 251);
  m.replace(static_cast<std::size_t>(kGifAt), gif.size(), gif);
  if (bitmap) {
    const bmpfix::Bytes head = bmpfix::Windows(kBitmapSize);
    m.replace(static_cast<std::size_t>(kBitmapAt), 54,
              std::string(head.begin(), head.begin() + 54));
  }
  return m;
}

// Waits until done() holds, up to kBound.
template <class Done>
bool WaitFor(Done done) {
  const auto until = std::chrono::steady_clock::now() + kBound;
  while (!done() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

// Whether the process has ended (collected or not).
bool Ended(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("State:", 0) == 0) return line.rfind("State:\tZ", 0) == 0;
  return true;
}

// Whether standard error names the GIF as not saved: by where it lies or
// by its size.
bool GifNamed(const std::string& errors, std::size_t size) {
  std::istringstream in(errors);
  for (std::string line; std::getline(in, line);) {
    const bool gif = line.find("GIF") != std::string::npos;
    const bool lost =
        line.find("not saved") != std::string::npos || line.find("removed") != std::string::npos;
    const bool where = line.find(std::to_string(kGifAt)) != std::string::npos ||
                       line.find(std::to_string(size) + " bytes") != std::string::npos;
    if (gif && lost && where) return true;
  }
  return false;
}

bool GifSaved(const std::string& folder, const std::string& gif) {
  if (!std::filesystem::exists(folder)) return false;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (zvtest::ReadWholeFile(e.path()) == gif) return true;
  return false;
}

TEST(ZvscanOnADyingDrive, AStopAsksTheFailingDriveNothingMoreAndNamesWhatItDoesNotSave) {
  const struct Case {
    const char* what;
    const char* handlers;
    bool bitmap;   // the stop comes while the bitmap's save reads the dead drive
    int signals;   // SIGINTs, each sent once the last was taken
    int mostAfter; // requests begun after the last SIGINT, at most
  } cases[] = {
      {"the pass in the dead phase, one SIGINT", "CH_GIFIMG", false, 1, 2},
      {"the pass in the dead phase, two SIGINTs", "CH_GIFIMG", false, 2, 0},
      {"a save reading the dead drive, one SIGINT", "CH_GIFIMG,CH_DIB", true, 1, 2},
      {"a save reading the dead drive, two SIGINTs", "CH_GIFIMG,CH_DIB", true, 2, 0},
  };
  const giffix::Bytes gifBytes = giffix::Large(100000);
  const std::string gif(gifBytes.begin(), gifBytes.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zvtest::ImageFolder folder;
    const std::string bytes = Medium(gif, c.bitmap);
    FailingDevice device(folder.Path("device"),
                         std::vector<std::uint8_t>(bytes.begin(), bytes.end()), {});
    if (!device.Ok()) GTEST_SKIP() << device.Error();
    EXPECT_TRUE(device.SetReadAheadKib(128));
    (void)!std::system("udevadm settle --timeout=30 >/dev/null 2>&1");
    device.DropCache();
    ASSERT_TRUE(device.LetGo());
    device.CountReadsFrom(FailingDevice::kProbedHead, kSize - FailingDevice::kProbedTail);
    device.LimitRate(5 * kMiB);
    device.DelayFailures(200000);
    device.DieAt(kDies);
    const std::string out = folder.Path("out");
    const zvtest::RunningProgram child =
        zvtest::StartProgram(ZV_ZVSCAN, {"--handlers", c.handlers, device.Node(), out});
    ASSERT_GT(child.pid, 0);
    // A second into the dead phase, at 200 ms a failed request.
    const bool dying =
        WaitFor([&] { return device.FailedReadsSinceDeath() >= 5 || Ended(child.pid); }) &&
        !Ended(child.pid);
    std::int64_t before = device.ReadsFromMark();
    auto sent = std::chrono::steady_clock::now();
    for (int n = 0; dying && n < c.signals; ++n) {
      // The first signal's count begins before it is sent, a second's once
      // it is sent: a request begun before then is in flight.
      if (n == 0) before = device.ReadsFromMark();
      ASSERT_EQ(kill(child.pid, SIGINT), 0);
      if (n > 0) before = device.ReadsFromMark();
      sent = std::chrono::steady_clock::now();
      EXPECT_TRUE(zvtest::WaitUntilTaken(child.pid, SIGINT, kBound));
    }
    const zvtest::ZvscanRun run = zvtest::FinishProgram(child);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - sent;
    ASSERT_TRUE(dying) << "zvscan ended before its drive had died a second:\n" << run.errors;
    const std::int64_t after = device.ReadsFromMark() - before;
    std::printf("%s: %lld requests after the last SIGINT, ended %.2f s after it\n", c.what,
                static_cast<long long>(after), took.count());
    EXPECT_EQ(run.status, 128 + SIGINT) << run.errors;
    EXPECT_LE(after, c.mostAfter) << run.errors;
    EXPECT_TRUE(GifSaved(out, gif) || GifNamed(run.errors, gif.size()))
        << "the GIF delivered before the death is neither saved nor named\n"
        << run.errors;
  }
}

}  // namespace
