// zvscan on a failing device tells every file that holds bytes the device
// could not read, with their count, whichever way the save got them: the
// scan's read-ahead cache, the single-block cache of a failed run, the good
// head of a failed run, or the device again. A file of which not one byte
// could be read is not kept. The device is a loop device over a FUSE file
// that fails chosen ranges (tests/support/failing_device.h); the same file
// is also scanned as a disk image on a failing file system. Both need root
// and skip with the reason elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "handlers/jpeg/jpeg_fixture.h"
#include "tests/e2e/made_files.h"
#include "tests/e2e/zvscan_run.h"
#include "tests/scan/image_files.h"
#include "tests/support/container_files.h"
#include "tests/support/failing_device.h"

namespace {

namespace fs = std::filesystem;
using zvtest::FailingDevice;

constexpr const char* kJpeg = "CH_QUENNL_IMAGE_JPEG";

// A medium of photos, each at a 4 KiB boundary behind zeros.
struct Medium {
  std::vector<std::uint8_t> bytes;
  std::vector<std::int64_t> offsets;
  std::vector<jpegtest::Bytes> photos;
};
Medium PhotosMedium(int count, std::size_t dataBytes, std::int64_t size) {
  Medium m;
  m.bytes.assign(64 << 10, 0);
  for (int i = 0; i < count; ++i) {
    jpegtest::JpegLayout layout;
    layout.dataBytes = dataBytes;
    layout.seed = 51 + static_cast<std::uint32_t>(i);
    m.photos.push_back(jpegtest::BuildJpeg(layout));
    m.offsets.push_back(static_cast<std::int64_t>(m.bytes.size()));
    m.bytes.insert(m.bytes.end(), m.photos.back().begin(), m.photos.back().end());
    m.bytes.resize((m.bytes.size() + 4095) / 4096 * 4096 + 4096, 0);
  }
  m.bytes.resize(static_cast<std::size_t>(size), 0);
  return m;
}

// The saved file numbered n in folder (any extension); empty when none.
std::string SavedFile(const std::string& folder, int n) {
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().stem() == std::to_string(n)) return zvtest::ReadWholeFile(e.path().string());
  }
  return {};
}

std::string Text(const jpegtest::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string FileLine(int n, std::size_t size, const std::string& tail = "") {
  return std::to_string(n) + " " + kJpeg + " image/jpeg " + std::to_string(size) + tail;
}

// The count line's part behind its time ("" for none).
std::string CountTail(const zvtest::ZvscanRun& run, int* files) {
  *files = -1;
  for (const std::string& line : run.lines) {
    if (std::sscanf(line.c_str(), "recovered %d files", files) == 1)
      return line.substr(line.find(" s") + 2);
  }
  return "<no count line>";
}

// Eight photos, the second holding 4096 bytes that cannot be read, not
// sector-aligned: 9 sectors. Its handler reads the whole photo before it is
// saved, so the save meets the failed blocks a second time, from a cache or
// from the device. At every read-ahead and cache size, on the device and on
// the image file, the photo's line and the count line tell its 4608 bytes
// missing, the saved photo holds zeros exactly there, and the other seven
// are whole.
TEST(ZvscanUnreadable, AFileHoldingUnreadableBytesIsToldIncompleteWhateverTheCachesHeld) {
  constexpr std::int64_t kSize = std::int64_t{12} << 20;
  const Medium medium = PhotosMedium(8, 1'000'000, kSize);
  const std::int64_t badBegin = medium.offsets[1] + 300'100;  // 100 bytes into a sector
  const std::int64_t badEnd = badBegin + 4096;
  const std::int64_t zeroBegin = badBegin / 512 * 512, zeroEnd = (badEnd + 511) / 512 * 512;
  ASSERT_EQ(zeroEnd - zeroBegin, 4608);
  std::string damaged = Text(medium.photos[1]);
  std::fill(damaged.begin() + (zeroBegin - medium.offsets[1]),
            damaged.begin() + (zeroEnd - medium.offsets[1]), '\0');

  zvtest::ImageFolder folder;
  zvtest::FailingDevice device(folder.Path("device"), medium.bytes, {{badBegin, badEnd}});
  if (!device.Ok()) GTEST_SKIP() << device.Error();
  struct Case {
    const char* readAheadKiB;
    const char* cacheMiB;  // null: the engine's
  } cases[] = {{"4", nullptr},   {"64", nullptr}, {"256", nullptr},
               {"1024", nullptr}, {"256", "1"},  {"64", "64"}};
  for (const bool image : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(image ? "image file" : "device") + ", read-ahead " +
                   c.readAheadKiB + " KiB, cache " + (c.cacheMiB ? c.cacheMiB : "default"));
      device.DropCache();
      const std::string out = folder.Path(std::string("out-") + (image ? "image-" : "device-") +
                                          c.readAheadKiB + "-" + (c.cacheMiB ? c.cacheMiB : "d"));
      std::vector<std::string> args = {"--handlers", kJpeg, "--read-ahead-kib", c.readAheadKiB};
      if (c.cacheMiB) args.insert(args.end(), {"--cache-mib", c.cacheMiB});
      args.insert(args.end(), {image ? device.ImagePath() : device.Node(), out});
      const zvtest::ZvscanRun run = zvtest::RunZvscan(args);
      EXPECT_EQ(run.status, 1) << run.errors;
      std::vector<std::string> expected;
      for (int i = 0; i < 8; ++i) {
        expected.push_back(FileLine(i + 1, medium.photos[i].size(),
                                    i == 1 ? " incomplete, 4608 bytes missing (zeros)" : ""));
      }
      std::vector<std::string> lines = run.lines;
      lines.erase(std::remove_if(lines.begin(), lines.end(),
                                 [](const std::string& l) { return l.rfind("recovered ", 0) == 0; }),
                  lines.end());
      EXPECT_EQ(lines, expected);
      int files = 0;
      EXPECT_EQ(CountTail(run, &files), "; 1 of them incomplete, 4608 bytes missing (zeros)");
      EXPECT_EQ(files, 8);
      EXPECT_NE(run.errors.find("zvscan: file 2 holds 4608 unreadable bytes as zeros\n"),
                std::string::npos);
      for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(SavedFile(out, i + 1) == (i == 1 ? damaged : Text(medium.photos[i])))
            << "photo " << i + 1;
      }
    }
  }
}

// A photo whose handler reads far on behind it (a trailer that names no
// end: it looks for the trailer's directory up to its size limit) while the
// device dies a few MiB behind the photo, so that the scan's cache no
// longer holds the photo when it is saved. What was read of it before the
// death is the medium's: it is saved whole, from what the source still
// holds of it (the device's page cache, which it was read through while the
// device was healthy; a disk-image file whose file system keeps nothing of
// what it reads is held by the source from its first read on,
// platform/direct_reads.h), though the device died behind it. The device's
// photo used to be read again after the death, found to hold nothing, and
// told as not saved.
TEST(ZvscanUnreadable, AFileReadBeforeTheDriveDiedIsSavedWhole) {
  constexpr std::int64_t kSize = std::int64_t{16} << 20;
  Medium medium = PhotosMedium(1, 300'000, kSize);
  // A trailer's first data block behind the end of image: 00 00, a type, a
  // name length and a printable name.
  const std::uint8_t trailer[] = {0, 0, 1, 0, 4, 0, 0, 0, 'n', 'a', 'm', 'e'};
  std::copy(std::begin(trailer), std::end(trailer),
            medium.bytes.begin() + medium.offsets[0] + static_cast<std::int64_t>(medium.photos[0].size()));
  for (const bool image : {false, true}) {
    SCOPED_TRACE(image ? "image file" : "device");
    zvtest::ImageFolder folder;
    zvtest::FailingDevice device(folder.Path("device"), medium.bytes, {});
    if (!device.Ok()) GTEST_SKIP() << device.Error();
    // The machine's probe of the new device, where it has udev, before the
    // drive can die: it reads the device's last sectors.
    (void)!std::system("udevadm settle --timeout=30 >/dev/null 2>&1");
    // Only the scan's way on from the photo kills it: a probe of the device
    // by another program (a drive list enumerating the machine's disks reads
    // their first and last sectors) may come at any time.
    device.DieAt(zvtest::FailingDevice::kProbedHead, std::int64_t{4} << 20);
    const std::string out = folder.Path("out");
    const zvtest::ZvscanRun run =
        zvtest::RunZvscan({"--handlers", kJpeg, "--cache-mib", "1",
                           image ? device.ImagePath() : device.Node(), out});
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_GT(device.FailedReads(), 0);
    int files = -1;
    EXPECT_EQ(CountTail(run, &files), "");
    EXPECT_EQ(files, 1);
    const fs::directory_iterator saved(out);
    ASSERT_NE(saved, fs::directory_iterator());
    EXPECT_TRUE(zvtest::ReadWholeFile(saved->path()) ==
                std::string(medium.photos[0].begin(), medium.photos[0].end()));
  }
}

// The lines of a text of exactly bytes bytes, each ending in a newline.
std::string LinesOfText(std::size_t bytes) {
  std::string text;
  for (int n = 1; text.size() < bytes; ++n)
    text += "Line " + std::to_string(n) + " of the notes kept beside the archive.\n";
  text.resize(bytes - 1);
  return text + "\n";
}

// A streamed archive (the sizes only in descriptors behind the data) whose
// walk runs into blocks that cannot be read, with photos and a text behind
// and between the unreadable stretches. The walk stopped by the unreadable
// blocks has not met the medium's end: the archive is saved with what was
// read of it, told incomplete, and claims nothing past that; every readable
// file behind it comes back exact. The archive was saved up to the
// medium's end, told cut, over the photos and the text, which were lost.
TEST(ZvscanUnreadable, AStreamedArchiveWhoseWalkMeetsUnreadableBlocksHidesNoFileBehindThem) {
  constexpr std::int64_t kSize = std::int64_t{16} << 20;
  constexpr std::int64_t kZipAt = std::int64_t{5} << 20;
  constexpr std::int64_t kStretch = 709120;
  std::vector<zvtest::NamedBytes> members;
  std::uint32_t state = 86;
  // Six large members, then small ones, so that the directory spans sectors.
  std::int64_t directory = 22;
  for (int n = 0; n < 36; ++n) {
    std::string data(n < 6 ? 200000 + 1000 * n : 3000, '\0');
    for (char& c : data) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    members.push_back({"part" + std::to_string(n) + ".bin", data});
    directory += 46 + static_cast<std::int64_t>(members.back().first.size());
  }
  const std::string zip = zvtest::StreamedStoredZip(members);
  const std::int64_t zipEnd = kZipAt + static_cast<std::int64_t>(zip.size());
  // The sixth member's data, and the directory's first sector behind its
  // first header.
  std::int64_t sixthData = kZipAt;
  for (int n = 0; n < 5; ++n)
    sixthData += 30 + static_cast<std::int64_t>(members[n].first.size() + members[n].second.size()) + 16;
  sixthData += 30 + static_cast<std::int64_t>(members[5].first.size());
  const std::int64_t directoryRest = (zipEnd - directory + 55 + 511) / 512 * 512;
  const struct Layout {
    const char* what;
    std::vector<FailingDevice::ByteRange> bad;
  } layouts[] = {
      {"a member's data, its descriptor and all behind unreadable",
       {{sixthData + 150'003, sixthData + 150'003 + kStretch}}},
      {"the same and a stretch among the photos unreadable",
       {{sixthData + 150'003, sixthData + 150'003 + kStretch},
        {zipEnd + kStretch + (200 << 10) + 77, zipEnd + kStretch + (300 << 10) + 77}}},
      {"the directory behind its first header unreadable",
       {{directoryRest, directoryRest + kStretch}}},
  };
  for (const bool image : {true, false}) {
    for (const Layout& l : layouts) {
      SCOPED_TRACE(std::string(l.what) + (image ? " on an image file" : " on a device"));
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kSize), 0);
      std::copy(zip.begin(), zip.end(), bytes.begin() + kZipAt);
      // Nine photos of 19 to 24 KB and a text, from behind the first
      // stretch on, at 4 KiB boundaries; none in an unreadable block.
      std::vector<std::pair<std::int64_t, std::string>> files;
      std::int64_t at = (l.bad[0].end + 4095) / 4096 * 4096;
      const auto unreadable = [&](std::int64_t from, std::int64_t to) {
        return std::any_of(l.bad.begin(), l.bad.end(), [&](const FailingDevice::ByteRange& r) {
          return from < r.end && r.begin < to;
        });
      };
      for (int n = 0; n < 10; ++n) {
        std::string file;
        if (n == 6) {
          file = LinesOfText(10689);
        } else {
          jpegtest::JpegLayout layout;
          layout.dataBytes = 18000 + 600 * static_cast<std::size_t>(n);
          layout.seed = 860 + static_cast<std::uint32_t>(n);
          file = Text(jpegtest::BuildJpeg(layout));
        }
        while (unreadable(at, at + static_cast<std::int64_t>(file.size()) + 4096)) at += 4096;
        std::copy(file.begin(), file.end(), bytes.begin() + at);
        files.push_back({at, file});
        at = (at + static_cast<std::int64_t>(file.size()) + 8192) / 4096 * 4096;
      }
      ASSERT_LT(at, kSize - FailingDevice::kProbedTail);
      zvtest::ImageFolder folder;
      FailingDevice device(folder.Path("device"), bytes, l.bad,
                           image ? FailingDevice::Serves::kFileOnly : FailingDevice::Serves::kDevice);
      if (!device.Ok()) GTEST_SKIP() << device.Error();
      const std::string out = folder.Path("out");
      const zvtest::ZvscanRun run = zvtest::RunZvscan(
          {"--handlers", "CH_QUENNL_ARCHIVE_ZIP,CH_QUENNL_IMAGE_JPEG,CH_QUENNL_DOCUMENT_TEXT",
           image ? device.ImagePath() : device.Node(), out});
      std::vector<std::string> saved;
      for (const auto& e : fs::directory_iterator(out)) saved.push_back(zvtest::ReadWholeFile(e.path()));
      const auto savedAt = [&](std::int64_t offset) -> const std::string* {
        const std::string head(bytes.begin() + offset, bytes.begin() + offset + 512);
        for (const std::string& s : saved)
          if (s.compare(0, head.size(), head) == 0) return &s;
        return nullptr;
      };
      for (const auto& [offset, file] : files) {
        const std::string* s = savedAt(offset);
        EXPECT_TRUE(s != nullptr && *s == file)
            << "the file at " << offset << (s == nullptr ? " not saved" : " not exact") << "\n"
            << run.errors;
      }
      // The archive: what was read of it, as read, its line telling it
      // incomplete; nothing of the files behind it.
      const std::string* archive = savedAt(kZipAt);
      EXPECT_NE(archive, nullptr) << run.errors;
      if (archive == nullptr) continue;
      EXPECT_LE(kZipAt + static_cast<std::int64_t>(archive->size()), files[0].first);
      EXPECT_EQ(archive->compare(0, static_cast<std::size_t>(l.bad[0].begin / 512 * 512 - kZipAt),
                                 zip, 0, static_cast<std::size_t>(l.bad[0].begin / 512 * 512 - kZipAt)),
                0);
      bool told = false;
      for (const std::string& line : run.lines)
        if (line.find(" CH_QUENNL_ARCHIVE_ZIP ") != std::string::npos &&
            line.find(" incomplete, ") != std::string::npos)
          told = true;
      EXPECT_TRUE(told) << run.errors;
    }
  }
}

}  // namespace
