// Discovery over a folder built by the test, handing paths to an engine
// that only records them.

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugin/plugin_discovery.h"
#include "plugin/zorvanta.h"
#include "tests/support/list_engine.h"

namespace {

namespace fs = std::filesystem;

// Records the load requests and log lines; everything else is inert.
class RecordingEngine : public zvtest::ListEngine {
 public:
  // Each entry is a kind tag followed by the path, so one vector checks which loader ran and the
  // order across kinds.
  std::vector<std::string> loads;  // "DS path", "CH path", "PV path"
  std::vector<std::string> problems;

  void Log(const char* category, int level, const char* text) override {
    // Only level 4, the level discovery uses for refusals, is kept, so the tests can compare the
    // problems exactly.
    if (level == 4) problems.push_back(std::string(category) + ": " + text);
  }
  void LoadCHPlugin(const char* path) override { loads.push_back(std::string("CH ") + path); }
  void LoadPVPlugin(const char* path) override { loads.push_back(std::string("PV ") + path); }
  void LoadDSPlugin(const char* path) override { loads.push_back(std::string("DS ") + path); }
};

// Gives each test a fresh private temporary folder and removes it afterwards.
class Discovery : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "zv-discovery-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the string's own buffer and creates the folder with mode
    // 0700, so the folder passes the write check unless a test opens it up.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    folder = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps TearDown from throwing when the removal fails.
    fs::remove_all(folder, ec);
  }
  // Writes a file that is not a library: the recording engine never opens it, so only its name and
  // mode matter. The chmod to 0644 sets the mode whatever the umask is.
  std::string Put(const std::string& relative) {
    const fs::path path = fs::path(folder) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "not a library";
    ::chmod(path.c_str(), 0644);
    return path.string();
  }
  // Copies a real shared library, because the already-loaded check asks the dynamic loader with
  // RTLD_NOLOAD. ZV_TEST_BIN_DIR names the folder of the built probe; without it the current
  // folder is used.
  std::string ProbeCopy(const std::string& relative) {
    const char* testbin = std::getenv("ZV_TEST_BIN_DIR");
    const fs::path path = fs::path(folder) / relative;
    fs::copy_file(fs::path(testbin ? testbin : ".") / "zv_discovery_probe.so", path);
    return path.string();
  }

  std::string folder;
  RecordingEngine engine;
};

TEST_F(Discovery, KindsFolderThenSubFolderNamesInByteOrder) {
  // The list mixes matches with near misses. Case variants of the prefix and of ".so" match.
  // "XDS_a.so", "CH_x.so.bak" and "DSnoext" do not. "CH/DS_wrong.so" lies in another kind's
  // sub-folder, and "DS/sub/DS_deep.so" lies below the one level that is searched.
  for (const char* name :
       {"PV/pv_w.so", "PV_z.so", "CH/CH_same.so", "CH_same.so", "CH_x.so", "CH.so", "ds_a.SO",
        "DS_b.so", "DS/DS_c.so", "XDS_a.so", "CH_x.so.bak", "DSnoext", "CH/DS_wrong.so",
        "DS/sub/DS_deep.so", "Ds_C.So"}) {
    Put(name);
  }
  zv::LoadPlugins(&engine, folder, "Test");
  const std::string f = folder;
  // Byte order puts upper case first: "DS_b.so" < "Ds_C.So" < "ds_a.SO", since 'S' is 0x53 against
  // 's' 0x73 and 'D' is 0x44 against 'd' 0x64. "CH.so" comes before "CH_same.so" because '.' is
  // 0x2E and '_' is 0x5F. Each kind lists its folder's matches before its sub-folder's.
  const std::vector<std::string> expected = {
      "DS " + f + "/DS_b.so",        "DS " + f + "/Ds_C.So",  "DS " + f + "/ds_a.SO",
      "DS " + f + "/DS/DS_c.so",     "CH " + f + "/CH.so",    "CH " + f + "/CH_same.so",
      "CH " + f + "/CH_x.so",        "CH " + f + "/CH/CH_same.so", "PV " + f + "/PV_z.so",
      "PV " + f + "/PV/pv_w.so",
  };
  EXPECT_EQ(engine.loads, expected);
  // Nothing is refused: every file has mode 0644 and belongs to the test's user.
  EXPECT_TRUE(engine.problems.empty());
}

TEST_F(Discovery, MatchingFolderIsOfferedLikeAFile) {
  // Matching looks at names only, so a directory named like a library is offered too; mode 0755
  // keeps it from being refused.
  fs::create_directory(fs::path(folder) / "CH_folder.so");
  ::chmod((folder + "/CH_folder.so").c_str(), 0755);
  zv::LoadPlugins(&engine, folder, "Test");
  EXPECT_EQ(engine.loads, std::vector<std::string>{"CH " + folder + "/CH_folder.so"});
}

TEST_F(Discovery, PathAlreadyLoadedIsSkipped) {
  const std::string loaded = ProbeCopy("CH_loaded.so");
  const std::string other = ProbeCopy("CH_other.so");
  // Loading one copy first lets RTLD_NOLOAD find it during the search, so only the other copy is
  // handed over; the handle is closed only after the search.
  void* handle = dlopen(loaded.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  zv::LoadPlugins(&engine, folder, "Test");
  dlclose(handle);
  EXPECT_EQ(engine.loads, std::vector<std::string>{"CH " + other});
}

// The file at 0646 is refused by itself. The PV sub-folder at 0777 is refused as a whole, so its
// match is never handed over. The CH refusal is logged first because content handlers are searched
// before previewers.
TEST_F(Discovery, FilesAndFoldersOthersMayWriteAreNotLoaded) {
  const std::string open = Put("CH_open.so");
  ::chmod(open.c_str(), 0646);
  const std::string fine = Put("CH_fine.so");
  Put("PV/PV_in_open_folder.so");
  ::chmod((folder + "/PV").c_str(), 0777);
  zv::LoadPlugins(&engine, folder, "GUI.Main");
  EXPECT_EQ(engine.loads, std::vector<std::string>{"CH " + fine});
  ASSERT_EQ(engine.problems.size(), 2u);
  EXPECT_EQ(engine.problems[0],
            "GUI.Main: Not loading plugins from " + open + ": any account may write to it");
  EXPECT_EQ(engine.problems[1],
            "GUI.Main: Not loading plugins from " + folder + "/PV: any account may write to it");
}

// The program folder holds libraries of every kind, and each kind looks
// there: a refusal of the folder is told once, yet answered for each kind.
TEST_F(Discovery, ARefusedFolderIsToldOnceForEveryKindThatLooksThere) {
  Put("DS_a.so");
  Put("CH_a.so");
  Put("PV_a.so");
  ::chmod(folder.c_str(), 0777);
  // Each of the three kinds finds one match in the folder and so checks the folder; the told set
  // shared across one LoadPlugins lets only the first check write to the log.
  const zv::PluginLoadReport report = zv::LoadPlugins(&engine, folder, "Test");
  ::chmod(folder.c_str(), 0700);
  EXPECT_TRUE(engine.loads.empty());
  EXPECT_EQ(engine.problems, std::vector<std::string>{"Test: Not loading plugins from " + folder +
                                                      ": any account may write to it"});
  for (zv::PluginKind kind :
       {zv::PluginKind::kDataSource, zv::PluginKind::kContentHandler, zv::PluginKind::kPreview}) {
    EXPECT_EQ(report.Of(kind).refused,
              std::vector<std::string>{folder + ": any account may write to it"});
  }
}

TEST_F(Discovery, FilesOfAnotherUserAreNotLoaded) {
  // Only root can give a file to another user, so without root the test is skipped.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  const std::string foreign = Put("DS_foreign.so");
  // 4321 is an id that is neither root nor the test's user, so the file is refused.
  ASSERT_EQ(::chown(foreign.c_str(), 4321, 4321), 0);
  zv::LoadPlugins(&engine, folder, "Test");
  EXPECT_TRUE(engine.loads.empty());
  ASSERT_EQ(engine.problems.size(), 1u);
  EXPECT_NE(engine.problems[0].find("belongs to user id 4321"), std::string::npos);
}

// Why a kind has nothing loaded, as a program tells it: what discovery
// refused, what the engine was offered and registered nothing of (the
// recording engine registers nothing), or that there was nothing to load.
TEST_F(Discovery, WhyNoneOfAKindIsLoadedIsAnswered) {
  const std::string f = folder;
  // Each case rebuilds the folder and asks only about content handlers; the files of other kinds
  // show that they do not count.
  const struct Case {
    const char* what;
    std::vector<const char*> files;
    // Made writable by any account: a sub-folder, "" for the folder itself;
    // null for none.
    const char* openFolder;
    std::string why;
  } cases[] = {
      {"nothing to load", {"DS_a.so", "PV/PV_a.so", "CH_a.so.bak"}, nullptr,
       "there is no content-handler library (CH*.so) in " + f + " or " + f + "/CH"},
      {"the engine refused one", {"CH_a.so"}, nullptr,
       "the engine refused the content-handler library it was offered (its log says why)"},
      {"the engine refused all", {"CH_a.so", "CH/CH_b.so"}, nullptr,
       "the engine refused all 2 content-handler libraries it was offered (its log says why of "
       "each)"},
      {"a folder refused", {"CH_a.so", "CH/CH_b.so"}, "CH",
       "not loading plugins from " + f + "/CH: any account may write to it; the engine refused "
       "the content-handler library it was offered (its log says why)"},
      {"the program folder refused", {"CH_a.so", "DS_a.so"}, "",
       "not loading plugins from " + f + ": any account may write to it"},
  };
  // In "a folder refused", the top-level CH_a.so is still offered. In "the program folder
  // refused", found is 1 and nothing is offered, so the refusal is the whole answer.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    // Only the folder's contents are removed, so its path, which the expected texts contain, stays
    // the same.
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path(), ec);
    for (const char* name : c.files) Put(name);
    if (c.openFolder != nullptr) {
      ::chmod((folder + "/" + c.openFolder).c_str(), 0777);
    }
    // The recording engine registers nothing, so every match it is offered counts as refused by
    // the engine.
    const zv::PluginLoadReport report = zv::LoadPlugins(&engine, folder, "Test");
    ::chmod(folder.c_str(), 0700);
    EXPECT_EQ(zv::WhyNoneLoaded(report, zv::PluginKind::kContentHandler, folder), c.why);
  }
}

TEST_F(Discovery, MissingFolderHandsNothing) {
  // A folder that cannot be opened yields no matches, so nothing is checked, offered or logged.
  zv::LoadPlugins(&engine, folder + "/missing", "Test");
  EXPECT_TRUE(engine.loads.empty());
  EXPECT_TRUE(engine.problems.empty());
}

TEST(ProgramFolder, IsTheFolderOfThisTestProgram) {
  const std::string folder = zv::ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.front(), '/');
  // The test program's own file must lie in the answered folder, which shows it is the program's
  // folder and not the working folder.
  EXPECT_TRUE(fs::exists(fs::path(folder) / "plugin_discovery_test"));
}

}  // namespace
