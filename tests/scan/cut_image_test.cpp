// An image whose data ends before the size it was opened with: a file cut
// while it is scanned, or one that its file system serves at a size it does
// not hold. The end of its data is the end of what can be read: no read
// there is a failure to retry, and no error line names a block that was
// read. The scan reads on behind it as behind any stretch that answers no
// read, and gives the image up naming its last sector.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/file_data_source.h"
#include "core/zorvanta.h"
#include "platform/last_error.h"
#include "tests/scan/image_files.h"
#include "tests/support/failing_device.h"
#include "tests/support/recording_event_handler.h"
#include "tests/support/scripted_handler.h"

namespace zvtest {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kBs = 512;
constexpr std::int64_t kClaimed = std::int64_t{24} << 20;

struct Outcome {
  std::vector<std::string> errorLines;  // level 4 and above
  bool gaveUp = false;
  std::int64_t lastSector = -2;
};

// Scans the image at path, mounted at kClaimed bytes, after cut() has cut
// its data short; a handler's search at searchBlock reads on past the end.
Outcome ScanImage(const std::string& path, const std::function<void()>& cut,
                  std::int64_t searchBlock) {
  ZV::CZorvanta engine;
  RecordingEventHandler events;
  engine.SetEventHandler(&events);
  Outcome out;
  {
    CFileDataSource source(&engine, path.c_str());
    source.Refresh();
    EXPECT_EQ(source.GetBlockCount(), kClaimed / kBs);
    cut();
    ScriptedContentHandler handler(&engine, "A");
    handler.captureWindows = false;
    if (searchBlock >= 0) handler.readsOn[searchBlock] = kClaimed - (2 << 20);
    events.Clear();
    engine.Scan(&source);
    out.gaveUp = engine.ScanGaveUpDrive(&out.lastSector);
    for (const EventRecord& r : events.events)
      if (r.op == "Log" && r.level >= 4) out.errorLines.push_back(r.text);
  }
  engine.SetEventHandler(nullptr);
  return out;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

// One line names the blocks past the data's end, with the code of an end
// (38), and the line that gives the image up names the last sector read.
void ExpectTheEndToldOnce(const Outcome& out, const std::string& path, std::int64_t data) {
  const std::int64_t firstPast = (data + kBs - 1) / kBs;
  const std::string name = "ZVFileDS_" + path;
  int errorReading = 0;
  for (const std::string& line : out.errorLines) {
    if (line.rfind("Error reading ", 0) == 0) {
      ++errorReading;
      EXPECT_NE(line.find(" blocks from " + name + " at offset " + std::to_string(firstPast * kBs) +
                          ": " + std::to_string(plat::ERROR_HANDLE_EOF)),
                std::string::npos)
          << line;
    } else {
      EXPECT_EQ(line.rfind("Drive " + name + " (" + path + ") answered no read for ", 0), 0u)
          << line;
      EXPECT_NE(line.find(" after sector " + std::to_string(firstPast - 1) + " - scan aborted"),
                std::string::npos)
          << line;
    }
  }
  EXPECT_LE(errorReading, 1) << Joined(out.errorLines);
  EXPECT_TRUE(out.gaveUp);
  EXPECT_EQ(out.lastSector, firstPast - 1);
}

const struct CutCase {
  const char* what;
  std::int64_t data;
  std::int64_t searchBlock;
} kCuts[] = {
    {"cut at a MiB boundary", 4 << 20, -1},
    {"cut inside a read-ahead run", (4 << 20) + 37 * kBs, -1},
    {"cut inside a block", (4 << 20) + 37 * kBs + 100, -1},
    {"a search reading on past the end", 4 << 20, 6000},
    // Less than the 16 MiB of unreadable blocks a drive is given up after
    // short of the size: the end is the end all the same.
    {"cut 4 MiB before its size", 20 << 20, -1},
    {"cut inside a block 3 MiB before its size", (21 << 20) + 37 * kBs + 100, -1},
    {"a search reading on past an end 4 MiB before the size", 20 << 20, 6000},
};

TEST(CutImage, AFileCutWhileItIsScannedEndsWhereItsDataEnds) {
  for (const CutCase& c : kCuts) {
    SCOPED_TRACE(c.what);
    ImageFolder folder;
    const std::string path = folder.Write("cut.img", PatternBytes(static_cast<std::size_t>(c.data)));
    fs::resize_file(path, static_cast<std::uintmax_t>(kClaimed));
    const Outcome out = ScanImage(
        path, [&] { fs::resize_file(path, static_cast<std::uintmax_t>(c.data)); }, c.searchBlock);
    ExpectTheEndToldOnce(out, path, c.data);
  }
}

// A file system that tells a size it does not hold (its reads past the
// data answer short): a few requests reach the data's end, not one per
// block behind it.
TEST(CutImage, AFileServedLargerThanItsDataIsAskedPastItsEndAFewTimes) {
  for (const CutCase& c : kCuts) {
    SCOPED_TRACE(c.what);
    ImageFolder folder;
    const std::string text = PatternBytes(static_cast<std::size_t>(c.data));
    FailingDevice device(folder.Path(""), std::vector<std::uint8_t>(text.begin(), text.end()), {},
                         FailingDevice::Serves::kFileOnly, kClaimed);
    if (!device.Ok()) GTEST_SKIP() << device.Error();
    const Outcome out = ScanImage(
        device.ImagePath(), [&] { device.CountReadsFrom(c.data); }, c.searchBlock);
    ExpectTheEndToldOnce(out, device.ImagePath(), c.data);
    EXPECT_LE(device.ReadsFromMark(), 4) << "requests at or past the data's end";
  }
}

}  // namespace
}  // namespace zvtest
