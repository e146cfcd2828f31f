// The save folder and the folders below it: checked before a scan, and used
// for each file only when a folder below the save folder is the user's own.
#include "gui/recovered/save_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "gui/config/other_user.h"
#include "gui/config/test_folder.h"
#include "gui/recovered/recovered_file_writer.h"
#include "tests/support/memory_stream.h"

namespace {

namespace fs = std::filesystem;

struct FolderCase {
  const char* name;
  // Makes the case below dir; false when it cannot be made here.
  std::function<bool(const std::string& dir)> make;
  const char* saveFolder;  // below dir
  const char* category;    // below the save folder; "" for none
  const char* failing;     // the folder named, below dir; "" when all is well
  std::string reason;
};

std::string Strerror(int error) { return std::strerror(error); }

bool MakeFolder(const std::string& path, mode_t mode) {
  fs::create_directories(path);
  return ::chmod(path.c_str(), mode) == 0;
}

const FolderCase kCases[] = {
    {"a new save folder", [](const std::string&) { return true; }, "new/saved", "Images", "", ""},
    {"an existing own category folder",
     [](const std::string& d) { return MakeFolder(d + "/saved/Images", 0755); }, "saved", "Images",
     "", ""},
    {"a shared save folder", [](const std::string& d) { return MakeFolder(d + "/shared", 01777); },
     "shared", "Images", "", ""},
    {"a save folder that is the user's link to a folder",
     [](const std::string& d) {
       fs::create_directory(d + "/real");
       fs::create_directory_symlink(d + "/real", d + "/link");
       return true;
     },
     "link", "Images", "", ""},
    {"a planted link as the category folder",
     [](const std::string& d) {
       fs::create_directory(d + "/theirs");
       fs::create_directory(d + "/shared");
       fs::create_directory_symlink(d + "/theirs", d + "/shared/Images");
       return true;
     },
     "shared", "Images", "shared/Images", "it is a link"},
    {"a category folder open to others for writing",
     [](const std::string& d) { return MakeFolder(d + "/shared/Images", 0777); }, "shared",
     "Images", "shared/Images", "other users may write into it"},
    {"a category folder of another user",
     [](const std::string& d) {
       return MakeFolder(d + "/shared/Images", 0700) &&
              ::chown((d + "/shared/Images").c_str(), kOtherUser, kOtherUser) == 0;
     },
     "shared", "Images", "shared/Images", "belongs to another user"},
    {"a file where the save folder's parent should be",
     [](const std::string& d) {
       std::ofstream(d + "/plain") << "x";
       return true;
     },
     "plain/saved", "Images", "plain/saved", Strerror(ENOTDIR)},
    {"a file as the category folder",
     [](const std::string& d) {
       fs::create_directory(d + "/saved");
       std::ofstream(d + "/saved/Images") << "x";
       return true;
     },
     "saved", "Images", "saved/Images", Strerror(ENOTDIR)},
};

TEST(SaveFolder, TheCheckBeforeAScanAndTheFolderOfEachFileAgree) {
  std::string notMade;
  for (const FolderCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TestFolder dir;
    if (!c.make(dir.path())) {
      notMade += std::string(notMade.empty() ? "" : ", ") + c.name;
      continue;
    }
    const std::string save = dir.path() + "/" + c.saveFolder;
    const std::string category = *c.category ? save + "/" + c.category : save;
    const std::string failing = *c.failing ? dir.path() + "/" + c.failing : "";

    const FolderProblem checked = CheckSaveFolder(save, {category});
    EXPECT_EQ(checked.folder, failing);
    EXPECT_NE(checked.reason.find(c.reason), std::string::npos) << checked.reason;
    EXPECT_EQ(checked.reason.empty(), failing.empty()) << checked.reason;

    // The writer refuses the same folder, names it and writes nowhere.
    CRecoveredFileWriter writer;
    writer.SetSaveFolder(save);
    zvtest::MemoryStream window(std::vector<std::uint8_t>{1, 2, 3});
    std::string path, reason;
    std::int64_t size = 0;
    const bool saved = writer.Save(&window, category, "IMG", "jpg", 4, &path, &size, &reason);
    EXPECT_EQ(saved, failing.empty()) << reason;
    if (saved) {
      EXPECT_EQ(path, category + "/IMG0001.jpg");
      struct stat st {};
      // The folders made are private; those that were there keep their mode.
      ASSERT_EQ(::lstat(category.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, ::geteuid());
      EXPECT_EQ(st.st_mode & 022, 0u);
    } else {
      EXPECT_EQ(path, failing);
      EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
      EXPECT_FALSE(fs::exists(dir.path() + "/theirs/IMG0001.jpg"));
    }
  }
  // A folder of another user is made with chown, which needs root.
  if (!notMade.empty()) GTEST_SKIP() << "cases that cannot be made by this user: " << notMade;
}

// A folder the user may not write into: refused with the system's reason,
// not "No such file or directory". Root may write anywhere, so the check
// runs as another user in a child process there.
TEST(SaveFolder, AFolderThatCannotBeWrittenIsNamedWithTheSystemsReason) {
  TestFolder dir;
  const std::string locked = dir.path() + "/locked";
  ASSERT_TRUE(MakeFolder(locked, 0555));
  if (RunsAsOtherUser()) {
    ASSERT_EQ(::chown(dir.path().c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(::chown(locked.c_str(), kOtherUser, kOtherUser), 0);
  }
  const int result = RunInChild([&] {
    int failures = 0;
    const std::string denied = Strerror(EACCES);
    for (const std::string& save : {locked, locked + "/new"}) {
      const FolderProblem problem = CheckSaveFolder(save, {save + "/Images"});
      if (problem.folder != locked || problem.reason != denied) failures |= 1;
      CRecoveredFileWriter writer;
      writer.SetSaveFolder(save);
      zvtest::MemoryStream window(std::vector<std::uint8_t>{1});
      std::string path, reason;
      std::int64_t size = 0;
      if (writer.Save(&window, save + "/Images", "IMG", "jpg", 4, &path, &size, &reason) ||
          reason != denied || path.rfind(locked, 0) != 0 || path.find("//") != std::string::npos) {
        failures |= 2;
      }
    }
    return failures;
  });
  // 1: the check, 2: the writer; 10: could not become another user.
  EXPECT_EQ(result, 0);
}

}  // namespace
