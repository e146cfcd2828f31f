// zvscan on a damaged drive: a loop device over a file server of the test
// that fails chosen sectors (tests/support/failing_device.h), at a small and
// a large read-ahead of the device itself. Each "Error reading" line names
// exactly one run of unreadable sectors, each run once, however many there
// are; the scan with its saves reads the device about once, and the small
// pieces around its bad sectors once more, and a bad sector costs at most
// two failed device requests, whatever the device's read-ahead; every saved
// file holds the medium's bytes outside the bad sectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "handlers/bmp/bitmap_fixture.h"
#include "handlers/jpeg/jpeg_fixture.h"
#include "handlers/png/png_fixture.h"
#include "handlers/quicktime/qt_fixture.h"
#include "tests/e2e/made_files.h"
#include "tests/e2e/zvscan_run.h"
#include "tests/scan/image_files.h"
#include "tests/support/bad_area_medium.h"
#include "tests/support/container_files.h"
#include "tests/support/failing_device.h"
#include "platform/damaged_area.h"

namespace {

using Range = zvtest::FailingDevice::ByteRange;
constexpr std::int64_t kSector = 512;
// The small pieces a failed read is isolated in (32 KiB, on multiples of
// their size): the one of a bad sector is read again sector by sector. The
// first failed read of a device, before it is known damaged, is a larger
// piece (up to 1 MiB), read again in small pieces.
constexpr std::int64_t kSmallPiece = 32768;
constexpr std::int64_t kFirstPiece = std::int64_t{1} << 20;

// A medium of bitmaps between zeros and the sectors of it that fail.
struct DamagedMedium {
  std::string bytes;
  std::vector<Range> files;
  std::vector<std::int64_t> badSectors;  // sorted
};

std::vector<std::uint8_t> Bytes(const std::string& s) {
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

// Bitmaps of the given sizes, each at the given offset, on size bytes.
DamagedMedium Bitmaps(std::int64_t size, const std::vector<std::pair<std::int64_t, std::uint32_t>>& at) {
  DamagedMedium m;
  m.bytes.assign(static_cast<std::size_t>(size), '\0');
  for (const auto& [offset, fileSize] : at) {
    const bmpfix::Bytes b = bmpfix::Windows(fileSize);
    std::copy(b.begin(), b.end(), m.bytes.begin() + offset);
    m.files.push_back({offset, offset + fileSize});
  }
  return m;
}

// PNG pictures of the given sizes (chunks of 64 KiB behind the header, as
// an encoder writes them), each at the given offset, on size bytes of
// zeros. The PNG handler finds a picture's end by walking its chunks, so
// the scan holds each one open until the next file starts or the scan ends.
DamagedMedium Pictures(std::int64_t size,
                       const std::vector<std::pair<std::int64_t, std::uint32_t>>& at) {
  DamagedMedium m;
  m.bytes.assign(static_cast<std::size_t>(size), '\0');
  for (const auto& [offset, fileSize] : at) {
    pngfix::Bytes b = pngfix::Signature();
    pngfix::AddChunk(b, "IHDR", 13);
    constexpr std::uint32_t kChunk = 65536;
    const std::uint32_t end = fileSize - 12;  // the last chunk, IEND, takes 12 bytes
    while (b.size() < end) {
      const std::uint32_t left = end - static_cast<std::uint32_t>(b.size()) - 12;
      pngfix::AddChunk(b, "IDAT", std::min(kChunk, left));
    }
    pngfix::AddChunk(b, "IEND", 0);
    std::copy(b.begin(), b.end(), m.bytes.begin() + offset);
    m.files.push_back({offset, offset + static_cast<std::int64_t>(b.size())});
  }
  return m;
}

// Failed requests of a scan whose pass costs at most pass over an area of
// areaBytes: going back over the area for its readable islands asks for one
// block every 512 KiB of it, and a few at an island's edges.
std::int64_t GoingBackBound(std::int64_t pass, std::int64_t areaBytes) {
  return pass + areaBytes / (512 << 10) + 8;
}

// The first bytes of a device that hold no bad sector: the machine's own
// probes of a device read there through the page cache, at any time (and
// so do other programs that list the drives); so do they at its end.
constexpr std::int64_t kClear = zvtest::FailingDevice::kProbedHead;

// A photo-sized bitmap of 3.5 MB on a 10 MiB device with 80 bad sectors
// spread over it: 72 alone and 4 pairs side by side.
DamagedMedium SpreadOverAPhoto() {
  DamagedMedium m = Bitmaps((std::int64_t{8} << 20) + zvtest::FailingDevice::kProbedTail,
                            {{kClear + 65536, 3500000}});
  const std::int64_t first = (kClear + 65536) / kSector + 2;
  for (int k = 0; static_cast<int>(m.badSectors.size()) < 80; ++k) {
    const std::int64_t sector = first + k * 80;
    m.badSectors.push_back(sector);
    if (k % 19 == 5) m.badSectors.push_back(sector + 1);
  }
  return m;
}

// Sixteen bitmaps of 300 to 450 kB on a 15 MiB device, one sector at an
// edge of each failing: the one behind its header, or its last one.
DamagedMedium AtFileEdges() {
  std::vector<std::pair<std::int64_t, std::uint32_t>> at;
  for (int n = 0; n < 16; ++n)
    at.push_back({kClear + (std::int64_t{n} << 19) + kSector * (3 + n), 300000u + 10000u * n});
  DamagedMedium m = Bitmaps(kClear + (std::int64_t{9} << 20) + zvtest::FailingDevice::kProbedTail, at);
  for (std::size_t n = 0; n < m.files.size(); ++n) {
    const Range& f = m.files[n];
    m.badSectors.push_back(n % 2 == 0 ? f.begin / kSector + 1 : (f.end - 1) / kSector);
  }
  return m;
}

// 300 single bad sectors scattered over a 64 MiB device of bitmaps of 40 kB
// to 2 MB (a worn surface, more runs than any reader keeps in mind at once).
DamagedMedium Scattered() {
  std::vector<std::pair<std::int64_t, std::uint32_t>> at;
  std::uint64_t state = 3;
  auto next = [&] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::int64_t>(state >> 33);
  };
  for (std::int64_t offset = 1 << 20; offset < (std::int64_t{60} << 20);) {
    const std::uint32_t size = 40000u + static_cast<std::uint32_t>(next() % 2000000);
    at.push_back({offset, size});
    offset = (offset + size + 4096 + next() % 65536) / kSector * kSector;
  }
  DamagedMedium m = Bitmaps(std::int64_t{64} << 20, at);
  const std::int64_t sectors = static_cast<std::int64_t>(m.bytes.size()) / kSector;
  while (m.badSectors.size() < 300) {
    const std::int64_t s =
        kClear / kSector +
        next() % (sectors - (kClear + zvtest::FailingDevice::kProbedTail) / kSector);
    if (std::find(m.badSectors.begin(), m.badSectors.end(), s) == m.badSectors.end())
      m.badSectors.push_back(s);
  }
  std::sort(m.badSectors.begin(), m.badSectors.end());
  return m;
}

// The bytes of the pieces that hold the bad sectors: the small pieces, and
// the first failed read.
std::int64_t BadPieceBytes(const std::vector<std::int64_t>& sectors) {
  std::set<std::int64_t> pieces;
  for (std::int64_t s : sectors) pieces.insert(s * kSector / kSmallPiece);
  return kFirstPiece + static_cast<std::int64_t>(pieces.size()) * kSmallPiece;
}

// The "Error reading" lines each run of bad sectors should give, in order.
std::vector<std::string> ExpectedLines(const std::vector<std::int64_t>& sectors,
                                       const std::string& node) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < sectors.size();) {
    std::size_t j = i + 1;
    while (j < sectors.size() && sectors[j] == sectors[j - 1] + 1) ++j;
    lines.push_back("Error reading " + std::to_string(j - i) + " blocks from ZVFileDS_" + node +
                    " at offset " + std::to_string(sectors[i] * kSector));
    i = j;
  }
  return lines;
}

// zvscan's "Error reading" lines, each cut before its error, by offset.
std::vector<std::string> ErrorLines(const std::string& errors) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; (at = errors.find("] Error reading ", at)) != std::string::npos;) {
    const std::size_t end = errors.find('\n', at);
    const std::string line = errors.substr(at + 2, end - at - 2);
    lines.push_back(line.substr(0, line.rfind(": ")));
    at = end;
  }
  std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return std::stoll(a.substr(a.rfind(' ') + 1)) < std::stoll(b.substr(b.rfind(' ') + 1));
  });
  return lines;
}

// A run of sectors a line names: failed when read ("Error reading"), or
// stepped over in a damaged area ("Stepped over").
struct NamedRun {
  bool steppedOver;
  std::int64_t offset;
  std::int64_t sectors;
};

// Every run zvscan's lines name, by offset.
std::vector<NamedRun> NamedRuns(const std::string& errors) {
  std::vector<NamedRun> runs;
  for (const char* kind : {"] Error reading ", "] Stepped over "}) {
    for (std::size_t at = 0; (at = errors.find(kind, at)) != std::string::npos;) {
      const std::size_t end = errors.find('\n', at);
      const std::string line = errors.substr(at, end - at);
      const std::size_t offset = line.find(" at offset ");
      runs.push_back({kind[2] == 'S', std::atoll(line.c_str() + std::string(kind).size()),
                      offset == std::string::npos ? -1 : std::atoll(line.c_str() + offset + 11)});
      std::swap(runs.back().offset, runs.back().sectors);
      at = end;
    }
  }
  std::sort(runs.begin(), runs.end(),
            [](const NamedRun& a, const NamedRun& b) { return a.offset < b.offset; });
  return runs;
}

// What the lines name of the area [begin, end) that holds the bad ranges:
// an "Error reading" line only sectors that are bad, a "Stepped over" line
// only sectors of the area, no sector twice, and every bad sector. Empty
// when so, else what is wrong.
std::string WrongNames(const std::vector<NamedRun>& runs, const std::vector<Range>& bad,
                       std::int64_t begin, std::int64_t end) {
  auto isBad = [&](std::int64_t offset) {
    return std::any_of(bad.begin(), bad.end(),
                       [&](const Range& r) { return r.begin <= offset && offset < r.end; });
  };
  std::string wrong;
  std::int64_t last = -1;
  std::set<std::int64_t> named;
  for (const NamedRun& r : runs) {
    const std::string what = std::string(r.steppedOver ? "stepped over " : "error reading ") +
                             std::to_string(r.sectors) + " at " + std::to_string(r.offset);
    if (r.offset < last) wrong += "\n  overlaps the line before: " + what;
    last = r.offset + r.sectors * kSector;
    bool told = false;
    for (std::int64_t s = 0; s < r.sectors; ++s) {
      const std::int64_t at = r.offset + s * kSector;
      named.insert(at);
      if (!told && (r.steppedOver ? at < begin || at >= end : !isBad(at))) {
        wrong += "\n  names a readable sector (" + std::to_string(at) + "): " + what;
        told = true;
      }
    }
  }
  for (const Range& r : bad)
    for (std::int64_t at = r.begin; at < r.end; at += kSector)
      if (named.count(at) == 0) {
        wrong += "\n  names no line: the bad sector at " + std::to_string(at);
        break;
      }
  return wrong;
}

// The saved files' bytes, by the number in their names.
std::vector<std::string> SavedFiles(const std::string& folder) {
  return zvtest::SavedByNumber(folder);
}

struct MediumCase {
  const char* what;
  DamagedMedium (*make)();
};
const MediumCase kMedia[] = {{"80 bad sectors spread over a photo", SpreadOverAPhoto},
                             {"a bad sector at an edge of every file", AtFileEdges},
                             {"300 bad sectors scattered over 64 MiB", Scattered}};
// The loop device's own read-ahead: the small one of many devices and a
// large one that reaches over several files.
constexpr std::int64_t kDeviceReadAheadKib[] = {128, 2560};

class DamagedDrive : public ::testing::Test {
 protected:
  bool ScanDevice(const DamagedMedium& m, const std::vector<Range>& bad, const char* handlers,
                  std::string* why) {
    if (!SetUpDevice(Bytes(m.bytes), bad, 128, why)) return false;
    run = zvtest::RunZvscan({"--handlers", handlers, device->Node(), folder.Path("out")});
    return true;
  }
  // Scans the medium's device with zvscan at the device's read-ahead; false
  // when no device can be set up here (the reason in why).
  bool ScanDevice(const DamagedMedium& m, std::int64_t readAheadKib, std::string* why) {
    std::vector<Range> bad;
    for (std::int64_t s : m.badSectors) bad.push_back({s * kSector, (s + 1) * kSector});
    return ScanDevice(Bytes(m.bytes), bad, readAheadKib, why);
  }
  bool ScanDevice(std::vector<std::uint8_t> bytes, const std::vector<Range>& bad,
                  std::int64_t readAheadKib, std::string* why) {
    if (!SetUpDevice(std::move(bytes), bad, readAheadKib, why)) return false;
    run = zvtest::RunZvscan({"--handlers", "CH_DIB", device->Node(), folder.Path("out")});
    return true;
  }
  // The device of bytes failing bad, at the device's read-ahead, its cache
  // dropped and the output folder empty; false with the reason in why when
  // no device can be set up here.
  bool SetUpDevice(std::vector<std::uint8_t> bytes, const std::vector<Range>& bad,
                   std::int64_t readAheadKib, std::string* why) {
    device.reset();
    device = std::make_unique<zvtest::FailingDevice>(folder.Path("device"), std::move(bytes), bad);
    if (!device->Ok()) {
      *why = device->Error();
      return false;
    }
    EXPECT_TRUE(device->SetReadAheadKib(readAheadKib));
    // The machine's probe of the new device, where it has udev.
    (void)!std::system("udevadm settle --timeout=30 >/dev/null 2>&1");
    device->DropCache();
    std::filesystem::remove_all(folder.Path("out"));
    bytesBefore = device->BytesRead();
    failedBefore = device->FailedReads();
    return true;
  }
  // Every file saved, each the medium's bytes of its range.
  template <typename Bytes>
  void ExpectEverySavedWhole(const Bytes& bytes, const std::vector<Range>& files) {
    const std::vector<std::string> saved = SavedFiles(folder.Path("out"));
    ASSERT_EQ(saved.size(), files.size()) << run.errors;
    for (std::size_t n = 0; n < saved.size(); ++n) {
      const Range& f = files[n];
      EXPECT_TRUE(saved[n] == std::string(bytes.begin() + f.begin, bytes.begin() + f.end))
          << "file " << n + 1 << " at " << f.begin;
    }
  }
  // Scans the medium as a disk-image file on a failing disk (no loop
  // device: the file of a file system that fails the bad sectors' reads);
  // false when no such file system can be set up here (the reason in why).
  bool ScanImageFile(const std::string& bytes, const std::vector<Range>& bad, std::string* why) {
    device.reset();
    device = std::make_unique<zvtest::FailingDevice>(folder.Path("device"), Bytes(bytes), bad,
                                                     zvtest::FailingDevice::Serves::kFileOnly);
    if (!device->Ok()) {
      *why = device->Error();
      return false;
    }
    std::filesystem::remove_all(folder.Path("out"));
    bytesBefore = device->BytesRead();
    failedBefore = device->FailedReads();
    run = zvtest::RunZvscan({"--handlers", "CH_DIB", device->ImagePath(), folder.Path("out")});
    return true;
  }
  // The scan of the medium of source name read past its area: the lines
  // name exactly the area, its first sectors as failed and the rest as
  // stepped over (one line naming it all as unreadable named the readable
  // islands inside it too), every file is saved whole, at most 80 failed
  // requests in the pass (and one per 512 KiB of the area going back over it
  // for readable islands, where the source offers rescue reads).
  void ExpectReadPast(const zvtest::BadAreaMedium& m, const std::string& name) {
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors.find("answered no read"), std::string::npos);
    const std::string sectors = std::to_string(m.AreaSectors());
    // The sectors that failed when read, and the rest stepped over.
    EXPECT_EQ(WrongNames(NamedRuns(run.errors), {m.area}, m.area.begin, m.area.end), "")
        << run.errors;
    ASSERT_EQ(ErrorLines(run.errors).size(), 1u) << run.errors;
    EXPECT_EQ(ErrorLines(run.errors).front(), "Error reading " +
                                                  std::to_string(plat::DamagedArea::kIsolatedSectors) +
                                                  " blocks from ZVFileDS_" + name + " at offset " +
                                                  std::to_string(m.area.begin));
    EXPECT_NE(run.errors.find("zvscan: the scan did not complete: " + sectors +
                              " blocks could not be read and were scanned as zeros\n"),
              std::string::npos);
    ExpectEverySavedWhole(m.bytes, m.files);
    const std::int64_t failed = device->FailedReads() - failedBefore;
    EXPECT_LE(failed, GoingBackBound(80, m.area.end - m.area.begin)) << failed << " failed requests";
  }
  zvtest::ImageFolder folder;
  std::unique_ptr<zvtest::FailingDevice> device;
  zvtest::ZvscanRun run;
  // The device's counts before zvscan started (the machine may have probed
  // the new device).
  std::int64_t bytesBefore = 0;
  std::int64_t failedBefore = 0;
};

// One line per run of unreadable sectors, naming exactly its sectors, and
// each run once: a file of more than 64 of them named each three times (the
// scan's, the handler's and the save's reads, once the source had forgotten
// the runs it had named), and on a worn surface lines named the readable
// sectors of a failed read-ahead run by the hundred.
TEST_F(DamagedDrive, EachErrorLineNamesOneRunOfUnreadableSectorsOnce) {
  for (const MediumCase& c : kMedia) {
    const DamagedMedium m = c.make();
    for (std::int64_t readAhead : kDeviceReadAheadKib) {
      SCOPED_TRACE(std::string(c.what) + ", device read-ahead " + std::to_string(readAhead) +
                   " KiB");
      std::string why;
      if (!ScanDevice(m, readAhead, &why)) GTEST_SKIP() << why;
      EXPECT_EQ(run.status, 1);
      const std::vector<std::string> expected = ExpectedLines(m.badSectors, device->Node());
      const std::vector<std::string> lines = ErrorLines(run.errors);
      std::string wrong;
      for (const std::string& line : lines)
        if (std::find(expected.begin(), expected.end(), line) == expected.end())
          wrong += "\n  logged: " + line;
      for (const std::string& line : expected)
        if (std::find(lines.begin(), lines.end(), line) == lines.end())
          wrong += "\n  not logged: " + line;
      EXPECT_TRUE(lines == expected)
          << lines.size() << " lines for " << expected.size() << " runs" << wrong;
    }
  }
}

// The scan with its saves reads the device about once, however it is
// damaged, and the small pieces of its bad sectors once more: the readable
// sectors of a damaged read-ahead run are read once and kept for the
// handlers and the save (a 4 MiB device with 80 bad sectors in a photo was
// asked for 21 times its size), and so are the pieces read once the device
// is known damaged (the saves and the scan's look into a file asked for
// them again: twice the device). A bad sector costs at most
// two failed requests whatever the device's read-ahead (the kernel's
// read-ahead window and its retry of the page failed before the source
// isolated the sector, 4 to 5 at file edges). Every saved file is the
// medium's bytes with exactly the bad sectors as zeros.
TEST_F(DamagedDrive, ADamagedDriveIsReadAboutOnceWithTwoFailedRequestsPerBadSector) {
  for (const MediumCase& c : kMedia) {
    const DamagedMedium m = c.make();
    std::string zeroed = m.bytes;
    for (std::int64_t s : m.badSectors)
      std::fill_n(zeroed.begin() + s * kSector, kSector, '\0');
    for (std::int64_t readAhead : kDeviceReadAheadKib) {
      SCOPED_TRACE(std::string(c.what) + ", device read-ahead " + std::to_string(readAhead) +
                   " KiB");
      std::string why;
      if (!ScanDevice(m, readAhead, &why)) GTEST_SKIP() << why;
      const std::int64_t size = static_cast<std::int64_t>(m.bytes.size());
      const std::int64_t bad = static_cast<std::int64_t>(m.badSectors.size());
      const std::int64_t bytes = device->BytesRead() - bytesBefore;
      const std::int64_t failed = device->FailedReads() - failedBefore;
      EXPECT_LE(bytes, size * 11 / 10 + BadPieceBytes(m.badSectors))
          << bytes << " bytes read (" << static_cast<double>(bytes) / static_cast<double>(size)
          << " times the device) in " << device->Reads() << " requests";
      // The first bad sector of a device costs up to two more: the larger
      // pieces read before the device was known to be worn. A loaded machine
      // adds a few (163 for 80 sectors seen in a sanitized parallel run of
      // the suite); the reads this guards against cost 2.75 to 5 a sector.
      EXPECT_LE(failed, 2 * bad + 2 + bad / 16)
          << failed << " failed requests for " << bad << " bad sectors";
      ExpectEverySavedWhole(zeroed, m.files);
    }
  }
}

// A working drive with one large unreadable area is read past it, whatever
// the area's length: it used to be taken for a dying drive once 16 MiB in a
// row had read nothing ("answered no read for 16 MiB ... - scan aborted"),
// and every file behind the area was lost. Every bitmap on either side of
// the area is saved whole (the ones in the sectors right before and right
// behind it among them), one line names exactly the area, the count of
// blocks scanned as zeros is exactly the area's, and the area costs a few
// dozen failed device requests however long it is (the probes ahead that
// tell a bad area from a dying drive, and the measurement of its end).
TEST_F(DamagedDrive, AWorkingDriveIsReadPastALargeUnreadableArea) {
  for (const std::int64_t mib : {16, 32, 200}) {
    SCOPED_TRACE("an area of " + std::to_string(mib) + " MiB");
    const zvtest::BadAreaMedium m = zvtest::MakeBadAreaMedium(mib << 20);
    std::string why;
    if (!ScanDevice(m.bytes, {m.area}, 128, &why)) GTEST_SKIP() << why;
    ExpectReadPast(m, device->Node());
  }
}

// A disk-image file on a failing disk (its file system fails the reads of a
// part of it) is read as a drive is: its bad sectors isolated, each "Error
// reading" line naming one run of them once, the file read about once with
// at most two failed requests per bad sector, and every saved file the
// medium's bytes with exactly the bad sectors as zeros. The file was read
// as it was asked for: each failed read-ahead run halved and read block by
// block, the blocks of the runs read again for the handlers and the saves.
TEST_F(DamagedDrive, AnImageFileOnAFailingDiskIsReadAboutOnceWithTwoFailedRequestsPerBadSector) {
  for (const MediumCase& c : kMedia) {
    SCOPED_TRACE(c.what);
    const DamagedMedium m = c.make();
    std::vector<Range> bad;
    for (std::int64_t s : m.badSectors) bad.push_back({s * kSector, (s + 1) * kSector});
    std::string why;
    if (!ScanImageFile(m.bytes, bad, &why)) GTEST_SKIP() << why;
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> expected = ExpectedLines(m.badSectors, device->ImagePath());
    const std::vector<std::string> lines = ErrorLines(run.errors);
    EXPECT_TRUE(lines == expected) << lines.size() << " lines for " << expected.size() << " runs";
    const std::int64_t size = static_cast<std::int64_t>(m.bytes.size());
    const std::int64_t badCount = static_cast<std::int64_t>(m.badSectors.size());
    const std::int64_t bytes = device->BytesRead() - bytesBefore;
    const std::int64_t failed = device->FailedReads() - failedBefore;
    EXPECT_LE(bytes, size * 11 / 10 + BadPieceBytes(m.badSectors))
        << bytes << " bytes read (" << static_cast<double>(bytes) / static_cast<double>(size)
        << " times the file)";
    EXPECT_LE(failed, 2 * badCount + 2 + badCount / 16)
        << failed << " failed requests for " << badCount << " bad sectors";
    std::string zeroed = m.bytes;
    for (std::int64_t s : m.badSectors) std::fill_n(zeroed.begin() + s * kSector, kSector, '\0');
    ExpectEverySavedWhole(zeroed, m.files);
  }
}

// A disk-image file with a large unreadable area in its middle is read past
// it as a drive is: the area measured with a few dozen failed requests (it
// cost one per sector, 16,384 for 8 MiB and about 20 ms each on a real
// failing disk), probed ahead once 16 MiB have read nothing, named in one
// line, and every bitmap on either side of it saved whole.
TEST_F(DamagedDrive, AnImageFileOnAFailingDiskIsReadPastALargeUnreadableArea) {
  for (const std::int64_t mib : {8, 32}) {
    SCOPED_TRACE("an area of " + std::to_string(mib) + " MiB");
    const zvtest::BadAreaMedium m = zvtest::MakeBadAreaMedium(mib << 20);
    std::string why;
    if (!ScanImageFile(std::string(m.bytes.begin(), m.bytes.end()), {m.area}, &why))
      GTEST_SKIP() << why;
    ExpectReadPast(m, device->ImagePath());
  }
}

// A drive that dies in the middle of the scan (every read fails from the
// first one that reaches a point on) is still given up at once, named: no
// probe ahead reads, up to its end. The drive costs a few dozen failed
// requests, and the scan ends well before the 30 s a drive that reads
// nothing may be probed for (0.015 to 0.05 s were measured here; the bound
// leaves room for a loaded machine and the address sanitizer's exit).
TEST_F(DamagedDrive, ADriveDyingMidScanIsGivenUpAtOnceAndNamed) {
  const zvtest::BadAreaMedium m = zvtest::MakeBadAreaMedium(std::int64_t{32} << 20);
  std::string why;
  if (!SetUpDevice(m.bytes, {}, 128, &why)) GTEST_SKIP() << why;
  device->DieAt(m.area.begin);
  run = zvtest::RunZvscan({"--handlers", "CH_DIB", device->Node(), folder.Path("out")});
  const auto ended = std::chrono::steady_clock::now();
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.errors.find(") answered no read for "), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("zvscan: the scan did not complete: " + device->Node() +
                            " answered no read for a long stretch"),
            std::string::npos);
  const auto died = device->FirstFailure();
  ASSERT_TRUE(died.has_value());
  const double seconds = std::chrono::duration<double>(ended - *died).count();
  EXPECT_LT(seconds, 10.0) << "the scan ended " << seconds << " s after the drive died";
  const std::int64_t failed = device->FailedReads() - failedBefore;
  EXPECT_LE(failed, 80) << failed << " failed requests";
}

// A drive whose last stretch cannot be read up to its end is given up
// there, as a dying drive is (no probe ahead reads), but what it delivered
// before is the medium's: the files found there are finished and saved. The
// last picture before the stretch, held open by the scan until the next
// file or the scan's end, was dropped without a word when the scan was given
// up (3 of 4 files kept, where PhotoRec keeps all 4). Every picture comes
// back whole, wherever it lies behind the scan's caches.
TEST_F(DamagedDrive, TheFilesReadBeforeAnUnreadableEndAreAllKept) {
  constexpr std::int64_t kMiB = std::int64_t{1} << 20;
  struct Case {
    const char* what;
    std::int64_t size;
    std::int64_t unreadable;  // the last bytes
    std::uint32_t last;       // the last picture's size
    std::int64_t before;      // its end lies this far before the unreadable end
  } cases[] = {
      {"40 MiB, its last 20 MiB unreadable, the last picture 12 MiB before them", 40 * kMiB,
       20 * kMiB, 678000, 12 * kMiB},
      {"64 MiB, its last 32 MiB unreadable, the last picture 19.7 MB before them", 64 * kMiB,
       32 * kMiB, 2000000, 19700000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::int64_t area = c.size - c.unreadable;
    const std::int64_t lastAt = (area - c.before - c.last) / kSector * kSector;
    const DamagedMedium m = Pictures(
        c.size, {{kMiB + 3 * kSector, 300000}, {2 * kMiB, 1000000}, {lastAt - 2 * kMiB, 1500000},
                 {lastAt, c.last}});
    std::string why;
    if (!ScanDevice(m, {{area, c.size}}, "CH_PNGIMG", &why)) GTEST_SKIP() << why;
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find(device->Node() + " answered no read for a long stretch"),
              std::string::npos)
        << run.errors;
    EXPECT_EQ(run.errors.find("bytes as zeros"), std::string::npos) << run.errors;
    ExpectEverySavedWhole(m.bytes, m.files);
  }
}

// A drive that dies while the scan reads a file (every read fails from the
// first one that reaches a point inside it on) is given up at once, and the
// file is kept with what was read of it and told incomplete, on its line
// and in the count line: it was neither kept nor named. The file before it
// is whole. What the scan read of the file before the drive died is saved as
// read, however far behind the scan's cache it lies: a 30.9 MB picture the
// drive died in 15 MiB in was saved with the 12.5 MiB that had left the
// cache as zeros (the save read them again after the death).
TEST_F(DamagedDrive, AFileTheDriveDiesInIsKeptAndToldIncomplete) {
  constexpr std::int64_t kMiB = std::int64_t{1} << 20;
  const struct Case {
    const char* what;
    std::uint32_t size;   // the picture's, at 3 MiB
    std::int64_t diesIn;  // the drive dies this far into it
  } cases[] = {{"a 4 MB picture, the drive dying 2 MiB into it", 4000000, 2 * kMiB},
               {"a 30.9 MB picture, the drive dying 15 MiB into it", 30900000, 15 * kMiB}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DamagedMedium m = Pictures(48 * kMiB, {{kMiB + 3 * kSector, 300000}, {3 * kMiB, c.size}});
    std::string why;
    if (!SetUpDevice(Bytes(m.bytes), {}, 128, &why)) GTEST_SKIP() << why;
    device->DieAt(3 * kMiB + c.diesIn);
    run = zvtest::RunZvscan({"--handlers", "CH_PNGIMG", device->Node(), folder.Path("out")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find(device->Node() + " answered no read for a long stretch"),
              std::string::npos)
        << run.errors;
    const std::vector<std::string> saved = SavedFiles(folder.Path("out"));
    ASSERT_EQ(saved.size(), 2u) << run.errors;
    const Range& first = m.files[0];
    EXPECT_TRUE(saved[0] == m.bytes.substr(static_cast<std::size_t>(first.begin),
                                           static_cast<std::size_t>(first.end - first.begin)));
    // The second: the picture's bytes where they were read, zeros elsewhere,
    // and told so.
    const std::string picture =
        m.bytes.substr(static_cast<std::size_t>(m.files[1].begin),
                       static_cast<std::size_t>(m.files[1].end - m.files[1].begin));
    const std::string& kept = saved[1];
    ASSERT_LE(kept.size(), picture.size());
    // Every byte the drive delivered before it died, zeros behind them.
    const std::string told = "the last sector it delivered is ";
    const std::size_t at = run.errors.find(told);
    ASSERT_NE(at, std::string::npos) << run.errors;
    const std::int64_t delivered =
        (std::atoll(run.errors.c_str() + at + told.size()) + 1) * kSector;
    ASSERT_GT(delivered, m.files[1].begin);
    const std::size_t before = static_cast<std::size_t>(delivered - m.files[1].begin);
    ASSERT_GT(kept.size(), before);
    std::size_t differ = 0;
    while (differ < before && kept[differ] == picture[differ]) ++differ;
    EXPECT_EQ(differ, before) << "the picture's bytes delivered before the drive died, of which "
                              << (before - differ) << " from " << differ << " not as read";
    EXPECT_EQ(kept.find_first_not_of('\0', before), std::string::npos);
    const long long zeros = static_cast<long long>(kept.size() - before);
    ASSERT_EQ(run.lines.size(), 3u) << run.errors;
    long long size = 0, missing = 0;
    ASSERT_EQ(std::sscanf(run.lines[1].c_str(),
                          "2 %*s image/png %lld incomplete, %lld bytes missing", &size, &missing),
              2)
        << run.lines[1];
    EXPECT_EQ(size, static_cast<long long>(kept.size()));
    EXPECT_EQ(missing, zeros);
    EXPECT_NE(run.lines[2].find("; 1 of them incomplete, " + std::to_string(missing) +
                                " bytes missing (zeros)"),
              std::string::npos)
        << run.lines[2];
    const std::int64_t failed = device->FailedReads() - failedBefore;
    EXPECT_LE(failed, 80) << failed << " failed requests";
  }
}

// A picture inside a readable island at the trailing edge of a long
// damaged area is saved as the device delivers it, and the lines name as
// failed the unreadable sectors only. A 3,565-byte PNG in a 64 KiB
// island 4 KiB before the end of a 32 MiB area was saved with its sectors 1
// to 6 as zeros (told "66560 bytes missing") and an error line named the
// island's 122 readable sectors from the picture on; with 32 or 64 KiB
// behind the island the picture was lost. The source had forgotten the
// measured area once the sectors behind the island failed, so a read back
// into it failed sector by sector anew and measured it again, stepping over
// the island it had just read. The pictures on either side of the area are
// whole, as ever, and the area costs a few dozen failed requests.
TEST_F(DamagedDrive, APictureInAReadableIslandAtADamagedAreasEndIsSavedAsRead) {
  constexpr std::int64_t kMiB = std::int64_t{1} << 20;
  constexpr std::int64_t kIsland = 64 << 10;
  const std::int64_t area = kClear + 7 * kSector;
  const std::int64_t areaEnd = area + 32 * kMiB;
  for (const std::int64_t behind : {4 << 10, 32 << 10, 64 << 10}) {
    for (const std::int64_t into : {0, 4096}) {
      SCOPED_TRACE(std::to_string(behind >> 10) + " KiB unreadable behind the island, the picture " +
                   std::to_string(into) + " bytes into it");
      const std::int64_t island = areaEnd - behind - kIsland;
      const DamagedMedium m = Pictures(areaEnd + 4 * kMiB, {{kMiB + 3 * kSector, 300000},
                                                           {island + into, 3565},
                                                           {areaEnd + 2 * kMiB, 400000}});
      std::string why;
      if (!ScanDevice(m, {{area, island}, {island + kIsland, areaEnd}}, "CH_PNGIMG", &why))
        GTEST_SKIP() << why;
      EXPECT_EQ(run.status, 1);
      ExpectEverySavedWhole(m.bytes, m.files);
      for (const std::string& line : run.lines)
        EXPECT_EQ(line.find("incomplete"), std::string::npos) << line;
      const std::vector<Range> bad = {{area, island}, {island + kIsland, areaEnd}};
      EXPECT_EQ(WrongNames(NamedRuns(run.errors), bad, area, areaEnd), "") << run.errors;
      const std::int64_t failed = device->FailedReads() - failedBefore;
      EXPECT_LE(failed, GoingBackBound(80, areaEnd - area)) << failed << " failed requests";
    }
  }
}

// A file whose start was read and whose end lies where reading stopped (an
// unreadable rest of the medium, or a drive that died there) is kept with
// every sector read of it and told incomplete, with its missing bytes
// counted from its declared length where its header gives one; none is
// dropped without a word. A zip of photos with 2 MiB of its 3.9 MB
// readable was dropped, and so was one the drive died in, a movie was
// told "512 bytes missing" though its header gives its length, and a JPEG
// with 3 MiB of its 6.3 MB readable was dropped.
TEST_F(DamagedDrive, AFileStraddlingWhereReadingStoppedIsKeptWithWhatWasRead) {
  constexpr std::int64_t kMiB = std::int64_t{1} << 20;
  constexpr std::int64_t kSize = 40 * kMiB;
  constexpr std::int64_t kStop = 24 * kMiB;  // reading stops here
  auto photo = [](std::size_t bytes, std::uint32_t seed) {
    jpegtest::JpegLayout layout;
    layout.dataBytes = bytes;
    layout.seed = seed;
    const jpegtest::Bytes b = jpegtest::BuildJpeg(layout);
    return std::string(b.begin(), b.end());
  };
  auto movie = [](std::uint32_t mdat) {
    qtfix::Bytes b = qtfix::Ftyp("isom");
    qtfix::AppendAtom(b, "moov", 4096);
    qtfix::AppendAtom(b, "mdat", mdat);
    return std::string(b.begin(), b.end());
  };
  const struct Case {
    const char* what;
    const char* handlers;
    std::string file;
    std::int64_t readable;  // of it, before the stop
    bool dies;              // the drive dies at the stop (else the rest is unreadable)
    std::int64_t declared;  // its length as its header gives it (0: none)
    // Its first bytes that are kept as they are (0: all it has before the
    // stop; a drive that dies at a header walk's read never gave the rest).
    std::int64_t kept = 0;
  } cases[] = {
      {"a zip of photos of 3.9 MB, 2 MiB of it readable", "CH_PNGIMG,CH_ZIPARC,CH_JFIF",
       zvtest::AlignedStoredZip({{"a.jpg", photo(1300000, 2)},
                                 {"b.jpg", photo(1300000, 3)},
                                 {"c.jpg", photo(1300000, 4)}},
                                512),
       2 * kMiB, false, 0},
      {"a zip of photos the drive dies in 2 MiB in", "CH_PNGIMG,CH_ZIPARC,CH_JFIF",
       zvtest::AlignedStoredZip({{"a.jpg", photo(1300000, 5)},
                                 {"b.jpg", photo(1300000, 6)},
                                 {"c.jpg", photo(1300000, 7)}},
                                512),
       2 * kMiB, true, 0, 1300000},
      {"a movie of 4.2 MB, 2 MiB of it readable", "CH_PNGIMG,CH_QTMOVIE", movie(4200000), 2 * kMiB, false,
       4200000 + 24 + 4096},
      // A photo whose handler needs its end marker to tell it whole: its
      // header checked, it is kept up to where reading stopped.
      {"a JPEG of 6.3 MB, 3 MiB of it readable", "CH_PNGIMG,CH_JFIF", photo(6300000, 1), 3 * kMiB,
       false, 0},
      // The request that reached where the drive died delivered none of its
      // sectors: of the 3 MiB, the first 2 MiB were delivered whatever the
      // requests' size.
      {"a JPEG of 6.3 MB the drive dies in 3 MiB in", "CH_PNGIMG,CH_JFIF", photo(6300000, 8),
       3 * kMiB, true, 0, 2 * kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::int64_t at = kStop - c.readable;
    DamagedMedium m = Pictures(kSize, {{kMiB + 3 * kSector, 300000}});
    m.bytes.replace(static_cast<std::size_t>(at), c.file.size(), c.file);
    std::string why;
    if (!SetUpDevice(Bytes(m.bytes), c.dies ? std::vector<Range>{} : std::vector<Range>{{kStop, kSize}},
                     128, &why))
      GTEST_SKIP() << why;
    if (c.dies) device->DieAt(kStop);
    run = zvtest::RunZvscan({"--handlers", c.handlers, device->Node(), folder.Path("out")});
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> saved = SavedFiles(folder.Path("out"));
    const std::string read =
        c.file.substr(0, static_cast<std::size_t>(c.kept > 0 ? c.kept : c.readable));
    // The file itself: every byte read, told incomplete.
    std::size_t kept = saved.size();
    for (std::size_t n = 0; n < saved.size(); ++n)
      if (saved[n].size() > read.size() && saved[n].compare(0, read.size(), read) == 0) kept = n;
    if (kept == saved.size()) {
      std::string lines;
      for (const std::string& l : run.lines) lines += l + "\n";
      ADD_FAILURE() << "not kept with every byte read of it\n" << lines << run.errors;
      continue;
    }
    const std::string line = run.lines[kept];
    long long size = 0, missing = 0;
    EXPECT_EQ(std::sscanf(line.c_str(), "%*d %*s %*s %lld incomplete, %lld bytes missing", &size,
                          &missing),
              2)
        << line;
    if (c.declared > 0) EXPECT_EQ(missing, c.declared - c.readable) << line;
    // What it holds whole before the stop is whole too.
    for (const std::string& inner : {std::string(m.bytes.substr(kMiB + 3 * kSector, 300000))})
      EXPECT_NE(std::find(saved.begin(), saved.end(), inner), saved.end());
  }
}

}  // namespace

namespace {

// A long damaged area with readable islands inside it, as a worn surface
// shows them: the drive's measurement of the area steps over them (its
// probes grow with the distance from the area's start), so the scan read
// none of their sectors, and the pictures inside them were lost where a
// carver that probes the area coarsely after its pass keeps them. The scan
// now goes back over what it stepped over once its pass is done: every
// picture inside an island at least 512 KiB long comes back byte for byte,
// and going back costs one failed request per 512 KiB of the area, plus a
// few at each island's edges (PhotoRec pays 4.6 to 17 per MiB of an area).
// A medium of pictures with one long damaged area holding a readable
// island, a picture inside the island.
struct IslandCase {
  const char* what;
  std::int64_t area;        // its length, from kClear + 7 sectors on
  std::int64_t islandAt;    // the island's offset into the area
  std::int64_t island;      // its length
  std::uint32_t picture;    // the size of the picture inside it
  std::int64_t pictureAt;   // the picture's offset into the island
};
constexpr std::int64_t kMiB = std::int64_t{1} << 20;
const IslandCase kDeepIslands[] = {
    {"a 1 MiB island 40 MiB into a 60 MiB area", 60 * kMiB, 40 * kMiB + 1536, kMiB, 700000,
     64 << 10},
    {"a 512 KiB island 9 MiB into a 24 MiB area", 24 * kMiB, 9 * kMiB + 2560, 512 << 10, 400000,
     12 << 10},
};
// A small picture in a 64 KiB island 4 KiB before the end of a 32 MiB
// area: the drive's measurement of the area ends at the island.
const IslandCase kEdgeIsland = {
    "a 64 KiB island at the trailing edge of a 32 MiB area, 4 KiB of it behind the island",
    32 * kMiB, 32 * kMiB - (68 << 10), 64 << 10, 3565, 1024};

struct IslandMedium {
  DamagedMedium medium;
  std::vector<Range> bad;
  std::int64_t area;  // where the area begins
};

IslandMedium MakeIslandMedium(const IslandCase& c) {
  const std::int64_t area = kClear + 7 * kSector;
  const std::int64_t island = area + c.islandAt;
  return {Pictures(area + c.area + 4 * kMiB, {{kMiB + 3 * kSector, 300000},
                                             {2 * kMiB, 1000000},
                                             {island + c.pictureAt, c.picture},
                                             {area + c.area + kMiB, 900000}}),
          {{area, island}, {island + c.island, area + c.area}},
          area};
}

TEST_F(DamagedDrive, APictureInsideAReadableIslandOfALongAreaComesBack) {
  for (const IslandCase& c : kDeepIslands) {
    SCOPED_TRACE(c.what);
    const IslandMedium im = MakeIslandMedium(c);
    const DamagedMedium& m = im.medium;
    std::string why;
    if (!ScanDevice(m, im.bad, "CH_PNGIMG", &why)) GTEST_SKIP() << why;
    EXPECT_EQ(run.status, 1);
    // Every picture, the one in the island among them, whole (in the order
    // found: the island's after the pass).
    std::multiset<std::string> want, got;
    for (const Range& f : m.files)
      want.insert(m.bytes.substr(static_cast<std::size_t>(f.begin),
                                 static_cast<std::size_t>(f.end - f.begin)));
    for (std::string& s : SavedFiles(folder.Path("out"))) got.insert(std::move(s));
    EXPECT_EQ(got.size(), want.size()) << run.errors;
    EXPECT_TRUE(got == want) << "a picture is missing or not the medium's bytes\n" << run.errors;
    // An island in the area's first 16 MiB is read in the pass: the area
    // behind it is a second one, whose first sectors are isolated anew.
    const std::int64_t failed = device->FailedReads() - failedBefore;
    EXPECT_LE(failed, GoingBackBound(80 + plat::DamagedArea::kIsolatedSectors + 4, c.area))
        << failed << " failed requests";
  }
}

// The lines of a long damaged area with a readable island name as failed
// only sectors whose read failed, and the rest of the area as stepped over:
// one line named the whole area unreadable, the island's 2,048 readable
// sectors with it, and at an island on the area's trailing edge lines named
// readable sectors of the island unreadable. The count of blocks scanned as
// zeros is the bad sectors': the island was read after all.
TEST_F(DamagedDrive, TheLinesOfADamagedAreaNameAsFailedOnlySectorsWhoseReadFailed) {
  std::vector<IslandCase> cases(std::begin(kDeepIslands), std::end(kDeepIslands));
  cases.push_back(kEdgeIsland);
  for (const IslandCase& c : cases) {
    SCOPED_TRACE(c.what);
    const IslandMedium im = MakeIslandMedium(c);
    std::string why;
    if (!ScanDevice(im.medium, im.bad, "CH_PNGIMG", &why)) GTEST_SKIP() << why;
    EXPECT_EQ(WrongNames(NamedRuns(run.errors), im.bad, im.area, im.area + c.area), "")
        << run.errors;
    const std::int64_t badSectors = (c.area - c.island) / kSector;
    EXPECT_NE(run.errors.find("zvscan: the scan did not complete: " + std::to_string(badSectors) +
                              " blocks could not be read and were scanned as zeros\n"),
              std::string::npos)
        << run.errors;
  }
}

}  // namespace
