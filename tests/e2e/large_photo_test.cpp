// A photo of the size that current screens and phones make, between other
// files: a PNG of about 6 MB made by ImageMagick comes back byte for byte
// through zvscan with the handlers of the Photos group and with every
// handler. Skipped with a message where ImageMagick's convert is absent.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/made_files.h"
#include "tests/scan/image_files.h"

namespace {

// The plugin ids of the handlers of the image/* types (the Photos group).
constexpr const char* kPhotoHandlers =
    "CH_QUENNL_IMAGE_JPEG,CH_QUENNL_IMAGE_TIFF,CH_QUENNL_IMAGE_PNG,CH_QUENNL_IMAGE_GIF,"
    "CH_QUENNL_IMAGE_BITMAP,CH_QUENNL_IMAGE_WMF,CH_QUENNL_IMAGE_PSD,CH_QUENNL_IMAGE_PSP,"
    "CH_QUENNL_IMAGE_CANONRAW,CH_QUENNL_IMAGE_LEICA,CH_QUENNL_IMAGE_ORF,CH_QUENNL_IMAGE_MRW,"
    "CH_QUENNL_IMAGE_RAF,CH_QUENNL_IMAGE_X3F";

TEST(LargePhotos, ASixMegabytePngBetweenOtherFilesComesBackWhole) {
  if (std::string(ZV_CONVERT).empty())
    GTEST_SKIP() << "ImageMagick's convert is not installed (Debian package imagemagick): "
                    "no large PNG made";
  zvtest::ImageFolder folder;
  const auto make = [&](const std::string& name, std::vector<std::string> args) {
    args.push_back(folder.Path(name));
    const zvtest::ZvscanRun run = zvtest::RunProgram(ZV_CONVERT, args);
    EXPECT_EQ(run.status, 0) << run.errors;
    return zvtest::MadeFile{name, zvtest::ReadWholeFile(folder.Path(name))};
  };
  // Noise does not compress: 1450 x 1450 RGB pixels give a PNG of about 6 MB.
  const zvtest::MadeFile png =
      make("noise.png", {"-seed", "5", "-size", "1450x1450", "xc:", "+noise", "Random",
                         "-depth", "8", "-type", "TrueColor"});
  ASSERT_GT(png.bytes.size(), 5'500'000u);
  ASSERT_LT(png.bytes.size(), 7'000'000u);
  const std::vector<zvtest::MadeFile> files = {
      make("rose.jpg", {"rose:", "-resize", "300%"}), png, make("logo.gif", {"logo:"}),
      make("rose.bmp", {"rose:"})};
  for (const auto& [group, handlers] : {std::pair<std::string, std::string>{"photos", kPhotoHandlers},
                                        {"all", ""}}) {
    SCOPED_TRACE(group);
    std::filesystem::create_directories(folder.Path(group));
    EXPECT_EQ(zvtest::NotRecovered(files, handlers, folder.Path(group)),
              std::vector<std::string>{});
  }
}

}  // namespace
