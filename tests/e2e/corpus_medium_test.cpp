// End to end on a medium built from the shared sample corpus: the shared
// tools' make-medium lays every sample out on a raw medium (each at a block
// boundary behind random bytes), zvscan runs the JPEG and TIFF handlers over
// it, and every JPEG and TIFF placed in one piece must come back byte for
// byte. Skipped with a message where ../shared is absent.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/zvscan_run.h"
#include "tests/scan/image_files.h"
#include "tests/support/shared_corpus.h"

namespace {

namespace fs = std::filesystem;

struct PlacedFile {
  std::string name;
  std::string family;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  int fragments = 0;
};

// The manifest's rows by their header's column names.
std::vector<PlacedFile> ReadManifest(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::vector<std::string> columns;
  std::vector<PlacedFile> rows;
  const auto split = [](const std::string& text) {
    std::vector<std::string> cells;
    std::istringstream s(text);
    for (std::string cell; std::getline(s, cell, '\t');) cells.push_back(cell);
    return cells;
  };
  if (!std::getline(in, line)) return rows;
  columns = split(line);
  const auto column = [&](const std::vector<std::string>& cells, const char* name) {
    for (std::size_t i = 0; i < columns.size() && i < cells.size(); ++i)
      if (columns[i] == name) return cells[i];
    return std::string();
  };
  while (std::getline(in, line)) {
    const auto cells = split(line);
    rows.push_back({column(cells, "name"), column(cells, "family"),
                    std::stoull(column(cells, "size")), std::stoull(column(cells, "offset")),
                    std::stoi(column(cells, "fragments"))});
  }
  return rows;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(CorpusMedium, EveryWholePhotoComesBackByteForByte) {
  const fs::path corpus = zvtest::SharedCorpus(ZV_SOURCE_ROOT);
  if (corpus.empty()) GTEST_SKIP() << "no sample corpus (../shared/corpus): medium not built";
  const fs::path makeMedium = corpus.parent_path() / "tools" / "make-medium";
  if (!fs::exists(makeMedium)) GTEST_SKIP() << "no " << makeMedium << ": medium not built";
  zvtest::ImageFolder folder;
  const std::string medium = folder.Path("medium");
  const zvtest::ZvscanRun made = zvtest::RunProgram(
      makeMedium.string(),
      {"--raw", "--size", "64", "--seed", "1234", "--out", medium, corpus.string()});
  if (made.status != 0) GTEST_SKIP() << "make-medium failed (exit " << made.status << ")";

  const std::string out = folder.Path("out");
  const zvtest::ZvscanRun scan = zvtest::RunZvscan(
      {"--handlers", "CH_QUENNL_IMAGE_JPEG,CH_QUENNL_IMAGE_TIFF", medium + "/medium.img", out});
  ASSERT_EQ(scan.status, 0);
  std::set<std::string> outputs;
  for (const auto& entry : fs::directory_iterator(out)) outputs.insert(ReadAll(entry.path()));

  std::ifstream image(medium + "/medium.img", std::ios::binary);
  int photos = 0;
  for (const PlacedFile& f : ReadManifest(medium + "/manifest.tsv")) {
    if ((f.family != "JPEG" && f.family != "TIFF") || f.fragments != 1) continue;
    std::string bytes(f.size, '\0');
    image.seekg(static_cast<std::streamoff>(f.offset));
    image.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(outputs.count(bytes) == 1) << f.family << " " << f.name << " not recovered exactly";
    ++photos;
  }
  EXPECT_GT(photos, 0);
}

}  // namespace
