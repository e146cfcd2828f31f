// A medium that holds a file's header at every block, each copy declaring a
// length of many blocks (a hostile or badly damaged medium), is scanned with
// every content-handler library of the program folder: what the copies
// write stays within twice the medium's size, and a real file among them
// still comes back whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/subset_stream.h"
#include "handlers/bmp/bitmap_fixture.h"
#include "handlers/jpeg/jpeg_fixture.h"
#include "plugin/content_handler.h"
#include "tests/dispatch/all_handlers.h"
#include "tests/support/memory_data_source.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t kBs = 512;
constexpr std::int64_t kBlocks = 2048;  // 1 MiB
constexpr std::int64_t kRealFileBlock = 1000;

struct Span {
  std::int64_t start;
  std::int64_t end;
};

class Spans : public zvtest::QuietEvents {
 public:
  void ScanFinished(bool done, bool, int) override { completed = done; }
  void FileRecovered(CContentHandler*, CDataStream* file) override {
    auto* window = dynamic_cast<ZV::CSubsetStream*>(file);
    const std::int64_t start = window != nullptr ? window->Start() : -1;
    files.push_back({start, start + file->GetSize()});
  }
  std::vector<Span> files;
  bool completed = false;
};

struct RepeatedCase {
  const char* name;
  // The header put at block b.
  Bytes (*header)(std::int64_t b);
};

// A Windows bitmap header declaring 128 KiB at every block.
Bytes SameLength(std::int64_t) { return bmpfix::Windows(128 * 1024, 40, 0, kBs); }
// Bitmap headers that each declare nearly the rest of the medium, a little
// less than the one before: each copy lies inside every one before it.
Bytes InsideTheOneBefore(std::int64_t b) {
  return bmpfix::Windows(static_cast<std::uint32_t>((kBlocks - b) * kBs - 2 * b), 40, 0, kBs);
}

class RepeatedHeaders : public testing::TestWithParam<RepeatedCase> {};

TEST_P(RepeatedHeaders, WriteAtMostTwiceTheMediumAndKeepARealFile) {
  ZV::CZorvanta* engine = zvtest::EngineWithAllHandlers();
  if (engine == nullptr) GTEST_SKIP() << "ZV_BIN_DIR is not set";
  zvtest::MemoryDataSource medium(engine, "card", kBs, kBlocks);
  for (std::int64_t b = 0; b < kBlocks; ++b) medium.Put(b * kBs, GetParam().header(b));
  const Bytes photo = jpegtest::BuildJpeg({});
  const std::int64_t photoBlocks = (static_cast<std::int64_t>(photo.size()) + kBs - 1) / kBs;
  for (std::int64_t b = kRealFileBlock; b < kRealFileBlock + photoBlocks; ++b)
    medium.Put(b * kBs, Bytes(kBs, 0));
  medium.Put(kRealFileBlock * kBs, photo);
  Spans spans;
  engine->SetEventHandler(&spans);
  EXPECT_TRUE(engine->Scan(&medium));
  engine->SetEventHandler(nullptr);
  EXPECT_TRUE(spans.completed);
  // What the copies wrote, and the photo.
  std::int64_t written = 0;
  bool photoBack = false;
  for (const Span& s : spans.files) {
    const bool photoHere = s.start == kRealFileBlock * kBs &&
                           s.end == kRealFileBlock * kBs + static_cast<std::int64_t>(photo.size());
    if (!photoHere) written += s.end - s.start;
    photoBack |= photoHere;
  }
  EXPECT_LE(written, 2 * kBlocks * kBs) << spans.files.size() << " files";
  EXPECT_TRUE(photoBack);
}

INSTANTIATE_TEST_SUITE_P(Bitmaps, RepeatedHeaders,
                         testing::Values(RepeatedCase{"same_length", SameLength},
                                         RepeatedCase{"inside_the_one_before", InsideTheOneBefore}),
                         [](const testing::TestParamInfo<RepeatedCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
