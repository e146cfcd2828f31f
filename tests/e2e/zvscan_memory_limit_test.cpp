// zvscan on a failing medium under a memory cgroup's limit (a small
// machine, a container): after its first failed read the scan reads the
// device past the page cache and holds what it reads there, and that
// memory stays within what the scan may use, whatever the medium's size.
// The kernel killed zvscan in a 64 MiB group on any medium over about
// 70 MB with one unreadable range: the pieces read after the failure took
// 64 MiB more. Needs root, FUSE, loop devices and the memory controller;
// skips with the reason elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "handlers/jpeg/jpeg_fixture.h"
#include "tests/e2e/made_files.h"
#include "tests/e2e/zvscan_run.h"
#include "tests/scan/image_files.h"
#include "tests/support/failing_device.h"
#include "tests/support/memory_cgroup.h"

namespace {

constexpr std::int64_t kSector = 512;
constexpr std::int64_t kMiB = std::int64_t{1} << 20;

// One unreadable range of 4 KiB early on a medium of 150 MB (a filler
// with no signature, zero at every sector start) with photos spread over
// it: the scan is not killed, and saves every photo exact.
TEST(ZvscanMemoryLimit, AFailingMediumOfAnySizeStaysWithinA64MiBGroup) {
#if defined(__SANITIZE_ADDRESS__)
  // zvscan built with the address sanitizer keeps freed memory aside by
  // the hundred MiB: it does not fit the limit, whatever the scan holds.
  GTEST_SKIP() << "zvscan built with the address sanitizer does not fit a 64 MiB limit";
#endif
  constexpr std::int64_t kSize = 150000000 / kSector * kSector;
  constexpr std::int64_t kBad = 6 * kMiB + 100;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kSize));
  std::uint32_t state = 12345;
  for (std::int64_t i = 0; i < kSize; ++i)
    bytes[static_cast<std::size_t>(i)] =
        i % kSector == 0 ? 0 : static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 24);
  std::vector<std::string> photos;
  std::vector<std::int64_t> at;
  for (std::int64_t place = 8 * kMiB; place + 2 * kMiB < kSize; place += 12 * kMiB) {
    jpegtest::JpegLayout layout;
    layout.dataBytes = 400000;
    layout.seed = 91 + static_cast<std::uint32_t>(photos.size());
    const jpegtest::Bytes photo = jpegtest::BuildJpeg(layout);
    std::copy(photo.begin(), photo.end(), bytes.begin() + place);
    photos.emplace_back(photo.begin(), photo.end());
    at.push_back(place);
  }
  zvtest::MemoryCgroup group(64 * kMiB);
  if (!group.Ok()) GTEST_SKIP() << "no memory limit can be set here: " << group.Error();
  zvtest::ImageFolder folder;
  zvtest::FailingDevice device(folder.Path("device"), std::move(bytes), {{kBad, kBad + 4096}});
  if (!device.Ok()) GTEST_SKIP() << device.Error();
  (void)!std::system("udevadm settle --timeout=30 >/dev/null 2>&1");
  device.DropCache();
  ASSERT_TRUE(device.LetGo());
  const std::string out = folder.Path("out");
  const zvtest::ZvscanRun run = zvtest::RunZvscan({"--handlers", "CH_JFIF", device.Node(), out},
                                                  [&group] { return group.Enter(); });
  EXPECT_NE(run.status, -1) << "zvscan did not exit: killed under the limit\n" << run.errors;
  EXPECT_EQ(run.status, 1) << run.errors;
  EXPECT_GT(device.FailedReads(), 0) << "the unreadable range was never read";
  // Every photo saved, exact.
  std::vector<std::string> saved;
  if (std::filesystem::exists(out))
    for (const auto& e : std::filesystem::directory_iterator(out))
      saved.push_back(zvtest::ReadWholeFile(e.path().string()));
  for (std::size_t n = 0; n < photos.size(); ++n)
    EXPECT_TRUE(std::find(saved.begin(), saved.end(), photos[n]) != saved.end())
        << "the photo at " << at[n] << " was not saved exact";
  std::printf("at most %lld bytes used under the limit, which was met %lld times\n",
              static_cast<long long>(group.MaxUsage()), static_cast<long long>(group.LimitHits()));
}

}  // namespace
