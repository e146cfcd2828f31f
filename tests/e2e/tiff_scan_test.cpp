// End to end: a disk image with TIFF files at known places between random
// data, scanned by zvscan through the real engine, loader and CH_TIFFIMG.so;
// every recovered file must equal the one placed, byte for byte.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/zvscan_run.h"
#include "tests/scan/image_files.h"
#include "tests/support/shared_corpus.h"
#include "tiff_fixtures.h"

namespace {

using zvtest::RunZvscan;
using zvtest::ZvscanRun;

constexpr std::size_t kBlock = 512;
const char* const kTiffHandler = "CH_QUENNL_IMAGE_TIFF";

struct Placed {
  std::string name;
  std::string bytes;
  std::string extension;
};

std::string AsString(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Random filler of whole blocks, none of which starts like a TIFF header.
std::string Filler(std::size_t blocks, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes = tifffix::Noise(blocks * kBlock, seed);
  for (std::size_t at = 0; at < bytes.size(); at += kBlock) bytes[at] = 0x00;
  return AsString(bytes);
}

// Files one after the other, each at a block start behind 1 to 9 blocks of
// random data and padded with random bytes to its block's end; the last file
// ends the image (its block padded with zeros).
std::string BuildImage(const std::vector<Placed>& files) {
  std::string image;
  std::uint32_t seed = 1000;
  for (const Placed& f : files) {
    image += Filler(1 + seed % 9, seed);
    image += f.bytes;
    std::size_t pad = (kBlock - image.size() % kBlock) % kBlock;
    bool last = &f == &files.back();
    image += last ? std::string(pad, '\0') : AsString(tifffix::Noise(pad, seed + 1)).substr(0, pad);
    seed += 7;
  }
  return image;
}

// Scans an image of the files and checks that file i comes back as
// OUTDIR/<i + 1>.<extension> with exactly its bytes.
void ScanAndCompare(const std::vector<Placed>& files) {
  zvtest::ImageFolder folder;
  std::string image = folder.Write("medium.zvi", BuildImage(files));
  std::string out = folder.Path("out");
  ZvscanRun run = RunZvscan({"--handlers", kTiffHandler, image, out});
  ASSERT_EQ(run.status, 0) << run.errors;
  ASSERT_EQ(run.lines.size(), files.size() + 1);
  std::size_t total = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Placed& f = files[i];
    std::string path = out + "/" + std::to_string(i + 1) + "." + f.extension;
    EXPECT_TRUE(ReadFile(path) == f.bytes) << f.name << " differs or is missing as " << path;
    EXPECT_EQ(run.lines[i].rfind(std::to_string(i + 1) + " " + kTiffHandler + " ", 0), 0u)
        << run.lines[i];
    total += f.bytes.size();
  }
  EXPECT_EQ(run.lines.back().rfind("recovered " + std::to_string(files.size()) + " files, " +
                                       std::to_string(total) + " bytes in ",
                                   0),
            0u)
      << run.lines.back();
  std::size_t outputs = std::distance(std::filesystem::directory_iterator(out),
                                      std::filesystem::directory_iterator());
  EXPECT_EQ(outputs, files.size());
}

TEST(TiffScan, GeneratedFilesComeBackByteForByte) {
  std::vector<Placed> files = {
      {"strips LE", AsString(tifffix::MakeStripTiff(false, 7, 900, 11)), "TIFF"},
      {"tiles BE", AsString(tifffix::MakeTiledTiff(true, 5, 1024, 12)), "TIFF"},
      {"NEF", AsString(tifffix::MakeRaw(tifffix::RawKind::kNEF, false, 13)), "NEF"},
      {"CR2", AsString(tifffix::MakeRaw(tifffix::RawKind::kCR2, false, 14)), "CR2"},
      {"DNG", AsString(tifffix::MakeRaw(tifffix::RawKind::kDNG, true, 15)), "DNG"},
      {"KDC", AsString(tifffix::MakeRaw(tifffix::RawKind::kKDC, false, 16)), "KDC"},
      {"DCR", AsString(tifffix::MakeRaw(tifffix::RawKind::kDCR, true, 17)), "DCR"},
      {"strips BE, last", AsString(tifffix::MakeStripTiff(true, 3, 5000, 18)), "TIFF"},
  };
  ScanAndCompare(files);
}

TEST(TiffScan, CorpusTiffFilesComeBackByteForByte) {
  const std::filesystem::path corpus = zvtest::SharedCorpus(ZV_SOURCE_ROOT);
  if (corpus.empty()) GTEST_SKIP() << "no sample corpus (../shared/corpus): real TIFFs not tested";
  // The complete TIFF-structured samples (stubs whose structure ends early
  // are left out: no carver can size them exactly).
  const std::pair<const char*, const char*> samples[] = {
      {"exiftool/ExifTool.tif", "TIFF"},
      {"exiftool/GeoTiff.tif", "TIFF"},
      {"bulk_extractor/exif_demo2.tiff", "TIFF"},
      {"iped/test_lenaTiff.tiff", "TIFF"},
      {"exiftool/Nikon.nef", "NEF"},
      {"exiftool/DNG.dng", "DNG"},
  };
  std::vector<Placed> files;
  for (auto [name, extension] : samples) {
    std::string bytes = ReadFile((corpus / name).string());
    if (bytes.empty()) GTEST_SKIP() << "sample " << name << " missing from " << corpus;
    files.push_back({name, bytes, extension});
  }
  ScanAndCompare(files);
}

// Saved files are always new files: neither a file already in OUTDIR, nor
// the image itself lying there under an output's name, nor the image behind a
// link of that name is ever written.
TEST(TiffScan, NeverWritesAFileThatExists) {
  const std::string tiff = AsString(tifffix::MakeStripTiff(false, 2, 700));
  const std::string medium = BuildImage({{"strips", tiff, "TIFF"}});
  enum class Occupant { kOtherFile, kImage, kLinkToImage };
  const std::pair<const char*, Occupant> cases[] = {
      {"another file named like the first output", Occupant::kOtherFile},
      {"the image itself named like the first output", Occupant::kImage},
      {"a link to the image named like the first output", Occupant::kLinkToImage},
  };
  for (auto [what, occupant] : cases) {
    SCOPED_TRACE(what);
    zvtest::ImageFolder folder;
    const std::string out = folder.Path("out");
    std::filesystem::create_directory(out);
    const std::string first = out + "/1.TIFF";
    std::string image = folder.Write("medium.zvi", medium);
    if (occupant == Occupant::kOtherFile) std::ofstream(first) << "keep";
    if (occupant == Occupant::kImage) {
      std::filesystem::rename(image, first);
      image = first;
    }
    if (occupant == Occupant::kLinkToImage) std::filesystem::create_symlink("../medium.zvi", first);
    ZvscanRun run = RunZvscan({image, out});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(ReadFile(image) == medium);
    EXPECT_EQ(ReadFile(first), occupant == Occupant::kOtherFile ? "keep" : medium);
    EXPECT_TRUE(ReadFile(out + "/2.TIFF") == tiff);
  }
}

TEST(TiffScan, BadUsageAndUnknownHandlers) {
  zvtest::ImageFolder folder;
  std::string image = folder.Write("medium.zvi", std::string(4096, '\0'));
  EXPECT_EQ(RunZvscan({image}).status, 2);
  EXPECT_EQ(RunZvscan({"--handlers", "CH_NO_SUCH", image, folder.Path("out")}).status, 2);
  EXPECT_EQ(RunZvscan({folder.Path("missing.zvi"), folder.Path("out")}).status, 2);
  ZvscanRun empty = RunZvscan({image, folder.Path("out")});
  EXPECT_EQ(empty.status, 0);
  ASSERT_EQ(empty.lines.size(), 1u);
  EXPECT_EQ(empty.lines[0].rfind("recovered 0 files, 0 bytes in ", 0), 0u);
}

}  // namespace
