// Every picture of the shared sample corpus previews through the shipped
// library, the JPEG stubs whose data their publisher cut included; the raw
// files of types the previewer serves are counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/handles.h"
#include "plugin/preview_handler.h"
#include "tests/preview/shipped_previewers.h"
#include "tests/support/memory_stream.h"
#include "tests/support/shared_corpus.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::string Extension(const fs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

std::vector<fs::path> CorpusFiles(const fs::path& corpus, const std::set<std::string>& extensions) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (entry.is_regular_file() && extensions.count(Extension(entry.path())) != 0) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The number after "NAME=" in an information text; -1 when missing.
long long InfoValue(const std::string& info, const std::string& name) {
  const std::size_t at = info.find(name + "=");
  if (at == std::string::npos) return -1;
  return std::stoll(info.substr(at + name.size() + 1));
}

class CorpusPreviews : public testing::Test {
 protected:
  void SetUp() override {
    if (corpus.empty()) GTEST_SKIP() << "no shared corpus beside " << ZV_SOURCE_ROOT;
    ASSERT_NE(picture, nullptr) << zvtest::LoadShippedPreviewers().error;
  }
  const fs::path corpus = zvtest::SharedCorpus(ZV_SOURCE_ROOT);
  CPreviewHandler* picture = zvtest::LoadShippedPreviewers().picture;
};

TEST_F(CorpusPreviews, EveryPictureGivesABitmapOfItsIdentifiedSize) {
  const std::vector<fs::path> files =
      CorpusFiles(corpus, {".jpg", ".jpeg", ".png", ".tif", ".tiff", ".gif", ".bmp"});
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    SCOPED_TRACE(fs::relative(file, corpus).string());
    const Bytes bytes = ReadFile(file);
    zvtest::MemoryStream infoStream(bytes);
    char info[64] = "";
    ASSERT_TRUE(picture->GetInfo("image/jpeg", &infoStream, info));
    zvtest::MemoryStream stream(bytes);
    HBITMAP bitmap = nullptr;
    ASSERT_TRUE(picture->GetBitmap("image/jpeg", &stream, &bitmap));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->width, InfoValue(info, "XRES")) << info;
    EXPECT_EQ(bitmap->height, InfoValue(info, "YRES")) << info;
    EXPECT_EQ(bitmap->sourceBitsPerPixel, InfoValue(info, "BPP")) << info;
    plat::DeleteObject(bitmap);
  }
  std::cout << files.size() << " corpus pictures previewed\n";
}

// Camera raw files of types on the previewer's list: those that give a
// bitmap do so through their TIFF structure or an embedded JPEG. Counted for
// the record; stubs without their picture data may give none.
TEST_F(CorpusPreviews, RawFilesOfServedTypesAreCounted) {
  const std::vector<fs::path> files =
      CorpusFiles(corpus, {".crw", ".raf", ".nef", ".kdc", ".orf", ".cr2"});
  int previewed = 0;
  for (const fs::path& file : files) {
    zvtest::MemoryStream stream(ReadFile(file));
    HBITMAP bitmap = nullptr;
    const bool ok = picture->GetBitmap("image/x-raw", &stream, &bitmap);
    std::cout << fs::relative(file, corpus).string() << ": "
              << (ok ? std::to_string(bitmap->width) + " x " + std::to_string(bitmap->height)
                     : std::string("no bitmap"))
              << "\n";
    if (ok) ++previewed;
    plat::DeleteObject(bitmap);
  }
  std::cout << previewed << " of " << files.size() << " raw files give a bitmap\n";
  RecordProperty("raw_previewed", previewed);
}

}  // namespace
