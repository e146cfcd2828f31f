// DirectReads on a device that fails chosen sectors (a FUSE file behind a
// loop device, tests/support/failing_device.h), and on that file itself (a
// disk-image file on a failing disk): read as a backup reads it,
// halving failed runs down to single sectors, the device's bytes come back
// exact except its bad sectors, and a damaged area costs a bounded number of
// failed device requests. Skipped with the reason where FUSE or loop devices
// are missing.
#include "platform/direct_reads.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/damaged_area.h"
#include "tests/support/failing_device.h"
#include "tests/support/loop_device.h"

namespace {

constexpr std::int64_t kSector = 512;

class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zv-direct-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Reads [offset, offset + length) into out, halving a failed run down to
// single sectors; the sectors that stayed unreadable (zeros in out).
std::int64_t ReadSplitting(plat::DirectReads& reads, std::int64_t offset, std::int64_t length,
                           std::uint8_t* out) {
  if (reads.Read(offset, length, out) == 0) return 0;
  if (length == kSector) {
    std::fill_n(out, kSector, 0);
    return 1;
  }
  const std::int64_t half = length / 2 / kSector * kSector;
  return ReadSplitting(reads, offset, half, out) +
         ReadSplitting(reads, offset + half, length - half, out + half);
}

struct Layout {
  std::string name;
  std::vector<zvtest::FailingDevice::ByteRange> bad;
  std::int64_t maxFailedRequests;
};

TEST(DirectReads, ADamagedAreaCostsAFewFailedRequestsAndEverySectorOutsideItReads) {
  constexpr std::int64_t kSize = std::int64_t{16} << 20;
  constexpr std::int64_t kMiB = std::int64_t{1} << 20;
  // Past what other programs' probes of the device read (they may come at
  // any time, and their failed requests would count here).
  constexpr std::int64_t kClear = zvtest::FailingDevice::kProbedHead;
  const std::vector<Layout> layouts = {
      // Shorter than the isolation: one failed request per sector, plus the
      // runs halved down to them.
      {"a few bad sectors",
       {{kClear + 100 * kSector, kClear + 102 * kSector},
        {kClear + 5000 * kSector, kClear + 5001 * kSector}},
       60},
      {"an area of 4 MiB, another up to the end, and a bad sector",
       {{kClear + 12288, kClear + 4 * kMiB + 12288},
        {9 * kMiB + 7 * kSector, 9 * kMiB + 8 * kSector},
        {15 * kMiB, 16 * kMiB}},
       300},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    std::vector<std::uint8_t> bytes(kSize);
    for (std::int64_t i = 0; i < kSize; ++i) {
      bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 509) % 251);
    }
    std::vector<std::uint8_t> expected = bytes;
    std::int64_t badSectors = 0;
    for (const auto& r : layout.bad) {
      std::fill(expected.begin() + r.begin, expected.begin() + r.end, 0);
      badSectors += (r.end - r.begin) / kSector;
    }
    TemporaryFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    zvtest::FailingDevice device(folder.Path(), bytes, layout.bad);
    if (!device.Ok()) GTEST_SKIP() << device.Error();
    for (const std::string& path : {device.Node(), device.ImagePath()}) {
      SCOPED_TRACE(path);
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      const std::int64_t failedBefore = device.FailedReads();
      {
        plat::DirectReads reads;
        reads.Attach(fd);
        std::vector<std::uint8_t> got(kSize);
        std::int64_t unreadable = 0;
        constexpr std::int64_t kChunk = 256 * 1024;
        for (std::int64_t at = 0; at < kSize; at += kChunk) {
          unreadable += ReadSplitting(reads, at, kChunk, got.data() + at);
        }
        EXPECT_EQ(unreadable, badSectors);
        std::int64_t wrong = 0;
        std::int64_t firstWrong = -1;
        for (std::int64_t s = 0; s < kSize / kSector; ++s) {
          if (std::equal(got.begin() + s * kSector, got.begin() + (s + 1) * kSector,
                         expected.begin() + s * kSector)) {
            continue;
          }
          if (firstWrong < 0) firstWrong = s;
          ++wrong;
        }
        EXPECT_EQ(wrong, 0) << "the first wrong sector: " << firstWrong;
        EXPECT_LE(device.FailedReads() - failedBefore, layout.maxFailedRequests)
            << badSectors << " bad sectors";
      }
      ::close(fd);
    }
  }
}

// A file whose size is no whole number of sectors reads to its last byte,
// the rest of its last sector as zeros, through the page cache and past it
// (once a read of it has failed), and so do the rescue reads of a backup
// going back, in a caller's blocks that need not start on a sector.
TEST(DirectReads, AFileEndingInsideASectorReadsToItsLastByte) {
  constexpr std::int64_t kSize = (std::int64_t{3} << 20) + 300;
  std::vector<std::uint8_t> bytes(kSize);
  for (std::int64_t i = 0; i < kSize; ++i) bytes[i] = static_cast<std::uint8_t>(i % 249 + 1);
  TemporaryFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  const zvtest::FailingDevice::ByteRange bad{kSector * 10, kSector * 11};
  zvtest::FailingDevice file(folder.Path(), bytes, {bad}, zvtest::FailingDevice::Serves::kFileOnly);
  if (!file.Ok()) GTEST_SKIP() << file.Error();
  enum class Way { kCache, kPastCache, kRescue };
  for (const Way way : {Way::kCache, Way::kPastCache, Way::kRescue}) {
    SCOPED_TRACE(way == Way::kCache       ? "through the page cache"
                 : way == Way::kPastCache ? "past the page cache"
                                          : "rescue reads");
    const int fd = ::open(file.ImagePath().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
      plat::DirectReads reads;
      reads.Attach(fd);
      const auto read = [&](std::int64_t at, std::int64_t length, void* into) {
        return way == Way::kRescue ? reads.RescueRead(at, length, into)
                                   : reads.Read(at, length, into);
      };
      std::vector<std::uint8_t> got(kSector);
      if (way != Way::kCache) {
        EXPECT_EQ(read(bad.begin, kSector, got.data()), EIO);
      }
      for (const std::int64_t at : {kSize - 300, kSize - 512, kSize - 1}) {
        std::vector<std::uint8_t> tail(static_cast<std::size_t>(kSize - at), 0xee);
        ASSERT_EQ(read(at, kSize - at, tail.data()), 0) << "at " << at;
        EXPECT_TRUE(std::equal(tail.begin(), tail.end(), bytes.begin() + at)) << "at " << at;
      }
      EXPECT_EQ(read(kSize - 100, 1000, got.data()), ENODATA) << "past the end";
    }
    ::close(fd);
  }
}

// An image file just written (its pages in the page cache) and, where loop
// devices can be made, a loop device over it.
class PageCachedImage {
 public:
  explicit PageCachedImage(const std::vector<std::uint8_t>& bytes) {
    if (folder_.Path().empty()) return;
    const std::string file = folder_.Path() + "/card.img";
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out.good()) return;
    paths_.push_back(file);
    loop_ = std::make_unique<zvtest::LoopDevice>(file);
    if (loop_->Ok()) paths_.push_back("/dev/" + loop_->Name());
    else std::printf("no loop device here (%s): the file alone\n", loop_->Error().c_str());
  }
  bool Ok() const { return !paths_.empty(); }
  // Opens the file, then the loop device where there is one, and hands
  // each to use with whether it is the file.
  void EachOpen(const std::function<void(bool file, int fd)>& use) const {
    for (const std::string& path : paths_) {
      SCOPED_TRACE(path);
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      use(path == paths_.front(), fd);
      ::close(fd);
    }
  }

 private:
  TemporaryFolder folder_;
  std::unique_ptr<zvtest::LoopDevice> loop_;
  std::vector<std::string> paths_;
};

// A healthy file or device whose page cache keeps what it reads is read
// straight into the caller's memory: every way of asking for its bytes gives
// them exact, a sequential reader's small reads, large ones, reads that
// begin inside what a piece read before holds, reads out of order, and
// reads up to a file's last byte inside its last sector.
TEST(DirectReads, AHealthyPageCachedFileOrDeviceReadsExactWhateverTheReadsAre) {
  constexpr std::int64_t kSize = (std::int64_t{5} << 20) + 300;
  std::vector<std::uint8_t> bytes(kSize);
  std::mt19937 random(70);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  const PageCachedImage image(bytes);
  ASSERT_TRUE(image.Ok());
  struct Read {
    std::int64_t offset;
    std::int64_t length;
  };
  struct Case {
    const char* name;
    std::vector<Read> reads;
  };
  const auto inRuns = [](std::int64_t from, std::int64_t to, std::vector<std::int64_t> sizes) {
    std::vector<Read> reads;
    for (std::size_t n = 0; from < to; ++n) {
      const std::int64_t length = std::min(sizes[n % sizes.size()], to - from);
      reads.push_back({from, length});
      from += length;
    }
    return reads;
  };
  std::vector<Read> outOfOrder;
  for (int n = 0; n < 200; ++n) {
    const std::int64_t offset = static_cast<std::int64_t>(random() % kSize);
    const std::int64_t length = 1 + static_cast<std::int64_t>(random() % (300 * 1024));
    outOfOrder.push_back({offset, std::min(length, kSize - offset)});
  }
  std::vector<Read> backwards = inRuns(0, kSize, {256 * 1024});
  std::reverse(backwards.begin(), backwards.end());
  const std::vector<Case> cases = {
      {"runs of 256 KiB", inRuns(0, kSize, {256 * 1024})},
      {"sectors one by one", inRuns(0, std::int64_t{2} << 20, {512})},
      {"small and large reads in turn",
       inRuns(0, kSize, {4096, 100 * 1024, 512, 40 * 1024, 3 << 20})},
      {"a large read from inside a small one's piece", {{0, 4096}, {4096, 4096}, {8192, 2 << 20}}},
      {"reads out of order", outOfOrder},
      {"runs from the end backwards", backwards},
  };
  image.EachOpen([&](bool file, int fd) {
    // A device's size is whole sectors: its last one ends in zeros.
    const std::int64_t size = file ? kSize : kSize / kSector * kSector;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      plat::DirectReads reads;
      reads.Attach(fd);
      std::int64_t wrong = 0;
      for (const Read& r : c.reads) {
        const std::int64_t length = std::min(r.length, size - r.offset);
        if (length <= 0) continue;
        std::vector<std::uint8_t> got(static_cast<std::size_t>(length), 0xee);
        ASSERT_EQ(reads.Read(r.offset, length, got.data()), 0) << r.offset << "+" << length;
        if (!std::equal(got.begin(), got.end(), bytes.begin() + r.offset) && ++wrong == 1)
          ADD_FAILURE() << "wrong bytes at " << r.offset << "+" << length;
      }
      EXPECT_EQ(wrong, 0);
      EXPECT_TRUE(reads.ThroughCache());
    }
  });
}

// Bytes this process has read through the kernel so far (the page cache's
// copies to it); -1 where the kernel does not count them.
std::int64_t BytesCopiedIn() {
  std::ifstream io("/proc/self/io");
  std::string field;
  std::int64_t value = 0;
  while (io >> field >> value)
    if (field == "rchar:") return value;
  return -1;
}

// A healthy page-cached file is copied once, straight into the caller's
// memory: the kernel is asked for exactly the bytes read, not for a piece
// around them that is then copied again (reads front to back took pieces of
// 1 MiB, up to one more than was read). A device keeps its piece, a whole
// one ahead of the reader (see direct_reads.h).
TEST(DirectReads, AHealthyPageCachedFileIsAskedForTheBytesReadOnly) {
  constexpr std::int64_t kSize = std::int64_t{8} << 20;
  // Read front to back up to here, inside the file and at no run's end;
  // every case's last read is large too (a small one takes a piece).
  constexpr std::int64_t kRead = (std::int64_t{5} << 20) + 100 * 1024 + 512;
  std::vector<std::uint8_t> bytes(kSize);
  for (std::int64_t i = 0; i < kSize; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 4099);
  const PageCachedImage image(bytes);
  ASSERT_TRUE(image.Ok());
  if (BytesCopiedIn() < 0) GTEST_SKIP() << "no /proc/self/io here";
  struct Case {
    const char* name;
    std::int64_t run;  // bytes per read, front to back
  };
  const Case cases[] = {{"runs of 256 KiB", 256 * 1024}, {"runs of 64 KiB", 64 * 1024},
                        {"runs of 3 MiB", 3 << 20}};
  image.EachOpen([&](bool file, int fd) {
    if (!file) return;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      plat::DirectReads reads;
      reads.Attach(fd);
      std::vector<std::uint8_t> got(kRead);
      const std::int64_t before = BytesCopiedIn();
      for (std::int64_t at = 0; at < kRead; at += c.run)
        ASSERT_EQ(reads.Read(at, std::min(c.run, kRead - at), got.data() + at), 0) << at;
      // Reading /proc/self/io counts a few hundred bytes too.
      const std::int64_t copied = BytesCopiedIn() - before;
      EXPECT_GE(copied, kRead);
      EXPECT_LT(copied, kRead + 4096) << copied - kRead << " bytes more than were read";
      EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin()));
    }
  });
}

// A device whose last request failed less than a second ago is asked
// nothing without the reader's leave (a reader told to stop is heard
// between requests, not after a failed piece's isolation); a healthy one
// never asks. (Only requests between the device's first and last MiBs
// count, as above.)
TEST(DirectReads, AFailingDeviceIsAskedNothingMoreWithoutTheReadersLeave) {
  constexpr std::int64_t kSize = std::int64_t{32} << 20;
  constexpr std::int64_t kMiB = std::int64_t{1} << 20;
  std::vector<std::uint8_t> bytes(kSize, 0x3c);
  TemporaryFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  zvtest::FailingDevice device(folder.Path(), bytes, {});
  if (!device.Ok()) GTEST_SKIP() << device.Error();
  device.DropCache();
  device.CountReadsFrom(8 * kMiB, 24 * kMiB);
  const int fd = ::open(device.Node().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    plat::DirectReads reads;
    reads.Attach(fd);
    int asked = 0;
    bool leave = false;
    reads.SetAskBeforeRequest([&](std::int64_t) {
      ++asked;
      return leave;
    });
    std::vector<std::uint8_t> read(static_cast<std::size_t>(kMiB));
    ASSERT_EQ(reads.Read(10 * kMiB, kMiB, read.data()), 0);
    EXPECT_EQ(asked, 0) << "a healthy device is read without asking";
    EXPECT_FALSE(reads.FailedLately());
    device.FailFrom(0);  // dead
    // Its first failed request is made; the isolation of the piece is not.
    EXPECT_EQ(reads.Read(16 * kMiB, kMiB, read.data()), ECANCELED);
    EXPECT_TRUE(reads.FailedLately());
    EXPECT_EQ(asked, 1);
    const std::int64_t requests = device.ReadsFromMark();
    std::vector<std::uint8_t> sector(kSector);
    EXPECT_EQ(reads.Read(20 * kMiB, kSector, sector.data()), ECANCELED);
    EXPECT_EQ(reads.RescueRead(21 * kMiB, kSector, sector.data()), ECANCELED);
    EXPECT_EQ(device.ReadsFromMark(), requests) << "the failing device was asked";
    EXPECT_EQ(asked, 3);
    // With leave, asked again before each request.
    leave = true;
    EXPECT_EQ(reads.Read(20 * kMiB, kSector, sector.data()), EIO);
    EXPECT_GT(device.ReadsFromMark(), requests);
    EXPECT_GE(asked, 4);
  }
  ::close(fd);
}

}  // namespace

// What was learnt of a damaged area stays while the same device is opened
// anew during a run (a source's refresh), and is asked again for a new run:
// a medium that recovered, or was changed, is read again.
TEST(DirectReads, ADamagedAreaIsKeptForTheSameDeviceAndForgottenForANewRun) {
  constexpr std::int64_t kSize = std::int64_t{4} << 20;
  constexpr std::int64_t kFailFrom = std::int64_t{1} << 20;
  std::vector<std::uint8_t> bytes(kSize, 0x5a);
  TemporaryFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  zvtest::FailingDevice device(folder.Path(), bytes, {});
  if (!device.Ok()) GTEST_SKIP() << device.Error();
  const int fd = ::open(device.Node().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    plat::DirectReads reads;
    reads.Attach(fd);
    device.FailFrom(kFailFrom);
    std::vector<std::uint8_t> sector(kSector);
    // One by one into the damage until the area is measured.
    for (std::int64_t s = 0; s < plat::DamagedArea::kIsolatedSectors; ++s) {
      EXPECT_NE(reads.Read(kFailFrom + s * kSector, kSector, sector.data()), 0);
    }
    device.FailFrom(INT64_MAX);  // the medium recovers
    const std::int64_t inside = kFailFrom + (std::int64_t{1} << 20);
    const std::int64_t requests = device.Reads();
    EXPECT_EQ(reads.Read(inside, kSector, sector.data()), EIO);
    EXPECT_EQ(device.Reads(), requests) << "known unreadable: not asked";
    reads.Attach(fd);  // the same device opened anew
    EXPECT_EQ(reads.Read(inside, kSector, sector.data()), EIO);
    EXPECT_EQ(device.Reads(), requests);
    reads.ForgetDamage();  // a new run
    EXPECT_EQ(reads.Read(inside, kSector, sector.data()), 0);
    EXPECT_EQ(sector, std::vector<std::uint8_t>(kSector, 0x5a));
  }
  ::close(fd);
}

// A reader that has given a dying device up reads what it delivered from
// what is held of it, without a request: the pages the page cache holds,
// exact, also through a read that meets the area measured around the death
// over them; a stretch never read fails at once. (Only requests between the
// device's first and last MiBs count: any program listing the drives
// probes those at any time.)
TEST(DirectReads, AfterADeathWhatIsHeldIsReadWithoutARequest) {
  constexpr std::int64_t kSize = std::int64_t{32} << 20;
  constexpr std::int64_t kMiB = std::int64_t{1} << 20;
  std::vector<std::uint8_t> bytes(kSize);
  for (std::int64_t i = 0; i < kSize; ++i)
    bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7 + i / 4093);
  TemporaryFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  zvtest::FailingDevice device(folder.Path(), bytes, {});
  if (!device.Ok()) GTEST_SKIP() << device.Error();
  device.DropCache();
  device.CountReadsFrom(8 * kMiB, 24 * kMiB);
  const int fd = ::open(device.Node().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    plat::DirectReads reads;
    reads.Attach(fd);
    std::vector<std::uint8_t> read(static_cast<std::size_t>(2 * kMiB));
    ASSERT_EQ(reads.Read(10 * kMiB, 2 * kMiB, read.data()), 0);
    device.FailFrom(0);  // dead
    std::vector<std::uint8_t> sector(kSector);
    EXPECT_NE(reads.Read(20 * kMiB, kSector, sector.data()), 0);
    const std::int64_t requests = device.ReadsFromMark();
    std::vector<std::uint8_t> held(read.size());
    EXPECT_EQ(reads.ReadHeld(10 * kMiB, 2 * kMiB, held.data()), 0);
    EXPECT_TRUE(held ==
                std::vector<std::uint8_t>(bytes.begin() + 10 * kMiB, bytes.begin() + 12 * kMiB));
    EXPECT_EQ(reads.ReadHeld(16 * kMiB, kSector, sector.data()), EAGAIN);
    EXPECT_EQ(device.ReadsFromMark(), requests) << "the dead device was asked";
    // A pass reaching the same stretch after the area around the death was
    // measured over it reads what the device delivered, not zeros.
    std::vector<std::uint8_t> around(static_cast<std::size_t>(8 * kMiB));
    EXPECT_NE(reads.Read(8 * kMiB, 8 * kMiB, around.data()), 0);
    std::fill(held.begin(), held.end(), std::uint8_t{0});
    EXPECT_EQ(reads.Read(10 * kMiB, 2 * kMiB, held.data()), 0);
    EXPECT_FALSE(reads.SteppedOver());
    EXPECT_TRUE(held ==
                std::vector<std::uint8_t>(bytes.begin() + 10 * kMiB, bytes.begin() + 12 * kMiB));
  }
  ::close(fd);
}
