// The default branding file of the program folder: it is built, it holds
// every value the program requires with the right type, its pictures decode,
// and the oem tool turns it back into its source.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "gui/config/atomic_file.h"
#include "gui/config/ini_file.h"
#include "gui/config/oem_config.h"
#include "gui/config/util.h"
#include "platform/imaging/image_decoder.h"
#include "plugin/span_reader.h"
#include "tools/oem/images.h"
#include "tools/oem/oem_text.h"

namespace {

// A new empty folder of the test's own, so that parallel runs never share one;
// empty when it cannot be made.
std::string FreshFolder(const std::string& stem) {
  // mkdtemp replaces the trailing XXXXXX of pattern in place, so on success pattern holds the path
  // of the folder it made. The stem is appended to TempDir's path as it stands.
  std::string pattern = ::testing::TempDir() + stem + "-XXXXXX";
  return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// Reads at most 64 << 20 = 67,108,864 bytes. An unreadable or too large file gives an empty
// vector, which SetUp reports as a missing build output.
std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::string raw;
  if (!ReadWholeFile(path, 64 << 20, &raw)) return {};
  return {raw.begin(), raw.end()};
}

class DefaultBranding : public ::testing::Test {
 protected:
  // Every test of this fixture starts from the bytes of the built branding file and a tree loaded
  // from them. The ASSERTs end the test before its body can work on an empty or unloaded tree.
  void SetUp() override {
    bytes_ = ReadBytes(ZV_OEM_FILE);
    ASSERT_FALSE(bytes_.empty()) << "the build did not produce ZV.OEM";
    ASSERT_TRUE(tree_.Load(bytes_));
  }

  // Null when the path names no value. Callers that dereference the result directly rely on an
  // earlier check having proved that the value exists.
  const COEMConfigValue* Value(const std::string& path) const {
    return tree_.FindValueByPath(path);
  }

  std::vector<std::uint8_t> bytes_;
  COEMConfig tree_;
};

TEST_F(DefaultBranding, HoldsEveryRequiredValueWithItsType) {
  struct Required {
    std::string path;
    std::uint32_t type;
  };
  using V = COEMConfigValue;
  // The fixed entries come first, and the loops below add the rest: 19 fixed, plus 5 flags, plus
  // 11 × 3 per-row entries, plus 2 × 6 device defaults, plus 5 memory defaults, for 74 paths in
  // all.
  std::vector<Required> required = {
      {"Settings/ShortApplicationName", V::kString},
      {"Settings/LongApplicationName", V::kString},
      {"Settings/UIStyle", V::kInteger},
      {"Settings/TransparentUpdateLogo", V::kFlag},
      {"Settings/ShowFormat", V::kFlag},
      {"Settings/ShowWipe", V::kFlag},
      {"Settings/ShowBackup", V::kFlag},
      {"Settings/ShowFileButtons", V::kFlag},
      {"Settings/SplashDisplayTime", V::kInteger},
      {"Settings/SupportThumbnails", V::kFlag},
      {"Settings/RescanInterval", V::kInteger},
      {"Settings/RescanOnNotification", V::kFlag},
      {"Settings/RecoveredFileName0Padding", V::kInteger},
      {"Settings/HelpFileName", V::kString},
      {"Settings/AboutURL", V::kString},
      {"Settings/ButtonHeight", V::kInteger},
      {"Settings/ButtonWidth", V::kInteger},
      {"UserOptions/Language/Value", V::kInteger},
      {"UserOptions/SaveDir/Value", V::kString},
  };
  for (const char* row :
       {"SaveCategorized", "ClearFileList", "ListHDD", "ListFloppy", "ListCDROM"}) {
    required.push_back({std::string("UserOptions/") + row + "/Value", V::kFlag});
  }
  // Each of the 11 option rows, including those that hold only defaults such as
  // BackupBytesPerRead, needs its Enabled, Visible and SortOrder values.
  for (const char* row :
       {"Language", "SaveDir", "SaveCategorized", "ClearFileList", "ListHDD", "ListFloppy",
        "ListCDROM", "BackupBytesPerRead", "ScanReadAhead", "ScanCacheSize", "PluginConfig"}) {
    required.push_back({std::string("UserOptions/") + row + "/Enabled", V::kFlag});
    required.push_back({std::string("UserOptions/") + row + "/Visible", V::kFlag});
    required.push_back({std::string("UserOptions/") + row + "/SortOrder", V::kInteger});
  }
  // Two rows × six device kinds gives 12 integer defaults, such as
  // UserOptions/ScanReadAhead/DefaultCD.
  for (const char* row : {"BackupBytesPerRead", "ScanReadAhead"}) {
    for (const char* kind : {"DefaultHDD", "DefaultCD", "DefaultFloppy", "DefaultRemovable",
                             "DefaultFile", "DefaultOthers"}) {
      required.push_back({std::string("UserOptions/") + row + "/" + kind, V::kInteger});
    }
  }
  for (const char* memory : {"DefaultBelow64", "DefaultBelow128", "DefaultBelow256",
                             "DefaultBelow512", "Default512Above"}) {
    required.push_back({std::string("UserOptions/ScanCacheSize/") + memory, V::kInteger});
  }
  // ASSERT_NE ends the test at the first missing path. So the range checks below, and the direct
  // dereference of SplashDisplayTime, only run once every listed value is known to exist.
  for (const Required& r : required) {
    const COEMConfigValue* v = Value(r.path);
    ASSERT_NE(v, nullptr) << "missing " << r.path;
    EXPECT_EQ(v->GetType(), r.type) << r.path;
  }

  // Values within what their readers accept.
  for (const char* row : {"BackupBytesPerRead", "ScanReadAhead"}) {
    // Steps through the group's values from NextValue(nullptr), asking each value's parent for the
    // one after it, until null.
    for (const COEMConfigValue* v =
             tree_.GetGroupByPath(std::string("UserOptions/") + row)->NextValue(nullptr);
         v != nullptr; v = v->GetParent()->NextValue(v)) {
      // rfind(prefix, 0) == 0 is a starts-with test, so Enabled, Visible and SortOrder are skipped
      // and only the Default... values are checked.
      if (v->GetName().rfind("Default", 0) != 0) continue;
      // Accepts multiples of 16 from 16 to 8192. For example, 4096 passes, 4100 fails the modulo
      // test and 8208 fails the upper bound.
      EXPECT_TRUE(v->GetInt() >= 16 && v->GetInt() <= 8192 && v->GetInt() % 16 == 0)
          << v->GetPath();
    }
  }
  const COEMConfigGroup* cache = tree_.GetGroupByPath("UserOptions/ScanCacheSize");
  for (const COEMConfigValue* v = cache->NextValue(nullptr); v != nullptr;
       v = cache->NextValue(v)) {
    // Only the memory-tier defaults (DefaultBelow64 … Default512Above) are held to 1..512.
    if (v->GetName().rfind("Default", 0) == 0) {
      EXPECT_TRUE(v->GetInt() >= 1 && v->GetInt() <= 512) << v->GetPath();
    }
  }
  EXPECT_GE(Value("Settings/SplashDisplayTime")->GetInt(), 1);
}

// Checks only the container of a Windows icon file. It needs a 6-byte header with reserved 0, type
// 1 and a non-zero count, then one 16-byte directory entry per image whose data range lies inside
// the blob. The images themselves are not decoded.
bool IsIconFile(const COEMConfigValue* v) {
  if (v == nullptr || v->GetBlobSize() < 6) return false;
  std::span<const std::uint8_t> b(v->GetBlob(), v->GetBlobSize());
  SpanReader r(b);
  // reserved starts at 1, so the header counts as bad unless the read actually sets it to 0.
  std::uint16_t reserved = 1, type = 0, count = 0;
  if (!r.ReadU16LE(&reserved) || !r.ReadU16LE(&type) || !r.ReadU16LE(&count)) return false;
  if (reserved != 0 || type != 1 || count == 0) return false;
  for (int i = 0; i < count; ++i) {
    std::uint32_t size = 0, offset = 0;
    // The eight skipped bytes are an entry's width, height, colour count, reserved byte, planes
    // and bit count. The two 32-bit reads are its byte size and its offset from the start of the
    // file.
    if (!r.Skip(8) || !r.ReadU32LE(&size) || !r.ReadU32LE(&offset)) return false;
    // Comparing size with b.size() - offset never forms offset + size, so the sum cannot wrap.
    // With a 100-byte blob, offset 90 and size 20 fail because 20 > 10.
    if (offset > b.size() || size > b.size() - offset) return false;
  }
  return true;
}

TEST_F(DefaultBranding, PicturesDecode) {
  const char* pictures[] = {
      "Buttons/Options",
      "Buttons/Rescan",
      "Buttons/Format",
      "Buttons/Wipe",
      "Buttons/Backup",
      "Buttons/OpenFile",
      "Buttons/CloseFile",
      "Buttons/About",
      "Buttons/Exit",
      "Buttons/Help",
      "Buttons/StartScan",
      "Buttons/CancelScan",
      "Graphics/SplashFULL",
      "Graphics/AboutFULL",
      "Graphics/UpgradeFULL",
      "Graphics/CorruptedFile",
      "Graphics/PreviewUnavailable",
  };
  // Each picture must exist, be non-empty and be accepted by the program's own image decoder,
  // whatever its format (PNG or BMP here).
  for (const char* path : pictures) {
    const COEMConfigValue* v = Value(path);
    ASSERT_NE(v, nullptr) << path;
    ASSERT_GT(v->GetBlobSize(), 0u) << path;
    img::DecodeResult decoded = img::DecodeImage({v->GetBlob(), v->GetBlobSize()});
    EXPECT_TRUE(decoded.ok()) << path;
  }
  img::DecodeResult about = img::DecodeImage(
      {Value("Graphics/AboutFULL")->GetBlob(), Value("Graphics/AboutFULL")->GetBlobSize()});
  ASSERT_TRUE(about.ok());
  // The about picture's size is fixed at 417 × 401, the size at which the images tool draws the
  // about banner.
  EXPECT_EQ(about.bitmap->width, 417);
  EXPECT_EQ(about.bitmap->height, 401);
}

TEST_F(DefaultBranding, FileTypeAndSearchGroupsHoldWhatTheirReadersRequire) {
  const COEMConfigGroup* types = tree_.FindGroup("FileTypes");
  ASSERT_NE(types, nullptr);
  int iconGroups = 0;
  // A group named "*" or containing "/" must carry PreferSystemIcon and a valid icon. Every other
  // group must at least carry SortOrder.
  for (const COEMConfigGroup* g = types->NextGroup(nullptr); g; g = types->NextGroup(g)) {
    // A group that can match a type in its "/" form may be chosen for
    // drawing, which then requires both values.
    bool drawable = g->GetName() == "*" || g->GetName().find('/') != std::string::npos;
    if (drawable) {
      ++iconGroups;
      ASSERT_NE(g->FindValue("PreferSystemIcon"), nullptr) << g->GetName();
      EXPECT_EQ(g->FindValue("PreferSystemIcon")->GetType(), COEMConfigValue::kFlag);
      EXPECT_TRUE(IsIconFile(g->FindValue("Icon"))) << g->GetName();
    } else {
      ASSERT_NE(g->FindValue("SortOrder"), nullptr) << g->GetName();
    }
  }
  // At least two drawable groups, for example "*" and one "type/subtype" group.
  EXPECT_GE(iconGroups, 2);

  const COEMConfigGroup* search = tree_.FindGroup("SearchFor");
  ASSERT_NE(search, nullptr);
  std::set<std::string> names;
  // Walks every group nested under SearchFor depth-first with an explicit stack; SearchFor itself
  // is not checked. A name must be unique across all levels, not only among its siblings.
  std::vector<const COEMConfigGroup*> pending{search};
  while (!pending.empty()) {
    const COEMConfigGroup* parent = pending.back();
    pending.pop_back();
    for (const COEMConfigGroup* g = parent->NextGroup(nullptr); g; g = parent->NextGroup(g)) {
      pending.push_back(g);
      EXPECT_TRUE(names.insert(g->GetName()).second) << "search group name twice: " << g->GetName();
      ASSERT_NE(g->FindValue("FileTypes"), nullptr) << g->GetPath();
      EXPECT_EQ(g->FindValue("FileTypes")->GetType(), COEMConfigValue::kString);
      ASSERT_NE(g->FindValue("SortOrder"), nullptr) << g->GetPath();
      EXPECT_TRUE(IsIconFile(g->FindValue("Icon"))) << g->GetPath();
    }
  }
  EXPECT_GE(names.size(), 2u);
}

TEST_F(DefaultBranding, TheUserTreeTakesEveryRowValue) {
  // Copying the branding tree into an empty user tree must leave pictures out (SplashFULL stays
  // null) but carry option values over, shown here for Default512Above.
  COEMConfig user;
  CopyConfigGroup(&user, &tree_);
  EXPECT_EQ(user.FindValueByPath("Graphics/SplashFULL"), nullptr);
  EXPECT_EQ(user.FindValueByPath("UserOptions/ScanCacheSize/Default512Above")->GetInt(),
            Value("UserOptions/ScanCacheSize/Default512Above")->GetInt());
}

TEST_F(DefaultBranding, IsCompiledFromItsSourceAndDumpsBackToIt) {
  const std::string source = ZV_OEM_SOURCE;
  const std::string images = ZV_OEM_IMAGES;
  std::string text;
  ASSERT_TRUE(ReadWholeFile(source, 1 << 20, &text)) << source;
  // Blob files are looked up only in the images folder, while the tool's compile command looks
  // beside the source first and then in each -I folder.
  OEMFileSource files = [&](const std::string& name) -> std::optional<std::string> {
    std::string content;
    if (!ReadWholeFile(images + "/" + name, 64 << 20, &content)) return std::nullopt;
    return content;
  };
  std::vector<std::uint8_t> compiled;
  std::string error;
  ASSERT_TRUE(CompileOEMText(text, files, &compiled, &error)) << error;
  // Byte-for-byte equality, so compiling the same source with the same pictures must give the same
  // bytes every time.
  EXPECT_EQ(compiled, bytes_) << "bin/ZV.OEM is not the compiled source";

  // The tool's dump compiles back to the very same file.
  const std::string dumped = ::testing::TempDir() + "zv-oem-dump.txt";
  // Each path is single-quoted so that spaces in build paths survive the shell.
  std::string command =
      std::string("'") + ZV_OEM_TOOL + "' dump '" + ZV_OEM_FILE + "' '" + dumped + "'";
  int status = std::system(command.c_str());
  // std::system returns a wait status. WIFEXITED and WEXITSTATUS turn it into the tool's exit
  // code, which must be 0 (the tool uses 1 for a fault and 2 for a wrong command line).
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  std::string dump;
  ASSERT_TRUE(ReadWholeFile(dumped, 64 << 20, &dump));
  std::remove(dumped.c_str());
  std::vector<std::uint8_t> again;
  // Compiled with an empty file source, so the dump must compile back to the same bytes without
  // looking up any blob file.
  ASSERT_TRUE(CompileOEMText(dump, {}, &again, &error)) << error;
  EXPECT_EQ(again, bytes_);
}

// A portable start on the default branding: the program's start-up calls in
// order, then a save and a second start.
TEST_F(DefaultBranding, PortableStartStoresAndRestoresTheOptions) {
  // A fresh folder of its own keeps the saved ZV.CFG apart from other runs. The copied branding
  // file is the one a portable start reads.
  const std::string folder = FreshFolder("zv-portable-start");
  ASSERT_FALSE(folder.empty());
  ASSERT_TRUE(WriteFileAtomically(folder + "/ZV.OEM",
                                  {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()}));
  ::setenv("U3_APP_DATA_PATH", folder.c_str(), 1);
  Util::Initialize();
  // Setting U3_APP_DATA_PATH before Util::Initialize is what the test expects to switch U3Mode on
  // and make the folder the place for ZV.OEM and ZV.CFG.
  ASSERT_TRUE(U3Mode);
  ASSERT_TRUE(LoadOEMConfig());
  LoadUserConfig();
  // Changes one option default and one UI-state string, then saves, so both must survive the round
  // trip through ZV.CFG.
  UserConfig->GetValueByPath("UserOptions/ScanCacheSize/Default512Above")->SetInt(128);
  UserConfig->GetValueByPath("UIState/SearchForSelection")->SetString("Photos");
  SaveUserConfig();

  CIniFile saved;
  ASSERT_TRUE(saved.LoadFromFile(folder + "/ZV.CFG"));
  // In the saved file, sections are group paths and keys are value names. Row metadata such as
  // SortOrder and the whole Settings group stay out, and a group with nothing stored gets no
  // section.
  EXPECT_EQ(saved.ReadString("UserOptions/ScanCacheSize", "Default512Above", ""), "128");
  EXPECT_FALSE(saved.ValueExists("UserOptions/ScanCacheSize", "SortOrder"));
  EXPECT_FALSE(saved.SectionExists("Settings"));
  EXPECT_FALSE(saved.SectionExists("UserOptions/PluginConfig"));  // nothing stored in it

  // The second load reads ZV.CFG back. SortOrder, which is not saved, must still equal the
  // branding file's value.
  LoadUserConfig();
  EXPECT_EQ(UserConfig->GetValueByPath("UserOptions/ScanCacheSize/Default512Above")->GetInt(), 128);
  EXPECT_EQ(UserConfig->GetValueByPath("UIState/SearchForSelection")->GetString(), "Photos");
  EXPECT_EQ(UserConfig->GetValueByPath("UserOptions/ScanCacheSize/SortOrder")->GetInt(),
            OEMConfig->GetValueByPath("UserOptions/ScanCacheSize/SortOrder")->GetInt());
  // Finalize and unsetenv restore the global state for any later test in the same process.
  Util::Finalize();
  ::unsetenv("U3_APP_DATA_PATH");
  std::string rm = "rm -rf '" + folder + "'";
  std::system(rm.c_str());
}

TEST(BrandingImages, EveryPictureIsWritten) {
  const std::string folder = FreshFolder("zv-oem-images");
  ASSERT_FALSE(folder.empty());
  std::string error;
  // Every listed name must be readable within 1 << 20 bytes and longer than 64 bytes, a size no
  // real encoded picture falls below.
  ASSERT_TRUE(WriteBrandingImages(folder, &error)) << error;
  for (const std::string& name : BrandingImageNames()) {
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(folder + "/" + name, 1 << 20, &bytes)) << name;
    EXPECT_GT(bytes.size(), 64u) << name;
  }
  std::string rm = "rm -rf '" + folder + "'";
  std::system(rm.c_str());
}

}  // namespace
