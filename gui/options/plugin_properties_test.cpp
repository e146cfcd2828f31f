// Plugin properties between the plugins and the user settings.
#include "gui/options/plugin_properties.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>

#include "gui/config/util.h"
#include "gui/options/options_test_env.h"
#include "plugin/content_handler.h"
#include "tests/support/fake_plugins.h"

namespace {

using zvtest::FakeContentHandler;
using zvtest::FakePreviewHandler;

// The CH_ prefix makes this a content handler's identifier, stored under
// "Plugins/CH_QUENNL_TEST_PROPS".
constexpr char kId[] = "CH_QUENNL_TEST_PROPS";

class PluginProperties : public optest::OptionsTest {
 protected:
  void SetUp() override {
    OptionsTest::SetUp();
    // When the base SetUp skipped the test, the plugin is left untouched.
    if (IsSkipped()) return;
    // MinSize 0..4096 (0), MaxSize 2048..524288 (131072), and one string.
    plugin_.AddStrProp("Folder", "start");
  }
  COEMConfigGroup* Plugins() const { return UserConfig->GetGroup("Plugins"); }
  // FindGroupByPath answers null when the group is missing, whereas StoredGroup creates it.
  COEMConfigGroup* Group() const { return UserConfig->FindGroupByPath(std::string("Plugins/") + kId); }
  COEMConfigGroup* StoredGroup() { return Plugins()->CreateGroup(kId); }
  int Int(const char* name) {
    // The -1 start value shows through if the getter fails.
    int value = -1;
    plugin_.GetIntProp(name, &value);
    return value;
  }
  std::string Str(const char* name) {
    // 1024 bytes, one more than the longest text that ApplyStoredPluginProperties offers.
    char value[1024] = {};
    plugin_.GetStrProp(name, value);
    return value;
  }

  // Built on ownEngine_, the engine that Engine() answers by default, so the refusal lines land in
  // ownEvents_ and the log helpers read them.
  FakeContentHandler plugin_{&ownEngine_, kId};
};

TEST_F(PluginProperties, StoredValuesAreAppliedByKind) {
  const struct {
    const char* what;
    std::function<void(COEMConfigGroup*)> store;
    const char* property;
    std::string expected;  // the property's value afterwards
    bool refused;
  } cases[] = {
      {"in range", [](COEMConfigGroup* g) { g->CreateValue("MaxSize")->SetInt(4096); }, "MaxSize",
       "4096", false},
      {"above the maximum", [](COEMConfigGroup* g) { g->CreateValue("MaxSize")->SetInt(9999999); },
       "MaxSize", "131072", true},
      {"text for an integer, 0 accepted",
       [](COEMConfigGroup* g) { g->CreateValue("MinSize")->SetString("12"); }, "MinSize", "0",
       false},
      {"text for an integer, 0 refused",
       [](COEMConfigGroup* g) { g->CreateValue("MaxSize")->SetString("4096"); }, "MaxSize",
       "131072", true},
      {"a flag for an integer", [](COEMConfigGroup* g) { g->CreateValue("MinSize")->SetBool(1); },
       "MinSize", "0", false},
      {"a text", [](COEMConfigGroup* g) { g->CreateValue("Folder")->SetString("/media/x"); },
       "Folder", "/media/x", false},
      {"an integer for a string", [](COEMConfigGroup* g) { g->CreateValue("Folder")->SetInt(5); },
       "Folder", "", false},
      {"1023 bytes of text",
       [](COEMConfigGroup* g) { g->CreateValue("Folder")->SetString(std::string(1023, 'a')); },
       "Folder", std::string(1023, 'a'), false},
      {"1,500 bytes of text",
       [](COEMConfigGroup* g) { g->CreateValue("Folder")->SetString(std::string(1500, 'a')); },
       "Folder", "start", true},
  };
  // For each case, the settings are reloaded and the plugin reset to MinSize 0, MaxSize 131072 and
  // Folder "start" before the stored value is written.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LoadUserConfig();
    plugin_.SetIntProp("MinSize", 0);
    plugin_.SetIntProp("MaxSize", 131072);
    plugin_.SetStrProp("Folder", "start");
    c.store(StoredGroup());
    const auto read = [&] {
      return std::string(c.property) == "Folder" ? Str("Folder") : std::to_string(Int(c.property));
    };

    ClearLog();
    // The first, silent pass already sets or refuses the value, so the reporting pass below must
    // end with the same property value.
    ApplyStoredPluginProperties(&plugin_, false);
    EXPECT_EQ(read(), c.expected);
    EXPECT_TRUE(LogTexts(kOptionsLogCategory).empty()) << "refusals are told only on request";

    ApplyStoredPluginProperties(&plugin_, true);
    EXPECT_EQ(read(), c.expected);
    // A refused value is offered again and refused again, which gives exactly one line from the
    // reporting pass.
    EXPECT_EQ(LogTexts(kOptionsLogCategory).size(), c.refused ? 1u : 0u);
  }
}

TEST_F(PluginProperties, ARefusalIsLoggedInTheseWords) {
  // -7 lies below MaxSize's minimum of 2048, so it is refused.
  StoredGroup()->CreateValue("MaxSize")->SetInt(-7);
  // The text reads as 0, which lies inside MinSize's range 0..4096.
  Group()->CreateValue("MinSize")->SetString("text");
  Group()->CreateValue("Folder")->SetString(std::string(1500, 'b'));
  // MinSize reads 0 and is accepted; MaxSize and the long text are refused.
  ApplyStoredPluginProperties(&plugin_, true);
  // The integer properties are applied before the string ones, so the MaxSize line comes first.
  EXPECT_EQ(LogTexts("GUI.Options"),
            (std::vector<std::string>{
                std::string("Couldn't set ") + kId + " integer property MaxSize to -7",
                std::string("Couldn't set ") + kId + " string property Folder to " +
                    std::string(1500, 'b')}));
  EXPECT_EQ(LogLevels("GUI.Options"), (std::vector<int>{3, 3}));
  EXPECT_EQ(Group()->FindValue("MaxSize")->GetInt(), -7) << "a refused value stays stored";
}

TEST_F(PluginProperties, AMissingGroupIsCreatedAlsoForAPluginWithoutProperties) {
  FakePreviewHandler bare(&ownEngine_, "PV_QUENNL_TEST_BARE");
  // The loop runs once applying and once storing, and each pass reloads the settings so that
  // neither group exists beforehand.
  for (bool store : {false, true}) {
    LoadUserConfig();
    ASSERT_EQ(Group(), nullptr);
    if (store) {
      StorePluginProperties(&bare);
      StorePluginProperties(&plugin_);
    } else {
      ApplyStoredPluginProperties(&bare, true);
      ApplyStoredPluginProperties(&plugin_, true);
    }
    const COEMConfigGroup* bareGroup = UserConfig->FindGroupByPath("Plugins/PV_QUENNL_TEST_BARE");
    ASSERT_NE(bareGroup, nullptr) << store;
    EXPECT_EQ(bareGroup->NextValue(nullptr), nullptr);
    ASSERT_NE(Group(), nullptr) << store;
    // Storing writes MinSize, MaxSize and Folder into the group, while applying only creates it.
    EXPECT_EQ(Group()->NextValue(nullptr) != nullptr, store) << "applying leaves it empty";
  }
  EXPECT_EQ(Int("MaxSize"), 131072);
  EXPECT_TRUE(LogTexts(kOptionsLogCategory).empty());
}

TEST_F(PluginProperties, StoringWritesEveryPropertyByItsKind) {
  // The stored types are wrong on purpose: storing must turn MaxSize into an integer and Folder
  // into a string.
  StoredGroup()->CreateValue("MaxSize")->SetString("not a number");
  Group()->CreateValue("Folder")->SetInt(3);
  Group()->CreateValue("Unknown")->SetString("kept");
  plugin_.SetIntProp("MaxSize", 8192);
  plugin_.SetStrProp("Folder", "/srv/out");
  StorePluginProperties(&plugin_);

  const COEMConfigValue* maxSize = Group()->FindValue("MaxSize");
  EXPECT_EQ(maxSize->GetType(), COEMConfigValue::kInteger);
  EXPECT_EQ(maxSize->GetInt(), 8192);
  // MinSize was never stored, so storing creates it with the plugin's value 0.
  EXPECT_EQ(Group()->FindValue("MinSize")->GetInt(), 0);
  EXPECT_EQ(Group()->FindValue("Folder")->GetType(), COEMConfigValue::kString);
  EXPECT_EQ(Group()->FindValue("Folder")->GetString(), "/srv/out");

  // Unknown values survive a save and a new load of the settings.
  SaveUserConfig();
  LoadUserConfig();
  ASSERT_NE(Group(), nullptr);
  ASSERT_NE(Group()->FindValue("Unknown"), nullptr);
  EXPECT_EQ(Group()->FindValue("Unknown")->GetString(), "kept");
  EXPECT_EQ(Group()->FindValue("MaxSize")->GetInt(), 8192);
}

// The value 1 lies below the minimum of 2048 and is refused; storing then writes back the plugin's
// 131072 over it.
TEST_F(PluginProperties, ApplyingThenStoringReplacesARefusedValue) {
  StoredGroup()->CreateValue("MaxSize")->SetInt(1);
  ApplyStoredPluginProperties(&plugin_, false);
  StorePluginProperties(&plugin_);
  EXPECT_EQ(Group()->FindValue("MaxSize")->GetInt(), 131072);
}

// A hand-edited store can hold a value where the plugin's group belongs. The
// plugin is then skipped, instead of the program ending at every start.
TEST_F(PluginProperties, AValueWhereTheGroupBelongsSkipsThePlugin) {
  // A value, not a group, now takes the plugin's name under "Plugins".
  Plugins()->CreateValue(kId)->SetString("stray");
  plugin_.SetIntProp("MaxSize", 4096);
  ApplyStoredPluginProperties(&plugin_, true);
  StorePluginProperties(&plugin_);
  const std::string line = std::string("Plugins/") + kId + " is a value, not a group: settings of " +
                           kId + " neither applied nor stored";
  // One line comes from each call, because apply and store each reach PluginGroup once.
  EXPECT_EQ(LogTexts("GUI.Options"), (std::vector<std::string>{line, line}));
  EXPECT_EQ(LogLevels("GUI.Options"), (std::vector<int>{4, 4}));
  EXPECT_EQ(Plugins()->FindGroup(kId), nullptr) << "no group was created beside the value";
  // Apply left the plugin alone, so the 4096 set directly is still there.
  EXPECT_EQ(Int("MaxSize"), 4096);

  SaveUserConfig();
  LoadUserConfig();
  ASSERT_NE(Plugins()->FindValue(kId), nullptr) << "the stray value is saved again";
  EXPECT_EQ(Plugins()->FindValue(kId)->GetString(), "stray");
}

// The "MaxSize" default that each handler's FORMAT.md states, by plugin id:
// the sentence '"MaxSize" of <id>: <n> KiB by default'.
std::map<std::string, int> DocumentedMaxSizes() {
  namespace fs = std::filesystem;
  std::map<std::string, int> sizes;
  // The text '"MaxSize" of CH_FOO: 128 KiB by default' yields the entry CH_FOO → 128.
  const std::regex sentence(
      "\"MaxSize\"\\s+of\\s+(CH_[A-Z0-9_]+):\\s+([0-9]+)\\s+KiB\\s+by\\s+default");
  for (const auto& dir : fs::directory_iterator(fs::path(ZV_SOURCE_ROOT) / "handlers")) {
    // A handler folder without FORMAT.md gives an empty text and no entries.
    std::ifstream in(dir.path() / "FORMAT.md");
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (std::sregex_iterator m(text.begin(), text.end(), sentence), end; m != end; ++m)
      sizes[(*m)[1].str()] = std::stoi((*m)[2].str());
  }
  return sizes;
}

// Every shipped content handler's "MaxSize" default is the one its format
// page gives, and a value the user has stored replaces it.
TEST_F(PluginProperties, ShippedSizeLimitsAreTheDocumentedOnesUnlessStored) {
  // This engine lives for the whole process, which is why the handler's MaxSize is put back at the
  // end of each pass.
  CZorvanta* engine = optest::ShippedPluginEngine();
  if (engine->GetContentHandlerCount() == 0) GTEST_SKIP() << "no content handlers shipped";
  const std::map<std::string, int> documented = DocumentedMaxSizes();
  for (int i = 0; i < engine->GetContentHandlerCount(); ++i) {
    CContentHandler* handler = engine->GetContentHandler(i);
    const std::string id = handler->GetName();
    SCOPED_TRACE(id);
    int byDefault = -1, low = -1, value = -1;
    ASSERT_TRUE(handler->GetIntPropDefault("MaxSize", &byDefault));
    ASSERT_TRUE(handler->GetIntPropMin("MaxSize", &low));
    const auto page = documented.find(id);
    ASSERT_NE(page, documented.end()) << "its FORMAT.md states no \"MaxSize\" default";
    // The KiB figure is compared as it stands, so the property's default must equal that number.
    EXPECT_EQ(byDefault, page->second);

    LoadUserConfig();
    // After a fresh load, the handler's minimum is stored as the user's value.
    Plugins()->CreateGroup(id.c_str())->CreateValue("MaxSize")->SetInt(low);
    ApplyStoredPluginProperties(handler, true);
    ASSERT_TRUE(handler->GetIntProp("MaxSize", &value));
    EXPECT_EQ(value, low) << "the stored value is kept";
    // This restores the shipped default, so later tests see the handler unchanged.
    handler->SetIntProp("MaxSize", byDefault);
  }
}

}  // namespace
