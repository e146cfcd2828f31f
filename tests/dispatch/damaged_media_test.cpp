// Damaged media with every handler: files with bits flipped, cut short, or
// the head of one spliced to the tail of another, between random bytes. With
// each handler's "MaxSize" at its smallest, so that the limit matters on a
// medium of a few MiB, no delivered file is longer than its handler's
// "MaxSize": an open scan whose end is not found ends within it, at the next
// recognised file as at the end of the medium.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "plugin/content_handler.h"
#include "plugin/data_source.h"
#include "tests/dispatch/all_handlers.h"
#include "tests/scan/image_files.h"
#include "tests/support/shared_corpus.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

#ifndef ZV_DAMAGED_MEDIA
#define ZV_DAMAGED_MEDIA 100
#endif
constexpr std::size_t kMediumBytes = 6u << 20;
constexpr int kFilesPerMedium = 10;

// Sets every handler's "MaxSize" to its smallest value, and back.
class SmallestMaxSizes {
 public:
  explicit SmallestMaxSizes(ZV::CZorvanta& engine) {
    for (int i = 0; i < engine.GetContentHandlerCount(); ++i) {
      CContentHandler* h = engine.GetContentHandler(i);
      int value = 0;
      int smallest = 0;
      if (!h->GetIntProp("MaxSize", &value) || !h->GetIntPropMin("MaxSize", &smallest)) continue;
      saved_.emplace_back(h, value);
      h->SetIntProp("MaxSize", smallest);
    }
  }
  ~SmallestMaxSizes() {
    for (auto& [h, value] : saved_) h->SetIntProp("MaxSize", value);
  }

 private:
  std::vector<std::pair<CContentHandler*, int>> saved_;
};

// Every delivery longer than its handler's "MaxSize", as a line.
class LimitCheck : public zvtest::QuietEvents {
 public:
  void FileRecovered(CContentHandler* handler, CDataStream* file) override {
    ++files;
    int maxSizeKiB = 0;
    if (!handler->GetIntProp("MaxSize", &maxSizeKiB)) return;
    const std::int64_t limit = std::int64_t{maxSizeKiB} * 1024;
    if (file->GetSize() > limit)
      over.push_back(std::string(handler->GetName()) + ": " + std::to_string(file->GetSize()) +
                     " bytes, MaxSize " + std::to_string(limit));
  }
  int files = 0;
  std::vector<std::string> over;
};

std::vector<Bytes> Material() {
  std::vector<Bytes> out;
  const fs::path corpus = zvtest::SharedCorpus(ZV_SOURCE_ROOT);
  if (corpus.empty()) {
    std::printf("no sample corpus (../shared/corpus): the handlers' fixtures only\n");
  } else {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(corpus))
      if (entry.is_regular_file() && entry.file_size() < kMediumBytes / 4)
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      std::ifstream in(file, std::ios::binary);
      out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  for (const zvtest::Fixture& f : zvtest::HandlerFixtures())
    if (f.bytes.size() > 16 && f.bytes.size() < kMediumBytes / 4) out.push_back(f.bytes);
  return out;
}

// One damaged copy of a file: kind 0 flips bits, 1 cuts it short, 2 splices
// its head to the tail of another.
Bytes Damaged(const std::vector<Bytes>& material, const Bytes& pick, int kind) {
  const std::size_t a = pick[0] % material.size();
  const Bytes& file = material[a];
  const std::uint64_t r = pick[1] | std::uint64_t{pick[2]} << 8 | std::uint64_t{pick[3]} << 16;
  if (kind == 0) {
    Bytes out = file;
    for (std::size_t i = 0; i < 1 + pick[4] % 16u; ++i) {
      const std::size_t at = (r * (i + 1) * 2654435761u) % out.size();
      out[at] ^= static_cast<std::uint8_t>(1u << ((pick[5] + i) % 8));
    }
    return out;
  }
  const std::size_t cut = 1 + r % file.size();
  Bytes out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
  if (kind == 2) {
    const Bytes& other = material[pick[6] % material.size()];
    const std::size_t from = (r >> 4) % other.size();
    out.insert(out.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
  }
  return out;
}

Bytes DamagedMedium(const std::vector<Bytes>& material, int m) {
  Bytes medium = zvtest::RandomBytes(kMediumBytes, 5000 + m);
  const Bytes picks = zvtest::RandomBytes(16 * kFilesPerMedium, 9000 + m);
  std::size_t at = 0;
  for (int i = 0; i < kFilesPerMedium; ++i) {
    const Bytes pick(picks.begin() + 16 * i, picks.begin() + 16 * (i + 1));
    const Bytes file = Damaged(material, pick, (m + i) % 3);
    // At a block start behind a random gap, most of them.
    at += (pick[7] | pick[8] << 8) * 8u;
    if (pick[9] % 4 != 0) at += 512 - at % 512;
    if (at + file.size() > medium.size()) break;
    std::copy(file.begin(), file.end(), medium.begin() + static_cast<std::ptrdiff_t>(at));
    at += file.size();
  }
  return medium;
}

TEST(DamagedMedia, NoDeliveredFileIsLongerThanItsHandlersMaxSize) {
  ZV::CZorvanta* engine = zvtest::EngineWithAllHandlers();
  ASSERT_NE(engine, nullptr);
  const std::vector<Bytes> material = Material();
  ASSERT_FALSE(material.empty());
  SmallestMaxSizes smallest(*engine);
  LimitCheck check;
  engine->SetEventHandler(&check);
  zvtest::ImageFolder folder;
  const std::string image = folder.Path("damaged.img");
  for (int m = 0; m < ZV_DAMAGED_MEDIA; ++m) {
    const Bytes medium = DamagedMedium(material, m);
    {
      std::ofstream out(image, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(medium.data()),
                static_cast<std::streamsize>(medium.size()));
      ASSERT_TRUE(out.good()) << image;
    }
    CDataSource* source = engine->MountFile(image.c_str());
    ASSERT_NE(source, nullptr) << image;
    EXPECT_TRUE(engine->Scan(source)) << "medium " << m;
    engine->UnmountFile(source);
    for (const std::string& line : check.over) ADD_FAILURE() << "medium " << m << ": " << line;
    check.over.clear();
  }
  engine->SetEventHandler(nullptr);
  std::printf("%d damaged media of %zu MiB: %d files delivered\n", ZV_DAMAGED_MEDIA,
              kMediumBytes >> 20, check.files);
  EXPECT_GT(check.files, ZV_DAMAGED_MEDIA);
}

}  // namespace
