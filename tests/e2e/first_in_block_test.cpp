// With every handler, through zvscan: a file that begins at a block start is
// the file found there, not the JPEG a few bytes into it (an MJPEG movie's
// first frame, a JPEG-compressed TIFF's strip). Movies and TIFFs are made
// with ffmpeg and ImageMagick's convert, skipped with a message where they
// are absent.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/made_files.h"
#include "tests/e2e/placed_scan.h"
#include "tests/scan/image_files.h"

namespace {

TEST(FirstInBlock, MoviesAndTiffsComeBackWholeBeforeTheJpegsInThem) {
  zvtest::ImageFolder folder;
  std::vector<zvtest::MadeFile> files;
  const std::string ffmpeg = zvtest::FindTool("ffmpeg");
  if (ffmpeg.empty()) {
    std::printf("ffmpeg missing: no MJPEG movie made\n");
  } else {
    const zvtest::ZvscanRun made = zvtest::FfmpegTestClip(
        ffmpeg, folder.Path("m.mov"), {"-c:v", "mjpeg", "-c:a", "pcm_s16le", "-f", "mov"});
    ASSERT_EQ(made.status, 0) << made.errors;
    files.push_back({"ffmpeg MJPEG movie", zvtest::ReadWholeFile(folder.Path("m.mov"))});
    ASSERT_EQ(files.back().bytes.find("\xFF\xD8\xFF"), 36u) << "the first frame has moved";
  }
  if (std::string(ZV_CONVERT).empty()) {
    std::printf("ImageMagick's convert missing (Debian package imagemagick): no JPEG TIFF made\n");
  } else {
    const zvtest::ZvscanRun made =
        zvtest::RunProgram(ZV_CONVERT, {"-size", "64x48", "gradient:red-blue", "-compress", "JPEG",
                                        folder.Path("s.tif")});
    ASSERT_EQ(made.status, 0) << made.errors;
    files.push_back({"convert JPEG TIFF", zvtest::ReadWholeFile(folder.Path("s.tif"))});
    ASSERT_EQ(files.back().bytes.find("\xFF\xD8\xFF"), 8u) << "the strip has moved";
  }
  if (files.empty()) GTEST_SKIP() << "neither ffmpeg nor convert: nothing to scan";
  EXPECT_EQ(zvtest::NotRecovered(files, "", folder.Path("")), std::vector<std::string>{});
}

}  // namespace
