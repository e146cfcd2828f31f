// End to end: bitmaps, GIFs and PNGs made by ImageMagick and the corpus's
// samples of the image formats, placed between random data on a disk image
// and scanned by zvscan through the real loader and plugins; every file must
// come back byte for byte from its own handler.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/placed_scan.h"
#include "tests/e2e/zvscan_run.h"
#include "tests/scan/image_files.h"
#include "tests/support/shared_corpus.h"

namespace {

using zvtest::PlacedFile;

// Plugin ids of the handlers each file is expected to come back from; the `handler` of each placed
// file is one of these.
const char* const kBitmap = "CH_QUENNL_IMAGE_BITMAP";
const char* const kGif = "CH_QUENNL_IMAGE_GIF";
const char* const kPng = "CH_QUENNL_IMAGE_PNG";
const char* const kPsp = "CH_QUENNL_IMAGE_PSP";
const char* const kPsd = "CH_QUENNL_IMAGE_PSD";
// Both tests scan with these six handlers enabled together, WMF among them although no file here
// is a WMF, so every handler sees every placed file.
const char* const kHandlers =
    "CH_QUENNL_IMAGE_BITMAP,CH_QUENNL_IMAGE_WMF,CH_QUENNL_IMAGE_GIF,CH_QUENNL_IMAGE_PNG,"
    "CH_QUENNL_IMAGE_PSP,CH_QUENNL_IMAGE_PSD";

TEST(ImageToolScan, ImageMagickFilesComeBackByteForByte) {
  const std::string convert = ZV_CONVERT;
  if (convert.empty())
    GTEST_SKIP() << "ImageMagick's convert is not installed (Debian package imagemagick): "
                    "real bitmaps, GIFs and PNGs not tested";
  // One file for convert to make: its generator arguments, the output spec and the extension and
  // handler it should be recovered with.
  struct Made {
    const char* name;
    std::vector<std::string> args;  // the output file is added last
    // May carry a format prefix before the file name, as in "BMP3:a.bmp", which forces convert's
    // output format.
    const char* output;
    const char* extension;
    const char* handler;
  };
  const Made made[] = {
      {"BMP3, 24 bits", {"-size", "61x37", "gradient:red-blue"}, "BMP3:a.bmp", "BMP", kBitmap},
      {"BMP3, 16-colour palette",
       {"-seed", "3", "-size", "40x30", "plasma:", "-colors", "16"},
       "BMP3:b.bmp",
       "BMP",
       kBitmap},
      {"BMP2, 12-byte OS/2 header",
       {"-size", "45x33", "gradient:green-yellow"},
       "BMP2:c.bmp",
       "BMP",
       kBitmap},
      {"BMP, 124-byte header with alpha",
       {"-size", "20x20", "xc:#80402010"},
       "BMP:d.bmp",
       "BMP",
       kBitmap},
      {"GIF89a", {"-seed", "5", "-size", "120x90", "plasma:"}, "e.gif", "GIF", kGif},
      {"GIF87a", {"-size", "30x30", "gradient:"}, "GIF87:f.gif", "GIF", kGif},
      {"animated GIF",
       {"-delay", "10", "-size", "32x32", "xc:red", "xc:green", "xc:blue", "-loop", "0"},
       "g.gif",
       "GIF",
       kGif},
      {"PNG, 16 bits per channel", {"-size", "37x23", "gradient:red-blue"}, "h.png", "PNG", kPng},
      {"PNG, many IDAT chunks",
       {"-seed", "9", "-size", "256x256", "plasma:"},
       "i.png",
       "PNG",
       kPng},
  };
  zvtest::ImageFolder folder;
  std::vector<PlacedFile> files;
  for (const Made& m : made) {
    std::vector<std::string> args = m.args;
    const std::string output = m.output;
    // The prefix is split off and re-attached in front of the folder path: "BMP3:a.bmp" gives
    // colon 4, name "a.bmp" and the argument "BMP3:" plus the path of a.bmp; "e.gif" has no colon,
    // so the name is the whole spec and the argument is just its path.
    const std::size_t colon = output.find(':');
    const std::string name = output.substr(colon == std::string::npos ? 0 : colon + 1);
    args.push_back(colon == std::string::npos ? folder.Path(name)
                                              : output.substr(0, colon + 1) + folder.Path(name));
    const zvtest::ZvscanRun run = zvtest::RunProgram(convert, args);
    ASSERT_EQ(run.status, 0) << m.name << ": " << run.errors;
    // The file is read back by its bare name, without the prefix.
    files.push_back({m.name, zvtest::ReadWholeFile(folder.Path(name)), m.extension, m.handler});
    // At least 27 bytes, so the byte-14 checks below stay inside the string.
    ASSERT_GT(files.back().bytes.size(), 26u) << m.name;
  }
  // The bitmaps carry the information headers they are meant to test.
  EXPECT_EQ(files[0].bytes[14], 40);
  // The indices follow the order of `made`, since each file is pushed as it is made: 2 is the
  // BMP2, 3 the 124-byte header, 5 the GIF87a.
  EXPECT_EQ(files[2].bytes[14], 12);
  EXPECT_EQ(files[3].bytes[14], 124);
  EXPECT_EQ(files[5].bytes.substr(0, 6), "GIF87a");
  zvtest::ScanPlacedFiles(files, kHandlers);
}

// Real sample files instead of made ones; the whole test is skipped when no corpus is found.
TEST(ImageToolScan, CorpusImagesComeBackByteForByte) {
  const std::filesystem::path corpus = zvtest::SharedCorpus(ZV_SOURCE_ROOT);
  if (corpus.empty())
    GTEST_SKIP() << "no sample corpus (../shared/corpus): real bitmaps, GIFs, PNGs, PSDs not tested";
  const std::pair<const char*, const char*> samples[] = {
      {"exiftool/BMP.bmp", kBitmap}, {"exiftool/GIF.gif", kGif}, {"iped/test_horseGif.gif", kGif},
      {"exiftool/PNG.png", kPng},    {"exiftool/PSP.psp", kPsp},
      {"bulk_extractor/exif_demo3.psd", kPsd},
  };
  std::vector<PlacedFile> files;
  for (auto [name, handler] : samples) {
    const std::string bytes = zvtest::ReadWholeFile((corpus / name).string());
    // A single missing sample skips the whole test, even when the others were read.
    if (bytes.empty()) GTEST_SKIP() << "sample " << name << " missing from " << corpus;
    // The dot is dropped and the rest upper-cased, so "exif_demo3.psd" gives "PSD" and
    // "test_horseGif.gif" gives "GIF".
    const std::string extension = std::filesystem::path(name).extension().string().substr(1);
    std::string upper;
    for (char c : extension) upper += static_cast<char>(std::toupper(c));
    files.push_back({name, bytes, upper, handler});
  }
  zvtest::ScanPlacedFiles(files, kHandlers);
}

}  // namespace
