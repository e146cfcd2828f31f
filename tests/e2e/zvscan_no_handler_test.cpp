// zvscan with no content handler to scan with: run from a program folder of
// another user (built as oneself, then run as root), or one that holds no
// handler or only one the engine refuses, it says why and exits 2 before it
// mounts anything, with --handlers too; it never reports an empty scan as
// done. The program folder is made by the test: copies of zvscan, the engine
// and the libraries of a case.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "handlers/bmp/bitmap_fixture.h"
#include "tests/e2e/zvscan_run.h"
#include "tests/scan/image_files.h"

namespace {

namespace fs = std::filesystem;

// A user id that no account of the machine needs to have.
constexpr uid_t kOtherUser = 4321;

// A medium of one bitmap that CH_DIB finds.
std::string BitmapImage() {
  const bmpfix::Bytes bitmap = bmpfix::Windows(3000);
  std::string image(4096, '\0');
  image.append(bitmap.begin(), bitmap.end());
  image.resize(3 * 4096, '\0');
  return image;
}

// Copies zvscan, the engine and the named libraries of the build's program
// folder into folder, which zvscan then loads its plugins from.
void MakeProgramFolder(const std::string& folder, const std::vector<std::string>& libraries) {
  const fs::path build = fs::path(ZV_ZVSCAN).parent_path();
  fs::create_directory(folder);
  for (const std::string& name : {std::string("zvscan"), std::string("ZVCORE.so")}) {
    fs::copy_file(build / name, fs::path(folder) / name);
  }
  for (const std::string& name : libraries) {
    fs::copy_file(build / name, fs::path(folder) / name);
  }
}

// A program folder of a case: the libraries copied beside zvscan (one
// named CH_BROKEN.so is made, not copied: a file no engine loads), and what
// is given to another user ("" the folder, else a library; null nothing).
struct ProgramCase {
  const char* what;
  std::vector<std::string> libraries;
  const char* foreign;
  std::string why;  // what zvscan says after "nothing can be scanned: "
};

// Runs zvscan of the case's program folder, with all handlers and with
// --handlers: each says why it has no handler and exits 2 before it mounts
// the image or makes the output folder.
void ExpectNoHandler(const zvtest::ImageFolder& folder, const std::string& image,
                     const ProgramCase& c) {
  SCOPED_TRACE(c.what);
  const std::string program = folder.Path("program");
  std::error_code ec;
  fs::remove_all(program, ec);
  std::vector<std::string> copied;
  for (const std::string& name : c.libraries) {
    if (name != "CH_BROKEN.so") copied.push_back(name);
  }
  MakeProgramFolder(program, copied);
  if (copied.size() != c.libraries.size()) folder.Write("program/CH_BROKEN.so", "no library");
  if (c.foreign != nullptr) {
    const std::string given = program + (*c.foreign != '\0' ? "/" : "") + c.foreign;
    ASSERT_EQ(::chown(given.c_str(), kOtherUser, kOtherUser), 0) << std::strerror(errno);
  }
  for (const std::vector<std::string>& handlers :
       {std::vector<std::string>{}, std::vector<std::string>{"--handlers", "CH_DIB"}}) {
    SCOPED_TRACE(handlers.empty() ? "all handlers" : "--handlers CH_DIB");
    const std::string out = folder.Path("out");
    fs::remove_all(out, ec);
    std::vector<std::string> args = handlers;
    args.insert(args.end(), {image, out});
    const zvtest::ZvscanRun run = zvtest::RunProgram(program + "/zvscan", args);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.lines.empty()) << run.lines.front();
    EXPECT_NE(run.errors.find("zvscan: no content handler could be loaded, so nothing can be "
                              "scanned: " + c.why + "\n"),
              std::string::npos);
    // A refusal is told once, in that line, however many kinds of library
    // lie where it was refused.
    if (c.why.rfind("not loading plugins from ", 0) == 0) {
      const std::string refusal = c.why.substr(c.why.find(' ', c.why.find("from ")) + 1);
      int lines = 0;
      std::istringstream errors(run.errors);
      for (std::string line; std::getline(errors, line);) {
        if (line.find(refusal) != std::string::npos) ++lines;
      }
      EXPECT_EQ(lines, 1) << run.errors;
    }
    // Neither an empty list of valid names nor a scan.
    EXPECT_EQ(run.errors.find("the content handlers, by library"), std::string::npos);
    EXPECT_EQ(run.errors.find("Starting scan"), std::string::npos);
    EXPECT_FALSE(fs::exists(out));
  }
  fs::remove_all(program, ec);
}

// Whether this process may give a file away; why not otherwise.
std::string ChownRefused(const zvtest::ImageFolder& folder) {
  const std::string probe = folder.Write("probe", "");
  if (::chown(probe.c_str(), kOtherUser, kOtherUser) == 0) return {};
  return std::strerror(errno);
}

// Built as oneself and run as root: the loader refuses the plugins, and the
// refusal is what zvscan names.
TEST(ZvscanNoHandler, PluginsOfAnotherUserAreRefusedAndNamed) {
  zvtest::ImageFolder folder;
  if (const std::string why = ChownRefused(folder); !why.empty()) {
    GTEST_SKIP() << "giving a program folder to another user (chown) is not permitted: " << why;
  }
  const std::string image = folder.Write("bitmap.img", BitmapImage());
  const std::string program = folder.Path("program");
  const ProgramCase cases[] = {
      {"program folder of another user",
       {"DS_NTDRIVE.so", "CH_DIB.so", "CH_PNGIMG.so", "PV_TEXTVIEW.so"},
       "",
       "not loading plugins from " + program + ": it belongs to user id 4321"},
      {"handler library of another user", {"CH_DIB.so"}, "CH_DIB.so",
       "not loading plugins from " + program + "/CH_DIB.so: it belongs to user id 4321"},
  };
  for (const ProgramCase& c : cases) ExpectNoHandler(folder, image, c);
}

TEST(ZvscanNoHandler, AFolderWithoutAHandlerTheEngineTakesIsNamed) {
  zvtest::ImageFolder folder;
  const std::string image = folder.Write("bitmap.img", BitmapImage());
  const std::string program = folder.Path("program");
  const ProgramCase cases[] = {
      {"no handler library", {}, nullptr,
       "there is no content-handler library (CH*.so) in " + program + " or " + program + "/CH"},
      {"a library the engine refuses", {"CH_BROKEN.so"}, nullptr,
       "the engine refused the content-handler library it was offered (its log says why)"},
  };
  for (const ProgramCase& c : cases) ExpectNoHandler(folder, image, c);
}

// The same copies in a folder of one's own scan as the build's zvscan does:
// what the cases above refuse is the folder's owner or content alone.
TEST(ZvscanNoHandler, TheCopiedProgramFolderScansWhenItIsOnesOwn) {
  zvtest::ImageFolder folder;
  const std::string image = folder.Write("bitmap.img", BitmapImage());
  const std::string program = folder.Path("program");
  MakeProgramFolder(program, {"CH_DIB.so"});
  const zvtest::ZvscanRun run =
      zvtest::RunProgram(program + "/zvscan", {image, folder.Path("out")});
  EXPECT_EQ(run.status, 0) << run.errors;
  ASSERT_EQ(run.lines.size(), 2u) << run.errors;
  EXPECT_EQ(run.lines[0], "1 CH_QUENNL_IMAGE_BITMAP image/bitmap 3000");
}

}  // namespace
