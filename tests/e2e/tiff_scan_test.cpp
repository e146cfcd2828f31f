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

#include "tests/e2e/placed_scan.h"
#include "tests/e2e/zvscan_run.h"
#include "tests/scan/image_files.h"
#include "tests/support/shared_corpus.h"
#include "tiff_fixtures.h"

namespace {

using zvtest::ReadWholeFile;
using zvtest::RunZvscan;
using zvtest::ZvscanRun;

const char* const kTiffHandler = "CH_QUENNL_IMAGE_TIFF";

std::string AsString(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Every file is expected back from the TIFF handler.
void ScanAndCompare(std::vector<zvtest::PlacedFile> files) {
  for (zvtest::PlacedFile& f : files) f.handler = kTiffHandler;
  zvtest::ScanPlacedFiles(files, kTiffHandler);
}

TEST(TiffScan, GeneratedFilesComeBackByteForByte) {
  std::vector<zvtest::PlacedFile> files = {
      {"strips LE", AsString(tifffix::MakeStripTiff(false, 7, 900, 11)), "TIFF"},
      {"tiles BE", AsString(tifffix::MakeTiledTiff(true, 5, 1024, 12)), "TIFF"},
      {"tiles with SHORT counts LE",
       AsString(tifffix::MakeTiledTiff(false, 6, 1500, 19, tifffix::kShort)), "TIFF"},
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
  std::vector<zvtest::PlacedFile> files;
  for (auto [name, extension] : samples) {
    std::string bytes = ReadWholeFile((corpus / name).string());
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
  const std::string medium = zvtest::BuildPlacedImage({{"strips", tiff, "TIFF", kTiffHandler}});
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
    EXPECT_TRUE(ReadWholeFile(image) == medium);
    EXPECT_EQ(ReadWholeFile(first), occupant == Occupant::kOtherFile ? "keep" : medium);
    EXPECT_TRUE(ReadWholeFile(out + "/2.TIFF") == tiff);
  }
}

TEST(TiffScan, BadUsageAndUnknownHandlers) {
  zvtest::ImageFolder folder;
  std::string image = folder.Write("medium.zvi", std::string(4096, '\0'));
  EXPECT_EQ(RunZvscan({image}).status, 2);
  EXPECT_EQ(RunZvscan({"--handlers", "CH_NO_SUCH", image, folder.Path("out")}).status, 2);
  EXPECT_EQ(RunZvscan({folder.Path("missing.zvi"), folder.Path("out")}).status, 1);
  ZvscanRun empty = RunZvscan({image, folder.Path("out")});
  EXPECT_EQ(empty.status, 0);
  ASSERT_EQ(empty.lines.size(), 1u);
  EXPECT_EQ(empty.lines[0].rfind("recovered 0 files, 0 bytes in ", 0), 0u);
}

// The cache and read-ahead of the program's settings: counts from 1 whose
// bytes fit 32 bits; the files found do not depend on them.
TEST(TiffScan, CacheAndReadAheadOptions) {
  const std::string tiff = AsString(tifffix::MakeStripTiff(false, 3, 5000, 18));
  zvtest::ImageFolder folder;
  const std::string image = folder.Write(
      "medium.zvi", zvtest::BuildPlacedImage({{"strips", tiff, "TIFF", kTiffHandler}}));
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"--cache-mib", "0"},
      {"--cache-mib", "4096"},
      {"--cache-mib", "-1"},
      {"--cache-mib", "2x"},
      {"--read-ahead-kib", ""},
      {"--read-ahead-kib", "4194304"},
      {"--read-ahead-kib", "99999999999"},
      {"--readahead", "16"},
  };
  for (const auto& [option, value] : refused) {
    SCOPED_TRACE(option + " " + value);
    EXPECT_EQ(RunZvscan({option, value, image, folder.Path("refused")}).status, 2);
  }
  EXPECT_FALSE(std::filesystem::exists(folder.Path("refused")));
  for (const auto& [cache, readAhead] : std::vector<std::pair<std::string, std::string>>{
           {"1", "16"}, {"4095", "65536"}, {"64", "1024"}}) {
    SCOPED_TRACE(cache + " MiB, " + readAhead + " KiB");
    const std::string out = folder.Path("out-" + cache);
    ZvscanRun run = RunZvscan({"--cache-mib", cache, "--read-ahead-kib", readAhead, image, out});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(ReadWholeFile(out + "/1.TIFF") == tiff);
  }
}

}  // namespace
