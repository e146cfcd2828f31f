// End to end with real files of the TIFF family and Photoshop documents:
// ImageMagick writes them, they are placed between random data on a disk
// image, and zvscan must give each back byte for byte (a Leica file with its
// end rounded up to 512 bytes). Skipped with a message where ImageMagick's
// convert is absent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/placed_scan.h"
#include "tests/e2e/zvscan_run.h"
#include "tests/scan/image_files.h"

namespace {

using zvtest::PlacedFile;

#define SKIP_WITHOUT_CONVERT()                                                            \
  if (std::string(ZV_CONVERT).empty())                                                    \
  GTEST_SKIP() << "ImageMagick's convert is not installed (Debian package imagemagick): " \
                  "real TIFF, Leica, Olympus and Photoshop files not tested"

// The file convert makes of these arguments, the output (its suffix chooses
// the format) added last.
std::string Made(const std::vector<std::string>& arguments, const std::string& suffix) {
  zvtest::ImageFolder folder;
  const std::string output = folder.Path("made." + suffix);
  std::vector<std::string> args = arguments;
  args.push_back(output);
  const zvtest::ZvscanRun run = zvtest::RunProgram(ZV_CONVERT, args);
  EXPECT_EQ(run.status, 0) << run.errors;
  return zvtest::ReadWholeFile(output);
}

// A TIFF with a Leica or Olympus magic number in place of 42.
std::string WithMagic(std::string tiff, char second, char third) {
  if (tiff.size() >= 4) {
    tiff[2] = second;
    tiff[3] = third;
  }
  return tiff;
}

// libtiff stores tile byte counts as SHORTs when they fit 16 bits.
TEST(ImageMagickFiles, TiledTiffsWithShortTileCounts) {
  SKIP_WITHOUT_CONVERT();
  const char* tiff = "CH_QUENNL_IMAGE_TIFF";
  std::vector<PlacedFile> files = {
      {"tiled, 16 bits",
       Made({"-size", "128x128", "gradient:", "-define", "tiff:tile-geometry=32x32", "-compress",
             "none"},
            "tif"),
       "TIFF", tiff},
      {"tiled, 8 bits, big-endian",
       Made({"-size", "100x70", "gradient:red-blue", "-depth", "8", "-define", "tiff:endian=msb",
             "-define", "tiff:tile-geometry=16x16", "-compress", "none"},
            "tif"),
       "TIFF", tiff},
  };
  ASSERT_EQ(files[1].bytes.substr(0, 2), "MM");
  zvtest::ScanPlacedFiles(files, tiff);
}

TEST(ImageMagickFiles, PhotoshopRawAndRunLengthAt8And16Bits) {
  SKIP_WITHOUT_CONVERT();
  const char* psd = "CH_QUENNL_IMAGE_PSD";
  std::vector<PlacedFile> files;
  for (const char* depth : {"8", "16"}) {
    for (const char* compression : {"None", "RLE"}) {
      files.push_back({std::string(compression) + ", " + depth + " bits",
                       Made({"-size", "96x64", "gradient:yellow-navy", "-depth", depth,
                             "-compress", compression},
                            "psd"),
                       "PSD", psd});
    }
  }
  zvtest::ScanPlacedFiles(files, psd);
}

TEST(ImageMagickFiles, LeicaAndOlympusFromPatchedTiffs) {
  SKIP_WITHOUT_CONVERT();
  const char* leica = "CH_QUENNL_IMAGE_LEICA";
  const char* olympus = "CH_QUENNL_IMAGE_ORF";
  const std::string little =
      Made({"-size", "90x61", "gradient:", "-depth", "8", "-compress", "none"}, "tif");
  const std::string big = Made({"-size", "77x50", "gradient:green-white", "-define",
                                "tiff:endian=msb", "-compress", "none"},
                               "tif");
  ASSERT_EQ(little.substr(0, 2), "II");
  ASSERT_EQ(big.substr(0, 2), "MM");
  std::vector<PlacedFile> files = {
      {"Leica II", WithMagic(little, 0x55, 0x00), "RAW", leica, true},
      {"Olympus IIRO", WithMagic(little, 'R', 'O'), "ORF", olympus},
      {"Olympus MMOR", WithMagic(big, 'O', 'R'), "ORF", olympus},
      {"Leica MM", WithMagic(big, 0x00, 0x55), "RAW", leica, true},
      {"Olympus IIRS", WithMagic(little, 'R', 'S'), "ORF", olympus},
      {"Olympus MMSR", WithMagic(big, 'S', 'R'), "ORF", olympus},
  };
  zvtest::ScanPlacedFiles(files, std::string(leica) + "," + olympus);
}

}  // namespace
