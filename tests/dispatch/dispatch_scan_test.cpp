// The start dispatch changes nothing a scan gives: every medium below is
// scanned with every content-handler library of the program folder, once
// with the dispatch and once asking every handler at every block, and both
// scans must deliver the same files (start, end, handler, MIME type, bytes)
// and write the same log lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/subset_stream.h"
#include "plugin/content_handler.h"
#include "plugin/data_source.h"
#include "tests/dispatch/all_handlers.h"
#include "tests/e2e/made_medium.h"
#include "tests/e2e/zvscan_run.h"
#include "tests/scan/image_files.h"
#include "tests/support/shared_corpus.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct Delivery {
  std::int64_t start = -1;
  std::int64_t end = -1;
  std::string handler;
  std::string mime;
  std::uint64_t hash = 0;
  bool operator==(const Delivery&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Delivery& d) {
  return out << "[" << d.start << ", " << d.end << ") by " << d.handler << " as " << d.mime
             << " hash " << d.hash;
}

// Records the log and every delivered file; answers "go on" to the rest.
class ScanRecorder : public zvtest::QuietEvents {
 public:
  void Log(const char* category, int level, const char* text) override {
    log.push_back(std::string(category) + " " + std::to_string(level) + " " + text);
  }
  void ScanFinished(bool done, bool, int) override { completed = done; }
  void FileRecovered(CContentHandler* handler, CDataStream* file) override {
    Delivery d;
    if (auto* window = dynamic_cast<ZV::CSubsetStream*>(file)) d.start = window->Start();
    d.end = d.start + file->GetSize();
    d.handler = handler->GetName();
    char mime[1024] = {};
    if (handler->GetMimeType(file, mime)) d.mime = mime;
    // FNV-1a over the whole file.
    d.hash = 14695981039346656037ull;
    file->SetPosition(0);
    std::vector<std::uint8_t> chunk(1 << 20);
    for (std::int64_t n; (n = file->Read(static_cast<std::int64_t>(chunk.size()), chunk.data())) > 0;)
      for (std::int64_t i = 0; i < n; ++i) d.hash = (d.hash ^ chunk[i]) * 1099511628211ull;
    files.push_back(d);
  }
  std::vector<std::string> log;
  std::vector<Delivery> files;
  bool completed = false;
};

struct ScanResult {
  bool result = false;
  bool completed = false;
  std::vector<std::string> log;
  std::vector<Delivery> files;
};

ScanResult ScanImage(ZV::CZorvanta& engine, const std::string& image, bool dispatch) {
  ScanRecorder recorder;
  engine.SetStartDispatch(dispatch);
  engine.SetEventHandler(&recorder);
  ScanResult r;
  if (CDataSource* source = engine.MountFile(image.c_str())) {
    r.result = engine.Scan(source);
    engine.UnmountFile(source);
  } else {
    ADD_FAILURE() << "cannot mount " << image;
  }
  engine.SetEventHandler(nullptr);
  engine.SetStartDispatch(true);
  r.completed = recorder.completed;
  r.log = std::move(recorder.log);
  r.files = std::move(recorder.files);
  return r;
}

// Scans image with and without the dispatch and expects the same; at least
// minFiles deliveries show that the medium held something to find.
void ExpectSameScans(const std::string& image, const char* what, std::size_t minFiles) {
  ZV::CZorvanta* engine = zvtest::EngineWithAllHandlers();
  ASSERT_NE(engine, nullptr);
  const ScanResult every = ScanImage(*engine, image, false);
  const ScanResult dispatched = ScanImage(*engine, image, true);
  EXPECT_TRUE(every.result && every.completed) << what;
  EXPECT_EQ(dispatched.result, every.result) << what;
  EXPECT_EQ(dispatched.completed, every.completed) << what;
  EXPECT_GE(every.files.size(), minFiles) << what;
  const std::size_t files = std::min(every.files.size(), dispatched.files.size());
  for (std::size_t i = 0; i < files; ++i)
    ASSERT_EQ(dispatched.files[i], every.files[i]) << what << ": delivery " << i;
  ASSERT_EQ(dispatched.files.size(), every.files.size()) << what;
  const std::size_t lines = std::min(every.log.size(), dispatched.log.size());
  for (std::size_t i = 0; i < lines; ++i)
    ASSERT_EQ(dispatched.log[i], every.log[i]) << what << ": log line " << i;
  ASSERT_EQ(dispatched.log.size(), every.log.size()) << what;
  std::printf("%s: %zu files and %zu log lines, the same with and without the dispatch\n", what,
              every.files.size(), every.log.size());
}

void WriteImage(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// Random bytes with the fixtures placed one after another behind random
// gaps, every other one at a block boundary and the rest at odd offsets.
Bytes PlaceBetweenRandom(const std::vector<zvtest::Fixture>& fixtures, std::size_t minSize,
                         std::uint64_t seed) {
  std::size_t total = 0;
  for (const zvtest::Fixture& f : fixtures) total += f.bytes.size() + 4096;
  total = std::max(total, minSize);
  total += 65536 - total % 512;
  Bytes medium = zvtest::RandomBytes(total, seed);
  const Bytes gaps = zvtest::RandomBytes(2 * fixtures.size() + 2, seed + 1);
  const std::size_t spacing = total / (fixtures.size() + 1);
  std::size_t at = 0;
  for (std::size_t i = 0; i < fixtures.size(); ++i) {
    const std::size_t gap = gaps[2 * i] * 8 + gaps[2 * i + 1] % 8;
    std::size_t next = std::max(at + gap, (i + 1) * spacing - spacing / 2);
    if (i % 2 == 0) next += 512 - next % 512;
    if (next + fixtures[i].bytes.size() > medium.size()) break;
    std::copy(fixtures[i].bytes.begin(), fixtures[i].bytes.end(), medium.begin() + next);
    at = next + fixtures[i].bytes.size();
  }
  return medium;
}

std::vector<zvtest::Fixture> CorpusFiles() {
  std::vector<zvtest::Fixture> out;
  const fs::path corpus = zvtest::SharedCorpus(ZV_SOURCE_ROOT);
  if (corpus.empty()) return out;
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(corpus))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    out.push_back({file.string(),
                   Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
  }
  return out;
}

TEST(StartDispatch, EveryHandlerFixtureBetweenRandomData) {
  zvtest::ImageFolder folder;
  const std::string image = folder.Path("fixtures.img");
  WriteImage(image, PlaceBetweenRandom(zvtest::HandlerFixtures(), 0, 11));
  ExpectSameScans(image, "every handler fixture", 20);
}

TEST(StartDispatch, HostileTiffAndJpegMedium) {
  // Each hostile structure several times, so that open scans meet each other.
  std::vector<zvtest::Fixture> hostile;
  for (int copy = 0; copy < 6; ++copy)
    for (zvtest::Fixture& f : zvtest::HostileTiffAndJpeg()) hostile.push_back(std::move(f));
  zvtest::ImageFolder folder;
  const std::string image = folder.Path("hostile.img");
  WriteImage(image, PlaceBetweenRandom(hostile, 1 << 20, 12));
  ExpectSameScans(image, "hostile TIFF and JPEG medium", 6);
}

TEST(StartDispatch, LargeRandomMediumWithFiles) {
  std::vector<zvtest::Fixture> files = CorpusFiles();
  if (files.empty()) std::printf("no sample corpus (../shared/corpus): fixtures only\n");
  for (const zvtest::Fixture& f : zvtest::HandlerFixtures()) files.push_back(f);
  zvtest::ImageFolder folder;
  const std::string image = folder.Path("random.img");
  WriteImage(image, PlaceBetweenRandom(files, std::size_t{ZV_RANDOM_MEDIUM_MIB} << 20, 13));
  ExpectSameScans(image, "random medium with files", 20);
}

// make-medium of the shared tools lays the corpus out on a raw medium or a
// FAT32 card; skipped where ../shared is absent.
void CorpusMedium(const std::vector<std::string>& options, const char* what) {
  zvtest::ImageFolder folder;
  std::vector<std::string> args = options;
  for (const char* a : {"--size", "64", "--seed", "1234"}) args.push_back(a);
  const std::string why =
      zvtest::MakeCorpusMedium(zvtest::SharedCorpus(ZV_SOURCE_ROOT), args, folder.Path("medium"));
  if (!why.empty())
    GTEST_SKIP() << what << ": " << why << "; a FAT32 card needs mtools, dosfstools and fdisk";
  ExpectSameScans(folder.Path("medium") + "/medium.img", what, 20);
}

TEST(StartDispatch, CorpusRawMedium) { CorpusMedium({"--raw"}, "corpus raw medium"); }

TEST(StartDispatch, CorpusFat32Card) { CorpusMedium({}, "corpus FAT32 card"); }

}  // namespace
