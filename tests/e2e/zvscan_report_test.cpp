// zvscan tells the truth: it counts only files saved whole, removes a file
// it could not finish, exits non-zero when a file could not be saved, takes
// handlers by plugin id or library name, and makes no output folder until
// the image has mounted and the handlers are known.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "handlers/bmp/bitmap_fixture.h"
#include "tests/e2e/zvscan_run.h"
#include "tests/scan/image_files.h"

namespace {

namespace fs = std::filesystem;

std::string Bitmap(std::uint32_t size) {
  const bmpfix::Bytes b = bmpfix::Windows(size);
  return std::string(b.begin(), b.end());
}

// Zeros with bitmaps of these sizes, each at a 4 KiB boundary.
std::string ImageOf(const std::vector<std::uint32_t>& sizes) {
  std::string image(4096, '\0');
  for (std::uint32_t size : sizes) {
    image += Bitmap(size);
    image.resize((image.size() + 4096 - 1) / 4096 * 4096 + 4096, '\0');
  }
  return image;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  return names;
}

TEST(ZvscanReport, HandlersByPluginIdOrLibraryName) {
  zvtest::ImageFolder folder;
  const std::string image = folder.Write("bitmap.img", ImageOf({3000}));
  for (const char* name : {"CH_QUENNL_IMAGE_BITMAP", "CH_DIB", "CH_DIB,CH_QUENNL_IMAGE_PNG"}) {
    SCOPED_TRACE(name);
    const std::string out = folder.Path(std::string("out-") + name);
    const zvtest::ZvscanRun run = zvtest::RunZvscan({"--handlers", name, image, out});
    EXPECT_EQ(run.status, 0) << run.errors;
    ASSERT_EQ(run.lines.size(), 2u) << run.errors;
    EXPECT_EQ(run.lines[0], "1 CH_QUENNL_IMAGE_BITMAP image/bitmap 3000");
    EXPECT_EQ(run.lines[1].rfind("recovered 1 files, 3000 bytes in ", 0), 0u) << run.lines[1];
  }
}

TEST(ZvscanReport, RefusesBeforeMakingTheOutputFolder) {
  zvtest::ImageFolder folder;
  const std::string image = folder.Write("bitmap.img", ImageOf({3000}));
  fs::create_directory(folder.Path("not-an-image"));
  struct Case {
    const char* what;
    std::vector<std::string> args;  // OUTDIR follows
    int status;
    std::vector<std::string> errors;
  } cases[] = {
      {"unknown handler name",
       {"--handlers", "CH_DIB,CH_NO_SUCH", image},
       2,
       {"zvscan: no content handler named CH_NO_SUCH\n",
        "zvscan: the content handlers, by library and plugin id:\n", "  CH_DIB ",
        " CH_QUENNL_IMAGE_BITMAP\n", "  CH_PNGIMG "}},
      {"image that does not mount", {folder.Path("not-an-image")}, 1, {"zvscan: cannot mount "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    const std::string out = folder.Path("out");
    args.push_back(out);
    const zvtest::ZvscanRun run = zvtest::RunZvscan(args);
    EXPECT_EQ(run.status, c.status);
    for (const std::string& text : c.errors) {
      EXPECT_NE(run.errors.find(text), std::string::npos) << text;
    }
    EXPECT_TRUE(run.lines.empty());
    EXPECT_FALSE(fs::exists(out));
  }
}

// Files that cannot be written whole (here: beyond the file size limit, as
// on a full disk) are removed, not counted, and make the run fail; the file
// after them takes the free number.
TEST(ZvscanReport, AFileNotSavedWholeIsRemovedAndNotCounted) {
  zvtest::ImageFolder folder;
  const std::string image = folder.Write("bitmaps.img", ImageOf({2000, 100000, 3000}));
  const std::string out = folder.Path("out");
  const auto limitFileSize = [] {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    const rlimit limit{65536, 65536};
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
  };
  const zvtest::ZvscanRun run =
      zvtest::RunZvscan({"--handlers", "CH_DIB", image, out}, limitFileSize);
  EXPECT_EQ(run.status, 1) << run.errors;
  ASSERT_EQ(run.lines.size(), 3u) << run.errors;
  EXPECT_EQ(run.lines[0], "1 CH_QUENNL_IMAGE_BITMAP image/bitmap 2000");
  EXPECT_EQ(run.lines[1], "2 CH_QUENNL_IMAGE_BITMAP image/bitmap 3000");
  EXPECT_EQ(run.lines[2].rfind("recovered 2 files, 5000 bytes in ", 0), 0u) << run.lines[2];
  EXPECT_NE(run.errors.find("zvscan: file 2 (100000 bytes) could not be saved and was removed: "),
            std::string::npos);
  EXPECT_NE(run.errors.find("zvscan: 1 found files could not be saved\n"), std::string::npos);
  std::vector<std::string> saved = FilesIn(out);
  std::sort(saved.begin(), saved.end());
  EXPECT_EQ(saved, (std::vector<std::string>{"1.BMP", "2.BMP"}));
  EXPECT_EQ(fs::file_size(out + "/2.BMP"), 3000u);
}

}  // namespace
