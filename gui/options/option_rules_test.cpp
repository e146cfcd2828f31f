// The options dialog's rules without widgets, and the default folder for
// recovered files against written XDG user folders.
#include "gui/options/option_rules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "gui/config/system_queries.h"
#include "gui/config/test_folder.h"
#include "gui/options/default_save_folder.h"

namespace {

// Ties keep index order: -1 at 2, 0 at 4, then the three 5s at 0, 1 and 3. The extreme pair shows
// the comparison does not overflow.
TEST(StackingOrder, AscendingWithTiesInTheGivenOrder) {
  EXPECT_EQ(StackingOrder({30, 10, 20}), (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(StackingOrder({5, 5, -1, 5, 0}), (std::vector<int>{2, 4, 0, 1, 3}));
  EXPECT_EQ(StackingOrder({INT32_MAX, INT32_MIN}), (std::vector<int>{1, 0}));
  EXPECT_TRUE(StackingOrder({}).empty());
}

TEST(NearestExistingFolder, TheFolderOrTheNearestOneAboveItAndNothingMade) {
  // A temporary folder holding a/b and a plain file a/file.
  TestFolder base;
  std::filesystem::create_directories(base.path() + "/a/b");
  std::ofstream(base.path() + "/a/file") << "x";
  const struct {
    std::string folder;
    std::string opened;
  } cases[] = {
      {base.path() + "/a/b", base.path() + "/a/b"},
      {base.path() + "/a/b/", base.path() + "/a/b"},
      {base.path() + "/a/b/Recovered Files", base.path() + "/a/b"},
      {base.path() + "/a/missing/deeper/still", base.path() + "/a"},
      {base.path() + "/a/file/below", base.path() + "/a"},  // a file is no folder
      {base.path() + "/a/b/../missing", base.path() + "/a"},
      {"/", "/"},
      {"/no-such-folder-here/x", "/"},
  };
  // Missing parts are climbed over, a file is no folder, and ".." is resolved before climbing.
  for (const auto& c : cases) {
    EXPECT_EQ(NearestExistingFolder(c.folder), c.opened) << c.folder;
  }
  // Looking up a folder creates nothing.
  EXPECT_FALSE(std::filesystem::exists(base.path() + "/a/b/Recovered Files"));
  EXPECT_FALSE(std::filesystem::exists(base.path() + "/a/missing"));
}

TEST(ClassValueRange, ShownValues) {
  // The same range as a plain clamp and with zero as default: 0 shows 16 against 0, negatives 16
  // against 8192, and 1 to 15 show 16 against themselves.
  const ClassValueRange readAhead{16, 8192, 16, false};
  const ClassValueRange bytesPerRead{16, 8192, 16, true};
  const struct {
    int stored;
    int readAhead;
    int bytesPerRead;
  } cases[] = {
      {1024, 1024, 1024}, {16, 16, 16}, {8192, 8192, 8192}, {9000, 8192, 8192},    {0, 16, 0},
      {-1, 16, 8192},     {8, 16, 8},   {100, 100, 100},    {INT32_MIN, 16, 8192}, {1, 16, 1},
      {15, 16, 15},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readAhead.Shown(c.stored), c.readAhead) << c.stored;
    EXPECT_EQ(bytesPerRead.Shown(c.stored), c.bytesPerRead) << c.stored;
  }
}

TEST(SaveFolder, ComparedWithoutTheFinalSlashOnly) {
  EXPECT_TRUE(SameFolder("/home/u/Pictures/Recovered Files", "/home/u/Pictures/Recovered Files/"));
  EXPECT_TRUE(SameFolder("/srv/x/", "/srv/x"));
  EXPECT_TRUE(SameFolder("/", "/"));
  EXPECT_FALSE(SameFolder("/srv/Photos", "/srv/photos")) << "letter case counts";
  EXPECT_FALSE(SameFolder("/srv/x", "/srv/x/y"));
  EXPECT_EQ(WithFinalSlash("/srv/x"), "/srv/x/");
  EXPECT_EQ(WithFinalSlash("/srv/x/"), "/srv/x/");
  EXPECT_EQ(WithFinalSlash("/"), "/");
}

TEST(MemoryClass, TheQueriedSizeDecides) {
  // Class edges: under 64 MiB is 0, 64 MiB is 1, 128 MiB is 2, just under 512 MiB is 3, and 512
  // MiB and up is 4.
  const struct {
    std::uint64_t bytes;
    int memoryClass;
  } cases[] = {{0, 0},
               {(64ull << 20) - 1, 0},
               {64ull << 20, 1},
               {128ull << 20, 2},
               {(512ull << 20) - 1, 3},
               {512ull << 20, 4},
               {64ull << 30, 4}};
  for (const auto& c : cases) {
    // The previous query is put back, so each case and every later test start from it.
    const MemorySizeQuery previous = SetMemorySizeQuery([&] { return c.bytes; });
    EXPECT_EQ(QueriedMemoryClass(), c.memoryClass) << c.bytes;
    SetMemorySizeQuery(previous);
  }
  // With the original query back in place, the class matches GetMemoryClass.
  EXPECT_EQ(QueriedMemoryClass(), static_cast<int>(GetMemoryClass()));
}

// Sets an environment variable for the life of the object.
class ScopedVariable {
 public:
  // Keeps the old value, if any, so that destruction restores or unsets it; name_ must outlive the
  // object, as string literals do.
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DefaultSaveFolder, PicturesThenDocumentsThenHome) {
  TestFolder folder;
  const std::string home = folder.path() + "/home";
  const std::string config = folder.path() + "/config";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(config);
  // HOME and XDG_CONFIG_HOME point into a temporary folder, so DefaultSaveFolder reads the
  // user-dirs.dirs written for each case.
  ScopedVariable homeVariable("HOME", home);
  ScopedVariable configVariable("XDG_CONFIG_HOME", config);
  // A user folder equal to $HOME, with or without a slash, counts as unset: Pictures wins, then
  // Documents, then home, each with a final slash.
  const struct {
    const char* what;
    const char* userDirs;  // the lines of user-dirs.dirs
    std::string expected;
  } cases[] = {
      {"pictures set", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
       home + "/Bilder/"},
      {"pictures disabled, documents set",
       "XDG_PICTURES_DIR=\"$HOME/\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
       home + "/Dokumente/"},
      {"both disabled", "XDG_PICTURES_DIR=\"$HOME/\"\nXDG_DOCUMENTS_DIR=\"$HOME\"\n", home + "/"},
      {"a folder that already ends in a slash", "XDG_PICTURES_DIR=\"/srv/photos/\"\n",
       "/srv/photos/"},
  };
  for (const auto& c : cases) {
    // Truncated and rewritten for each case.
    std::ofstream(config + "/user-dirs.dirs", std::ios::trunc) << c.userDirs;
    EXPECT_EQ(DefaultSaveFolder(), c.expected) << c.what;
  }
  EXPECT_FALSE(std::filesystem::exists(home + "/Bilder")) << "nothing is created";
}

}  // namespace
