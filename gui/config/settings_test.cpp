/*
 * Tests both settings back ends through LoadUserConfig and SaveUserConfig, running each
 * parameterised case once per mode. Setting U3_APP_DATA_PATH selects portable mode and leaving it
 * unset selects the per-user store; XDG_CONFIG_HOME points that store into a fresh folder. A case
 * fills the branding after Util::Initialize and puts entries or raw bytes in place. It then loads,
 * changes, saves and reads the stored text back. Failures come from a file size limit, foreign or
 * unreadable files and, under root, a child running as another user. DebugOutputCapture collects
 * the log lines so each problem can be checked to be said once.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "gui/config/atomic_file.h"
#include "gui/config/ini_file.h"
#include "gui/config/other_user.h"
#include "gui/config/settings_store.h"
#include "gui/config/test_folder.h"
#include "gui/config/user_store.h"
#include "gui/config/util.h"
#include "tests/support/log_capture.h"

namespace {

// The root key with its closing backslash, so a group path can be appended directly.
const std::string kRoot = "SOFTWARE\\Quennel Labs Inc\\ZORVANTA\\3.5\\";

// Fills the branding tree with a small tree in the shape of the real one.
void FillBranding(COEMConfig* oem) {
  // The values differ in type, so each kind (string, integer, flag, blob) is exercised.
  COEMConfigGroup* settings = oem->CreateGroup("Settings");
  settings->CreateValue("UIStyle")->SetInt(1);
  settings->CreateValue("HelpFileName")->SetString("help.html");
  settings->CreateValue("SupportThumbnails")->SetBool(true);
  const std::uint8_t png[] = {0x89, 'P', 'N', 'G'};
  oem->CreateGroup("Graphics")->CreateValue("SplashFULL")->SetBlob(png, 4);
  COEMConfigGroup* options = oem->CreateGroup("UserOptions");
  COEMConfigGroup* saveDir = options->CreateGroup("SaveDir");
  // SaveDir holds all three unstored names, so it shows that they are neither written nor read
  // back.
  saveDir->CreateValue("Value")->SetString("");
  saveDir->CreateValue("Enabled")->SetBool(true);
  saveDir->CreateValue("Visible")->SetBool(true);
  saveDir->CreateValue("SortOrder")->SetInt(20);
  COEMConfigGroup* listHdd = options->CreateGroup("ListHDD");
  listHdd->CreateValue("Value")->SetBool(false);
  listHdd->CreateValue("SortOrder")->SetInt(50);
  COEMConfigGroup* readAhead = options->CreateGroup("ScanReadAhead");
  readAhead->CreateValue("DefaultHDD")->SetInt(256);
  readAhead->CreateValue("DefaultCD")->SetInt(64);
  COEMConfigGroup* language = options->CreateGroup("Language");
  language->CreateValue("Value")->SetInt(0);
  // A branding group of a stored name never replaces the user defaults.
  oem->CreateGroup("UIState")->CreateValue("SearchForSelection")->SetString("from branding");
}

enum class Mode { kSettingsFile, kUserStore };

// One run of the program's settings: the two trees, the data folder and the
// per-user store folder are fresh for each test.
class Settings : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", configHome_.path().c_str(), 1);
    // Setting U3_APP_DATA_PATH selects portable mode, which the assertion below checks through
    // U3Mode.
    if (GetParam() == Mode::kSettingsFile) {
      ::setenv("U3_APP_DATA_PATH", dataDir_.path().c_str(), 1);
    } else {
      ::unsetenv("U3_APP_DATA_PATH");
    }
    Util::Initialize();
    ASSERT_EQ(U3Mode, GetParam() == Mode::kSettingsFile);
    // OEMConfig exists only after Initialize, so the branding is filled after it.
    FillBranding(OEMConfig);
  }
  void TearDown() override {
    // Finalize and the unset leave the next test, parameterised or not, in normal mode.
    Util::Finalize();
    ::unsetenv("U3_APP_DATA_PATH");
  }

  bool FileMode() const { return GetParam() == Mode::kSettingsFile; }
  std::string CfgPath() const { return dataDir_.path() + "/ZV.CFG"; }

  // Replaces what is stored with these entries: (group path, name, text or
  // number). Numbers go to the store as dwords, texts as strings; the
  // settings file holds both as text.
  struct Entry {
    std::string group;
    std::string name;
    std::string text;
    bool number;
  };
  // In file mode every entry is written as text, whatever its number flag. In store mode the
  // existing store is loaded first, so entries add to what is already there.
  void Store(const std::vector<Entry>& entries) {
    if (FileMode()) {
      CIniFile ini;
      for (const Entry& e : entries) ASSERT_TRUE(ini.WriteString(e.group, e.name, e.text));
      ASSERT_TRUE(ini.SaveToFile(CfgPath()));
      return;
    }
    CUserStore store(CUserStore::DefaultPath());
    ASSERT_TRUE(store.Load());
    for (const Entry& e : entries) {
      std::string key = kRoot + e.group;
      // Group paths use "/" and store keys use "\", so "UserOptions/SaveDir" becomes
      // ...\3.5\UserOptions\SaveDir.
      for (char& c : key) c = c == '/' ? '\\' : c;
      ASSERT_TRUE(store.CreateKey(key));
      if (e.number) {
        // std::stoi throws on text that is no number, so only number entries may take this branch.
        store.WriteInteger(key, e.name, std::stoi(e.text));
      } else {
        store.WriteString(key, e.name, e.text);
      }
    }
    ASSERT_TRUE(store.Save());
  }
  // The text of what a save left in the store.
  std::string StoredText() const {
    std::string text;
    // Reads up to 1 << 20 bytes and ignores whether the read worked.
    ReadWholeFile(FileMode() ? CfgPath() : CUserStore::DefaultPath(), 1 << 20, &text);
    return text;
  }

  TestFolder configHome_;
  TestFolder dataDir_;
};

// The name generator adds the suffix SettingsFile or UserStore to each test name.
INSTANTIATE_TEST_SUITE_P(BothStores, Settings,
                         ::testing::Values(Mode::kSettingsFile, Mode::kUserStore),
                         [](const auto& info) {
                           return info.param == Mode::kSettingsFile ? "SettingsFile" : "UserStore";
                         });

// Null when the user tree has no value at that path.
COEMConfigValue* User(const char* path) { return UserConfig->FindValueByPath(path); }

TEST_P(Settings, WithNothingStoredTheUserTreeIsDefaultsPlusTheBrandingCopy) {
  ASSERT_TRUE(LoadUserConfig());
  // These three UIState names come from the program's defaults as empty strings.
  for (const char* name : {"SearchForSelection", "SelectedPlugin", "DiskImageDir"}) {
    const COEMConfigValue* v = UserConfig->GetGroup("UIState")->FindValue(name);
    ASSERT_NE(v, nullptr) << name;
    EXPECT_EQ(v->GetType(), COEMConfigValue::kString) << name;
    EXPECT_EQ(v->GetString(), "") << name;
  }
  const COEMConfigGroup* plugins = UserConfig->GetGroup("Plugins");
  // Plugins starts with no groups or values when nothing is stored.
  EXPECT_EQ(plugins->NextGroup(nullptr), nullptr);
  EXPECT_EQ(plugins->NextValue(nullptr), nullptr);

  // Every non-blob branding value is at the same path, same type, same content.
  std::vector<const COEMConfigGroup*> pending{OEMConfig};
  int compared = 0;
  while (!pending.empty()) {
    const COEMConfigGroup* g = pending.back();
    pending.pop_back();
    for (const COEMConfigGroup* c = g->NextGroup(nullptr); c; c = g->NextGroup(c)) {
      // UIState is skipped because the user tree keeps its own defaults there, not the branding's
      // group.
      if (c->GetName() != "UIState") pending.push_back(c);
    }
    for (const COEMConfigValue* v = g->NextValue(nullptr); v; v = g->NextValue(v)) {
      const COEMConfigValue* copy = UserConfig->FindValueByPath(v->GetPath());
      // Blobs are not copied into the user tree, so their path must be absent.
      if (v->GetType() == COEMConfigValue::kBlob) {
        EXPECT_EQ(copy, nullptr) << v->GetPath();
        continue;
      }
      ASSERT_NE(copy, nullptr) << v->GetPath();
      EXPECT_EQ(copy->GetType(), v->GetType()) << v->GetPath();
      EXPECT_EQ(copy->GetString(), v->GetString()) << v->GetPath();
      EXPECT_EQ(copy->GetInt(), v->GetInt()) << v->GetPath();
      EXPECT_EQ(copy->GetBool(), v->GetBool()) << v->GetPath();
      ++compared;
    }
  }
  // Twelve non-blob values lie outside UIState: three in Settings, four in SaveDir, two each in
  // ListHDD and ScanReadAhead, and one in Language.
  EXPECT_EQ(compared, 12);
  EXPECT_EQ(User("UIState/SearchForSelection")->GetString(), "");
}

TEST_P(Settings, SaveThenLoadGivesBackTheValues) {
  ASSERT_TRUE(LoadUserConfig());
  // Leading spaces, a ";", quotes and bytes above 0x7F must all come back unchanged.
  User("UIState/SearchForSelection")->SetString("  Photos; \"all\" \xC3\xA9");
  User("UIState/DiskImageDir")->SetString("/media/images");
  UserConfig->GetGroup("UIState")
      ->CreateValue("Photos_FileTypes")
      ->SetString("image/jpeg;image/png");
  User("UserOptions/SaveDir/Value")->SetString("/home/u/recovered");
  User("UserOptions/ListHDD/Value")->SetBool(true);
  User("UserOptions/ScanReadAhead/DefaultHDD")->SetInt(-1024);
  // Plugins accepts new groups on load, so this group and its three values come back with no
  // branding behind them.
  COEMConfigGroup* plugin = UserConfig->GetGroup("Plugins")->CreateGroup("CH_QUENNL_IMAGE_JPEG");
  plugin->CreateValue("MaxSize")->SetInt(65536);
  plugin->CreateValue("Mode")->SetString("strict");
  // Digits is a string that looks like a number, to show which store keeps its type.
  plugin->CreateValue("Digits")->SetString("123");
  ASSERT_TRUE(SaveUserConfig());

  // The next run starts from the branding again.
  ASSERT_TRUE(LoadUserConfig());
  EXPECT_EQ(User("UIState/SearchForSelection")->GetString(), "  Photos; \"all\" \xC3\xA9");
  EXPECT_EQ(User("UIState/DiskImageDir")->GetString(), "/media/images");
  EXPECT_EQ(User("UIState/Photos_FileTypes")->GetString(), "image/jpeg;image/png");
  EXPECT_EQ(User("UserOptions/SaveDir/Value")->GetString(), "/home/u/recovered");
  EXPECT_TRUE(User("UserOptions/ListHDD/Value")->GetBool());
  EXPECT_EQ(User("UserOptions/ListHDD/Value")->GetType(), COEMConfigValue::kFlag);
  EXPECT_EQ(User("UserOptions/ScanReadAhead/DefaultHDD")->GetInt(), -1024);
  // DefaultCD was never changed, so it must keep the branding's 64 after the round trip.
  EXPECT_EQ(User("UserOptions/ScanReadAhead/DefaultCD")->GetInt(), 64);
  EXPECT_EQ(User("Plugins/CH_QUENNL_IMAGE_JPEG/MaxSize")->GetInt(), 65536);
  EXPECT_EQ(User("Plugins/CH_QUENNL_IMAGE_JPEG/Mode")->GetString(), "strict");
  // A string of digits that the tree lacks at load: the settings file has
  // lost its type, the store has kept it.
  const COEMConfigValue* digits = User("Plugins/CH_QUENNL_IMAGE_JPEG/Digits");
  if (FileMode()) {
    EXPECT_EQ(digits->GetType(), COEMConfigValue::kInteger);
    EXPECT_EQ(digits->GetInt(), 123);
  } else {
    EXPECT_EQ(digits->GetString(), "123");
  }
}

TEST_P(Settings, RowStateNamesAreNeitherStoredNorLoaded) {
  ASSERT_TRUE(LoadUserConfig());
  ASSERT_TRUE(SaveUserConfig());
  const std::string text = StoredText();
  EXPECT_NE(text.find("SaveDir"), std::string::npos);
  for (const char* name : {"Enabled", "Visible", "SortOrder"}) {
    EXPECT_EQ(text.find(name), std::string::npos) << name << " in\n" << text;
  }
  // Stored Enabled 0 and SortOrder 99 must not override the branding's true and 20, while the
  // ordinary Value "/x" is taken.
  Store({{"UserOptions/SaveDir", "Enabled", "0", true},
         {"UserOptions/SaveDir", "SortOrder", "99", true},
         {"UserOptions/SaveDir", "Value", "/x", false}});
  ASSERT_TRUE(LoadUserConfig());
  EXPECT_TRUE(User("UserOptions/SaveDir/Enabled")->GetBool());
  EXPECT_EQ(User("UserOptions/SaveDir/SortOrder")->GetInt(), 20);
  EXPECT_EQ(User("UserOptions/SaveDir/Value")->GetString(), "/x");
}

TEST_P(Settings, UserOptionsTakeOnlyWhatTheBrandingDefines) {
  // Extra, NewRow and Loose are unknown to the branding and are dropped; only the known DefaultHDD
  // takes 512.
  Store({{"UserOptions/SaveDir", "Extra", "1", true},
         {"UserOptions/NewRow", "Value", "1", true},
         {"UserOptions", "Loose", "x", false},
         {"UserOptions/ScanReadAhead", "DefaultHDD", "512", true}});
  ASSERT_TRUE(LoadUserConfig());
  EXPECT_EQ(UserConfig->FindNode("UserOptions/SaveDir/Extra"), nullptr);
  EXPECT_EQ(UserConfig->FindNode("UserOptions/NewRow"), nullptr);
  EXPECT_EQ(UserConfig->FindNode("UserOptions/Loose"), nullptr);
  EXPECT_EQ(User("UserOptions/ScanReadAhead/DefaultHDD")->GetInt(), 512);
}

TEST_P(Settings, StoredUIStateAndPluginEntriesAreAdded) {
  // The lower-case "plugins/Z" entry is checked only in file mode below.
  Store({{"UIState", "Photos_FileTypes", "image/*", false},
         {"UIState", "Count", "12", true},
         {"Plugins/X/Y", "Level", "3", true},
         {"plugins/Z", "Level", "4", true}});
  ASSERT_TRUE(LoadUserConfig());
  EXPECT_EQ(User("UIState/Photos_FileTypes")->GetString(), "image/*");
  EXPECT_EQ(User("UIState/Count")->GetInt(), 12);
  EXPECT_EQ(User("Plugins/X/Y/Level")->GetInt(), 3);
  if (FileMode()) {
    // Section prefixes compare exactly: another case adds nothing.
    EXPECT_EQ(UserConfig->FindNode("Plugins/Z"), nullptr);
  }
}

TEST_P(Settings, AStoredEntryOfTheWrongTypeKeepsTheValueAndIsLogged) {
  zvtest::DebugOutputCapture capture;
  // File mode stores only text, so its misfits are texts that are no number, an empty one
  // included. The store can also hold a string where a number belongs and a dword where a string
  // belongs.
  if (FileMode()) {
    Store({{"UserOptions/ScanReadAhead", "DefaultHDD", "12abc", false},
           {"UserOptions/ListHDD", "Value", "yes", false},
           {"UserOptions/Language", "Value", "", false}});
  } else {
    Store({{"UserOptions/ScanReadAhead", "DefaultHDD", "12", false},
           {"UserOptions/ListHDD", "Value", "yes", false},
           {"UserOptions/SaveDir", "Value", "7", true}});
  }
  ASSERT_TRUE(LoadUserConfig());
  // Each misfit keeps its branding value: 256, false, and 0 or "".
  EXPECT_EQ(User("UserOptions/ScanReadAhead/DefaultHDD")->GetInt(), 256);
  EXPECT_EQ(User("UserOptions/ListHDD/Value")->GetType(), COEMConfigValue::kFlag);
  EXPECT_FALSE(User("UserOptions/ListHDD/Value")->GetBool());
  EXPECT_EQ(User("UserOptions/Language/Value")->GetInt(), 0);
  EXPECT_EQ(User("UserOptions/SaveDir/Value")->GetString(), "");
  // One log line per misfit, each with the main window's prefix.
  ASSERT_EQ(capture.lines.size(), 3u);
  std::string all;
  for (const std::string& line : capture.lines) {
    EXPECT_EQ(line.rfind("[GUI.Main] ", 0), 0u) << line;
    all += line + "\n";
  }
  EXPECT_NE(all.find("DefaultHDD"), std::string::npos) << all;
}

TEST_P(Settings, FileStoreFlagsReadAnyNonZeroNumberAsTrue) {
  // 2 is neither 0 nor 1, so the flag must read any non-zero number as true; the case runs in both
  // modes.
  Store({{"UserOptions/ListHDD", "Value", "2", true}});
  ASSERT_TRUE(LoadUserConfig());
  EXPECT_TRUE(User("UserOptions/ListHDD/Value")->GetBool());
}

// Makes every write of more than a few bytes fail for the life of the object,
// as a full disk would. The limit binds root as well.
class FileSizeLimit {
 public:
  // RLIMIT_FSIZE caps the size of a file this process may write; at 8 bytes the saves here fail.
  FileSizeLimit() {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
    // process.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved_;
    small.rlim_cur = 8;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  // Restores the limit and the handler so later tests write normally.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit saved_{};
  void (*previousHandler_)(int);
};

TEST_P(Settings, AFailedSaveKeepsThePreviousSettingsAndIsLogged) {
  ASSERT_TRUE(LoadUserConfig());
  User("UserOptions/SaveDir/Value")->SetString("/first");
  ASSERT_TRUE(SaveUserConfig());
  // The text of the first save, which the failed save must leave unchanged.
  const std::string before = StoredText();

  User("UserOptions/SaveDir/Value")->SetString("/second");
  zvtest::DebugOutputCapture capture;
  {
    FileSizeLimit full;
    // SaveUserConfig returns true even when the save fails; the failure shows only in the log.
    EXPECT_TRUE(SaveUserConfig());
  }
  EXPECT_EQ(StoredText(), before);
  ASSERT_EQ(capture.lines.size(), 1u);
  EXPECT_NE(capture.lines[0].find("Couldn't save the settings"), std::string::npos)
      << capture.lines[0];
  // No temporary file is left beside the store.
  std::string folder =
      FileMode() ? dataDir_.path()
                 : std::filesystem::path(CUserStore::DefaultPath()).parent_path().string();
  int files = 0;
  // Counts the regular files in the store's folder: only the store itself may be there.
  for (const auto& e : std::filesystem::directory_iterator(folder)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);

  ASSERT_TRUE(LoadUserConfig());
  EXPECT_EQ(User("UserOptions/SaveDir/Value")->GetString(), "/first");
}

TEST_P(Settings, SavingTheFileKeepsOnlyTheThreeGroupsAndTheStoreKeepsEverything) {
  // "Obsolete" lies outside the three stored groups; "Old" is a UIState entry and is accepted on
  // load.
  Store({{"UIState", "Old", "1", true}, {"Obsolete", "Value", "x", false}});
  ASSERT_TRUE(LoadUserConfig());
  ASSERT_TRUE(SaveUserConfig());
  const std::string text = StoredText();
  if (FileMode()) {
    CIniFile ini;
    ini.Parse(text);
    // Every section must be UIState or lie below UserOptions or Plugins.
    for (const std::string& s : ini.ReadSections()) {
      EXPECT_TRUE(s == "UIState" || s.rfind("UserOptions/", 0) == 0 || s.rfind("Plugins/", 0) == 0)
          << s;
    }
    EXPECT_FALSE(ini.SectionExists("Obsolete"));
  } else {
    CUserStore store(CUserStore::DefaultPath());
    ASSERT_TRUE(store.Load());
    // The store was loaded before the save, so the obsolete key survives it.
    EXPECT_EQ(store.ReadString(kRoot + "Obsolete", "Value"), "x");
  }
}

// A store that holds no settings (random bytes, another program's file) is
// kept as it is and said once, as one that cannot be read: the defaults the
// program then runs with must not replace it. One that holds only comments
// is an empty store.
TEST_P(Settings, AStoreThatHoldsNoSettingsIsKeptAndSaidOnce) {
  std::string randomBytes(6000, '\0');
  // A fixed seed makes the random bytes the same on every run.
  std::mt19937 random(11);
  for (char& c : randomBytes) c = static_cast<char>(random());
  // Each case gives the bytes of the store and whether they count as settings. The NUL case is
  // built with an explicit length so that the byte is kept.
  const struct {
    const char* name;
    std::string bytes;
    bool settings;
  } cases[] = {
      {"random bytes", randomBytes, false},
      {"text of another program", "PNG chunk list\nIHDR 640x480\nIEND\n", false},
      {"one NUL byte in a store", std::string("; saved\n\0\n", 10), false},
      {"comments and blank lines only", "; nothing stored yet\n\n   \n", true},
  };
  const std::string path = FileMode() ? CfgPath() : CUserStore::DefaultPath();
  // Store mode's folder may not exist yet, so it is made before the write.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFileAtomically(path, c.bytes));
    zvtest::DebugOutputCapture capture;
    ASSERT_TRUE(LoadUserConfig());
    User("UserOptions/SaveDir/Value")->SetString("/changed");
    // Three saves, each of which must leave a refused store untouched.
    for (int save = 0; save < 3; ++save) ASSERT_TRUE(SaveUserConfig());
    // Comment-only text counts as an empty store, so saves replace it and nothing is noted.
    if (c.settings) {
      EXPECT_EQ(UnreadSettingsStore(), nullptr);
      EXPECT_NE(StoredText(), c.bytes);
      continue;
    }
    EXPECT_EQ(StoredText(), c.bytes);
    // One line for the load and none for the three saves.
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_NE(capture.lines[0].find(path), std::string::npos) << capture.lines[0];
    ASSERT_NE(UnreadSettingsStore(), nullptr);
    EXPECT_EQ(UnreadSettingsStore()->path, path);
    EXPECT_EQ(UnreadSettingsStore()->reason, "it holds no settings of this program");
  }
}

TEST(UserStoreMode, TypesOnlyThisProgramWritesAreTakenIn) {
  TestFolder home;
  ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
  ::unsetenv("U3_APP_DATA_PATH");
  Util::Initialize();
  FillBranding(OEMConfig);
  // Writes types this program never writes itself, an expandable string and raw bytes, next to a
  // string of digits.
  CUserStore store(CUserStore::DefaultPath());
  const std::string uiState = kRoot + "UIState";
  ASSERT_TRUE(store.CreateKey(uiState));
  store.WriteExpandString(uiState, "Expanded", "$HOME");
  store.WriteBinary(uiState, "Raw", "\x01\x02");
  store.WriteString(uiState, "Digits", "42");
  ASSERT_TRUE(store.Save());
  // The store's path is built under XDG_CONFIG_HOME.
  EXPECT_EQ(CUserStore::DefaultPath(), home.path() + "/Quennel Labs Inc/ZORVANTA/UserSettings.reg");

  ASSERT_TRUE(LoadUserConfig());
  EXPECT_EQ(User("UIState/Expanded"), nullptr);
  EXPECT_EQ(User("UIState/Raw"), nullptr);
  // A string of digits keeps its string type in the store, where the settings file would make it
  // an integer.
  EXPECT_EQ(User("UIState/Digits")->GetType(), COEMConfigValue::kString);
  Util::Finalize();
}

TEST(UserStoreMode, AStoreThatCannotBeReadIsNeverOverwritten) {
  TestFolder home;
  ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
  Util::Initialize();
  FillBranding(OEMConfig);
  const std::string path = CUserStore::DefaultPath();
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // All ';' bytes would pass as comments, so the load refuses this file by its size alone.
  ASSERT_TRUE(WriteFileAtomically(path, std::string(CUserStore::kMaxFileBytes + 1, ';')));
  zvtest::DebugOutputCapture capture;
  ASSERT_TRUE(LoadUserConfig());
  // Five saves, none of which may write the file.
  for (int save = 0; save < 5; ++save) ASSERT_TRUE(SaveUserConfig());
  EXPECT_EQ(std::filesystem::file_size(path), CUserStore::kMaxFileBytes + 1);
  // Said once, at the load, with the file and the reason; the window asks
  // for the same.
  ASSERT_EQ(capture.lines.size(), 1u);
  EXPECT_NE(capture.lines[0].find(path), std::string::npos) << capture.lines[0];
  EXPECT_NE(capture.lines[0].find("larger than"), std::string::npos) << capture.lines[0];
  ASSERT_NE(UnreadSettingsStore(), nullptr);
  EXPECT_EQ(UnreadSettingsStore()->path, path);
  EXPECT_EQ(UnreadSettingsStore()->reason,
            "it is larger than " + std::to_string(CUserStore::kMaxFileBytes) + " bytes");
  // Mended while the program runs: the defaults it started with still do
  // not replace the user's settings.
  const std::string mended = "[" + kRoot + "UserOptions\\SaveDir]\n\"Value\"=sz:\"/my/photos\"\n";
  // The file can now be read, yet the save must not write: UnreadSettingsStore stays set until the
  // next load.
  ASSERT_TRUE(WriteFileAtomically(path, mended));
  ASSERT_TRUE(SaveUserConfig());
  std::string text;
  ASSERT_TRUE(ReadWholeFile(path, 1 << 20, &text));
  EXPECT_EQ(text, mended);
  // The next load reads it.
  ASSERT_TRUE(LoadUserConfig());
  // The load cleared the old refusal and read the mended file.
  EXPECT_EQ(UnreadSettingsStore(), nullptr);
  EXPECT_EQ(User("UserOptions/SaveDir/Value")->GetString(), "/my/photos");
  Util::Finalize();
}

// A settings file of portable mode that is there but cannot be read keeps
// the settings at their defaults; saving them must not replace the user's
// file, and the load says once why. A FIFO in its place must not hold up the
// start waiting for a writer. Run in a child process, as another user where
// the test runs as root (root reads any file); a child that waits longer
// than the alarm allows ends abnormally and fails the case.
TEST(SettingsFileMode, AFileThatCannotBeReadIsNeverOverwritten) {
  // Four ways a file can be present yet unreadable, each with a word that its log line must hold.
  enum class Kind { kNoRightToRead, kOverTheSizeLimit, kFifo, kFolder };
  const struct {
    const char* name;
    Kind kind;
    const char* reason;
  } cases[] = {
      {"no right to read", Kind::kNoRightToRead, "Permission denied"},
      {"over the size limit", Kind::kOverTheSizeLimit, "larger than"},
      {"a FIFO", Kind::kFifo, "not a regular file"},
      {"a folder", Kind::kFolder, "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder dataDir;
    const std::string path = dataDir.path() + "/ZV.CFG";
    if (c.kind == Kind::kFifo) {
      // A FIFO with no writer: a plain blocking open for reading would wait for one.
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else if (c.kind == Kind::kFolder) {
      ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    } else {
      CIniFile ini;
      ASSERT_TRUE(ini.WriteString("UserOptions/SaveDir", "Value", "/my/photos"));
      ASSERT_TRUE(ini.SaveToFile(path));
    }
    if (c.kind == Kind::kOverTheSizeLimit) {
      // Grows the file to one byte past the limit; the added bytes are zeros.
      std::filesystem::resize_file(path, CIniFile::kMaxFileBytes + 1);
    }
    // Taken before chmod, so the inode, type and size can be compared after the child has run.
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    if (c.kind == Kind::kNoRightToRead) {
      ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    }
    if (RunsAsOtherUser()) {
      // Under root the other user owns the folder and the file, so it could replace or change the
      // file. Owning the file with mode 0 still gives no right to read it.
      ASSERT_EQ(::chown(dataDir.path().c_str(), kOtherUser, kOtherUser), 0);
      ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherUser), 0);
    }
    // The lambda captures by reference but runs in the forked copy, so its result reaches this
    // process only as the exit code.
    const int result = RunInChild([&] {
      ::alarm(60);
      ::setenv("U3_APP_DATA_PATH", dataDir.path().c_str(), 1);
      int failures = 0;
      {
        zvtest::DebugOutputCapture capture;
        Util::Initialize();
        FillBranding(OEMConfig);
        LoadUserConfig();
        // Bit 1: the refused file must leave the branding's empty SaveDir value.
        if (User("UserOptions/SaveDir/Value")->GetString() != "") failures |= 1;
        User("UserOptions/SaveDir/Value")->SetString("/changed");
        SaveUserConfig();
        SaveUserConfig();
        Util::Finalize();
        // Bit 2: exactly one line, naming the file and the reason.
        if (capture.lines.size() != 1 || capture.lines[0].find(path) == std::string::npos ||
            capture.lines[0].find(c.reason) == std::string::npos) {
          failures |= 2;
        }
      }
      struct stat st {};
      // Bit 4: the same inode, file type and size, and mode 0 still for the no-right case, show
      // the file was neither replaced nor written.
      if (::stat(path.c_str(), &st) != 0 || st.st_ino != before.st_ino ||
          (st.st_mode & S_IFMT) != (before.st_mode & S_IFMT) || st.st_size != before.st_size ||
          (c.kind == Kind::kNoRightToRead && (st.st_mode & 0777) != 0)) {
        failures |= 4;
      }
      return failures;
    });
    // 1: settings not the defaults, 2: not said once with file and reason,
    // 4: the file was written over, 10: could not become another user,
    // -1: the child waited for the file until the alarm ended it.
    EXPECT_EQ(result, 0);
  }
}

TEST(DataFolder, PortableModeFollowsTheVariable) {
  // The normal-mode data folder is the running program's folder with a trailing slash.
  const std::string programFolder =
      std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
  // An empty variable counts as unset. A set value gets a trailing slash unless it has one, and a
  // relative path is kept as given.
  struct Case {
    const char* value;  // null: unset
    bool portable;
    std::string folder;
  } cases[] = {
      {nullptr, false, programFolder},
      {"", false, programFolder},
      {"/media/u3/data", true, "/media/u3/data/"},
      {"/media/u3/data/", true, "/media/u3/data/"},
      {"relative/dir", true, "relative/dir/"},
  };
  for (const Case& c : cases) {
    if (c.value != nullptr) {
      ::setenv("U3_APP_DATA_PATH", c.value, 1);
    } else {
      ::unsetenv("U3_APP_DATA_PATH");
    }
    Util::Initialize();
    EXPECT_EQ(U3Mode, c.portable) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(IsU3Environment(), c.portable);
    EXPECT_EQ(GetDataDir(), c.folder);
    Util::Finalize();
  }
  ::unsetenv("U3_APP_DATA_PATH");
}

TEST(DataFolder, InitializeAndFinalizeAreCounted) {
  Util::Initialize();
  COEMConfig* first = OEMConfig;
  ASSERT_NE(first, nullptr);
  ASSERT_NE(UserConfig, nullptr);
  // A second Initialize keeps the trees; only the Finalize that matches the first one frees them.
  Util::Initialize();
  EXPECT_EQ(OEMConfig, first);
  Util::Finalize();
  EXPECT_EQ(OEMConfig, first);
  Util::Finalize();
  EXPECT_EQ(OEMConfig, nullptr);
  EXPECT_EQ(UserConfig, nullptr);
  Util::Finalize();  // one too many does nothing
}

TEST(DataFolder, BrandingFileIsReadFromTheDataFolder) {
  TestFolder data;
  ::setenv("U3_APP_DATA_PATH", data.path().c_str(), 1);
  Util::Initialize();
  // With no branding file in the data folder, loading it fails.
  EXPECT_FALSE(LoadOEMConfig());
  const std::uint8_t smallest[] = {0x34, 0x12, 0xCD, 0xAB, 0,    0,    1,
                                   0,    0,    0,    0x34, 0x12, 0xCD, 0xAB};
  // The branding file is read from the data folder under the name ZV.OEM.
  ASSERT_TRUE(WriteFileAtomically(data.path() + "/ZV.OEM",
                                  std::string_view(reinterpret_cast<const char*>(smallest), 14)));
  EXPECT_TRUE(LoadOEMConfig());
  Util::Finalize();
  ::unsetenv("U3_APP_DATA_PATH");
}

}  // namespace
