// zvscan on a healthy drive: a loop device over an image of photos and a
// film, as a memory card holds them, and the same image as a file of a file
// system that reads every request from its server (keeps none of what it
// reads, as a network or user-space file system may). The scan, every handler's search and
// every save together ask the device for each byte about once, whatever the
// device's own read-ahead and the scan's read-ahead and cache: a photo is
// read by its end search, saved and looked into by the scan, and a film is
// read by the scan and saved once its end is found behind it, and all but
// the first of these reads are answered from what was read before. Counted
// from the device's own statistics (/sys/block/<name>/stat).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "handlers/jpeg/jpeg_fixture.h"
#include "handlers/quicktime/qt_fixture.h"
#include "tests/e2e/made_files.h"
#include "tests/e2e/zvscan_run.h"
#include "tests/scan/image_files.h"
#include "tests/support/failing_device.h"
#include "tests/support/loop_device.h"

namespace {

constexpr std::int64_t kCluster = 32768;

struct Medium {
  std::string bytes;
  std::vector<std::string> files;
};

// Ten photos of 1 to 2.8 MB and a film of 16 MiB, each at a cluster
// boundary with zeros behind it, on 48 MiB.
Medium PhotosAndAFilm() {
  Medium m;
  std::mt19937 random(11);
  for (int n = 0; n < 10; ++n) {
    jpegtest::JpegLayout layout;
    layout.exif = true;
    layout.dataBytes = 1000000 + 200000 * static_cast<std::size_t>(n % 10);
    layout.seed = 40 + static_cast<std::uint32_t>(n);
    const jpegtest::Bytes photo = jpegtest::BuildJpeg(layout);
    m.files.emplace_back(photo.begin(), photo.end());
    if (n == 4) {
      zvtest::Bytes film = qtfix::Ftyp("isom");
      qtfix::AppendAtom(film, "moov", 4096);
      const std::uint32_t data = 16u << 20;
      zvtest::AppendU32BE(film, data);
      zvtest::Append(film, "mdat");
      for (std::uint32_t i = 8; i < data; ++i) film.push_back(static_cast<std::uint8_t>(random()));
      m.files.emplace_back(film.begin(), film.end());
    }
  }
  for (const std::string& file : m.files) {
    m.bytes += file;
    m.bytes.append(static_cast<std::size_t>((kCluster - m.bytes.size() % kCluster) % kCluster),
                   '\0');
  }
  m.bytes.resize(std::size_t{48} << 20, '\0');
  return m;
}

// Bytes read from the block device so far: its sectors read, of 512 bytes
// whatever its sector size; -1 when the counters cannot be read.
std::int64_t BytesRead(const std::string& name) {
  std::ifstream in("/sys/block/" + name + "/stat");
  std::int64_t reads = 0, merged = 0, sectors = -1;
  if (!(in >> reads >> merged >> sectors)) return -1;
  return sectors * 512;
}

bool SetDeviceReadAheadKib(const std::string& name, std::int64_t kib) {
  std::ofstream out("/sys/block/" + name + "/queue/read_ahead_kb");
  out << kib << "\n";
  out.flush();
  return static_cast<bool>(out);
}

// Drops the device's pages from the page cache, so that every read of the
// scan reaches the device.
void DropDeviceCache(const std::string& node) {
  const int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::ioctl(fd, BLKFLSBUF, 0);
  ::close(fd);
}

std::vector<std::string> SavedFiles(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_regular_file()) out.push_back(zvtest::ReadWholeFile(e.path()));
  return out;
}

// Every file of m saved whole in out, and the medium asked for at most 1.05
// times its size and a few MiB (the machine's own probes, the pages the
// kernel reads around a read).
void ExpectReadOnceAndSaved(const Medium& m, const std::string& out, std::int64_t asked,
                            std::int64_t size) {
  EXPECT_LE(asked, size * 105 / 100 + (std::int64_t{4} << 20))
      << asked << " bytes asked of a medium of " << size << " ("
      << static_cast<double>(asked) / static_cast<double>(size) << " times)";
  const std::vector<std::string> saved = SavedFiles(out);
  for (std::size_t n = 0; n < m.files.size(); ++n)
    EXPECT_NE(std::find(saved.begin(), saved.end(), m.files[n]), saved.end())
        << "file " << n + 1 << " of " << m.files[n].size() << " bytes not saved whole";
}

struct ReadCase {
  std::int64_t deviceReadAheadKib;
  std::vector<std::string> options;  // zvscan's own read-ahead and cache
};
const ReadCase kReadCases[] = {
    {128, {}},
    {2560, {}},
    {128, {"--read-ahead-kib", "4", "--cache-mib", "1"}},
    {2560, {"--read-ahead-kib", "1024", "--cache-mib", "64"}},
};

// Every file comes back whole, and the device is asked for at most 1.05
// times its size and a few MiB (the machine's own probes, the pages the
// kernel reads around a read). Reading the device past the page cache, the
// saves and the scan's look into each photo asked for them again: 2.0 to
// 2.3 times the device.
TEST(HealthyDrive, AScanWithItsSavesAsksTheDeviceForEachByteAboutOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a loop device and its statistics";
  zvtest::ImageFolder folder;
  const Medium m = PhotosAndAFilm();
  const zvtest::LoopDevice loop(folder.Write("card.img", m.bytes));
  if (!loop.Ok()) GTEST_SKIP() << "no loop device here: " << loop.Error();
  const std::string node = "/dev/" + loop.Name();
  const std::int64_t size = static_cast<std::int64_t>(m.bytes.size());
  for (const ReadCase& c : kReadCases) {
    std::string options;
    for (const std::string& o : c.options) options += " " + o;
    SCOPED_TRACE("device read-ahead " + std::to_string(c.deviceReadAheadKib) + " KiB," + options);
    ASSERT_TRUE(SetDeviceReadAheadKib(loop.Name(), c.deviceReadAheadKib));
    // The machine's probe of the new device, where it has udev.
    (void)!std::system("udevadm settle --timeout=30 >/dev/null 2>&1");
    DropDeviceCache(node);
    const std::string out = folder.Path("out");
    std::filesystem::remove_all(out);
    const std::int64_t before = BytesRead(loop.Name());
    ASSERT_GE(before, 0) << "no statistics for " << loop.Name();
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {node, out});
    const zvtest::ZvscanRun run = zvtest::RunZvscan(args);
    const std::int64_t asked = BytesRead(loop.Name()) - before;
    std::printf("device read-ahead %lld KiB,%s: %.3f times the device asked\n",
                static_cast<long long>(c.deviceReadAheadKib), options.c_str(),
                static_cast<double>(asked) / static_cast<double>(size));
    EXPECT_EQ(run.status, 0);
    ExpectReadOnceAndSaved(m, out, asked, size);
  }
}

// A disk-image file is read about once too, also where its file system
// keeps nothing of what it reads: the file's pieces are then held in memory
// for the handlers and the saves, as a damaged drive's are. Read as it was
// asked for, such a file was read 2.06 times.
TEST(HealthyDrive, AScanWithItsSavesReadsAnImageFileAboutOnce) {
  zvtest::ImageFolder folder;
  const Medium m = PhotosAndAFilm();
  const zvtest::FailingDevice file(folder.Path("fs"),
                                   std::vector<std::uint8_t>(m.bytes.begin(), m.bytes.end()), {},
                                   zvtest::FailingDevice::Serves::kFileOnly);
  if (!file.Ok()) GTEST_SKIP() << "no file system of the tests' own here: " << file.Error();
  const std::int64_t size = static_cast<std::int64_t>(m.bytes.size());
  // zvscan's own read-ahead and cache (a file has no device read-ahead).
  const std::vector<std::string> settings[] = {{},
                                               {"--read-ahead-kib", "4", "--cache-mib", "1"},
                                               {"--read-ahead-kib", "1024", "--cache-mib", "64"}};
  for (const std::vector<std::string>& setting : settings) {
    std::string options;
    for (const std::string& o : setting) options += " " + o;
    SCOPED_TRACE("zvscan" + options);
    const std::string out = folder.Path("out");
    std::filesystem::remove_all(out);
    const std::int64_t before = file.BytesRead();
    std::vector<std::string> args = setting;
    args.insert(args.end(), {file.ImagePath(), out});
    const zvtest::ZvscanRun run = zvtest::RunZvscan(args);
    const std::int64_t asked = file.BytesRead() - before;
    std::printf("image file,%s: %.3f times the file asked\n", options.c_str(),
                static_cast<double>(asked) / static_cast<double>(size));
    EXPECT_EQ(run.status, 0) << run.errors;
    ExpectReadOnceAndSaved(m, out, asked, size);
  }
}

}  // namespace
