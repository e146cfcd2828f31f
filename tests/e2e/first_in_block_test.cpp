// With every handler, through zvscan: a file that begins at a block start is
// the file found there, not the JPEG a few bytes into it (an MJPEG movie's
// first frame, a JPEG-compressed TIFF's strip); and a photo at its own block
// start comes back alone when other data before it holds a JPEG signature
// whose segment lengths lead into it. Movies and TIFFs are made with ffmpeg
// and ImageMagick's convert, skipped with a message where they are absent.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "handlers/jpeg/jpeg_fixture.h"
#include "tests/e2e/made_files.h"
#include "tests/e2e/placed_scan.h"
#include "tests/scan/image_files.h"

namespace {

std::string Str(const jpegtest::Bytes& b) { return std::string(b.begin(), b.end()); }

// Every output of the scan into folder/out, by its bytes.
std::set<std::string> Outputs(const zvtest::ImageFolder& folder) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder.Path("out")))
    out.insert(zvtest::ReadWholeFile(e.path()));
  return out;
}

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

TEST(FirstInBlock, APhotoThatOtherDataLeadsIntoComesBackAlone) {
  const std::string photo = Str(jpegtest::BuildJpeg({.exif = true, .seed = 21}));
  struct Case {
    const char* name;
    bool fill;
  };
  for (const Case& c : {Case{"onto its SOI", false}, Case{"over fill bytes", true}}) {
    SCOPED_TRACE(c.name);
    zvtest::ImageFolder folder;
    // The signature 35 bytes into block 4, the photo at block 132.
    std::string image = zvtest::RandomBlocks(4, 3) + zvtest::RandomBytes(35, 4);
    image += Str(jpegtest::LeadInto(128 * zvtest::kPlacedBlock - 35, 0, c.fill, 5));
    image += photo + zvtest::RandomBytes(700, 6) + zvtest::RandomBlocks(4, 7);
    ASSERT_EQ(image.find(photo), 132 * zvtest::kPlacedBlock);
    const std::string path = folder.Write("medium.zvi", image);
    const zvtest::ZvscanRun run = zvtest::RunZvscan({path, folder.Path("out")});
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::set<std::string> outputs = Outputs(folder);
    EXPECT_EQ(outputs.count(photo), 1u) << testing::PrintToString(run.lines);
    for (const std::string& out : outputs)
      EXPECT_FALSE(out.size() > photo.size() && out.find(photo) != std::string::npos)
          << "an output of " << out.size() << " bytes holds the photo";
  }
}

}  // namespace
