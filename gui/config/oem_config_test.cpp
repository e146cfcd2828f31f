/*
 * Exercises the configuration tree: path lookup with any number of slashes, null on a miss, value
 * setters that replace type and content together, the byte order of names, which node of a
 * repeated name lookups return, and what deletion and Clear leave behind. The strict getters are
 * checked both ways: a hit writes no debug line and shows no error box, while a miss writes the
 * message, shows the box, and ends the process with code 1.
 */
#include "gui/config/oem_config.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"

namespace {

// Settings { ButtonHeight = 25 }, the shape most lookups of the program use.
struct SettingsTree {
  // Builds the tree with CreateGroup and CreateValue, the calls the loader uses, and keeps the
  // group and value pointers for identity checks.
  SettingsTree() {
    settings = root.CreateGroup("Settings");
    height = settings->CreateValue("ButtonHeight");
    height->SetInt(25);
  }
  COEMConfig root;
  COEMConfigGroup* settings;
  COEMConfigValue* height;
};

// Passing nullptr gives the first value and each later call passes the previous one, so the names
// come out in index order.
std::vector<std::string> ValueNames(const COEMConfigGroup* g) {
  std::vector<std::string> names;
  for (const COEMConfigValue* v = g->NextValue(nullptr); v != nullptr; v = g->NextValue(v)) {
    names.push_back(v->GetName());
  }
  return names;
}

TEST(ConfigTree, PathsResolveWhateverTheSlashes) {
  SettingsTree t;
  // Leading, trailing and doubled slashes are skipped, so all five spellings reach the same value
  // through both lookup calls.
  for (const char* path :
       {"Settings/ButtonHeight", "/Settings/ButtonHeight/", "Settings//ButtonHeight",
        "//Settings/ButtonHeight", "///Settings///ButtonHeight//"}) {
    EXPECT_EQ(t.root.FindValueByPath(path), t.height) << path;
    EXPECT_EQ(t.root.FindNode(path), t.height) << path;
  }
  // A node's path starts with two slashes and the root's is one; feeding a GetPath result back
  // into a lookup still finds the node.
  EXPECT_EQ(t.height->GetPath(), "//Settings/ButtonHeight");
  EXPECT_EQ(t.root.GetPath(), "/");
  EXPECT_EQ(t.root.FindValueByPath(t.height->GetPath()), t.height);
  // An empty path, or one made only of slashes, names the group the lookup starts from and is
  // never a value.
  for (const char* path : {"", "/", "////"}) {
    EXPECT_EQ(t.root.FindGroupByPath(path), &t.root) << path;
    EXPECT_EQ(t.root.FindValueByPath(path), nullptr) << path;
  }
  EXPECT_EQ(t.root.FindGroupByPath("Settings/"), t.settings);
  EXPECT_EQ(t.settings->FindValueByPath("ButtonHeight"), t.height);
}

TEST(ConfigTree, MissesGiveNull) {
  SettingsTree t;
  // Lookups are case-sensitive, a path cannot continue past a value, and a bare value name is
  // looked for only in the starting group, not below it.
  for (const char* path : {"Settings/ButtonHeight/X", "settings/buttonheight", "Settings/Nothing",
                           "Nothing/ButtonHeight", "ButtonHeight"}) {
    EXPECT_EQ(t.root.FindNode(path), nullptr) << path;
  }
  // Each typed lookup refuses a node of the other kind even when the name matches.
  EXPECT_EQ(t.root.FindGroupByPath("Settings/ButtonHeight"), nullptr);
  EXPECT_EQ(t.root.FindValueByPath("Settings"), nullptr);
  EXPECT_EQ(t.root.FindValue("Settings"), nullptr);
  EXPECT_EQ(t.settings->FindGroup("ButtonHeight"), nullptr);
}

TEST(ConfigValue, EachSetterSetsTypeAndWholeContent) {
  COEMConfig root;
  COEMConfigValue* v = root.CreateValue("V");
  // A new value is the integer 0.
  EXPECT_EQ(v->GetType(), COEMConfigValue::kInteger);
  EXPECT_EQ(v->GetString(), "");
  EXPECT_FALSE(v->GetBool());
  EXPECT_EQ(v->GetBlob(), nullptr);
  EXPECT_EQ(v->GetBlobSize(), 0u);

  // After SetString and then SetInt, the string reads as empty and the integer as 5: each setter
  // drops what the one before it stored.
  v->SetString("text");
  v->SetInt(5);
  EXPECT_EQ(v->GetString(), "");
  EXPECT_EQ(v->GetInt(), 5);
  EXPECT_FALSE(v->GetBool());

  const std::uint8_t bytes[] = {1, 2, 3};
  v->SetBlob(bytes, 3);
  EXPECT_EQ(v->GetType(), COEMConfigValue::kBlob);
  ASSERT_NE(v->GetBlob(), nullptr);
  // SetBlob keeps its own copy of the bytes.
  EXPECT_NE(v->GetBlob(), bytes);  // a copy
  EXPECT_EQ(v->GetBlob()[2], 3);
  EXPECT_EQ(v->GetBlobSize(), 3u);
  EXPECT_EQ(v->GetInt(), 0);
  v->SetString("after");
  EXPECT_EQ(v->GetBlob(), nullptr);
  EXPECT_EQ(v->GetBlobSize(), 0u);
  EXPECT_EQ(v->GetString(), "after");

  // A zero-length blob still sets the type to kBlob but keeps no pointer.
  v->SetBlob(bytes, 0);
  EXPECT_EQ(v->GetType(), COEMConfigValue::kBlob);
  EXPECT_EQ(v->GetBlob(), nullptr);
  EXPECT_EQ(v->GetBlobSize(), 0u);

  // Each getter reads only its own type: after SetInt(1) the value is an integer again, so GetBool
  // gives false.
  v->SetBool(7);
  EXPECT_TRUE(v->GetBool());
  EXPECT_EQ(v->GetInt(), 0);
  v->SetBool(0);
  EXPECT_FALSE(v->GetBool());
  v->SetInt(1);
  EXPECT_FALSE(v->GetBool());
}

TEST(ConfigTree, NamesSortAsUnsignedBytes) {
  COEMConfig root;
  // Names compare as unsigned bytes: digits before capitals, capitals before lower case, and
  // "\xE9" last instead of first.
  for (const char* n : {"b", "A", "Ab", "\xE9", "Abc", "1", "a"}) root.CreateValue(n);
  EXPECT_EQ(ValueNames(&root), (std::vector<std::string>{"1", "A", "Ab", "Abc", "a", "b", "\xE9"}));

  // Iteration goes by name, and a value the index does not hold ends it.
  COEMConfig other;
  // NextValue looks up the given node by its name, so a node from another tree named "Ab"
  // continues with "Abc", while "Zz" is not held and gives null, even though "\xE9" sorts after
  // it.
  COEMConfigValue* stranger = other.CreateValue("Ab");
  EXPECT_EQ(root.NextValue(stranger)->GetName(), "Abc");
  COEMConfigValue* unknown = other.CreateValue("Zz");
  EXPECT_EQ(root.NextValue(unknown), nullptr);
}

TEST(ConfigTree, FirstNodeOfANameKeepsIt) {
  COEMConfig root;
  COEMConfigValue* first = root.CreateValue("X");
  COEMConfigValue* second = root.CreateValue("X");
  first->SetInt(1);
  second->SetInt(2);
  // The second "X" does not displace the first, so lookups return the first node and iteration
  // lists the name once.
  EXPECT_EQ(root.FindValue("X"), first);
  EXPECT_EQ(root.FindValueByPath("X"), first);
  EXPECT_EQ(ValueNames(&root), std::vector<std::string>{"X"});

  // A value and then a group of one name: the group index has the group,
  // but paths reach the value.
  COEMConfigValue* v = root.CreateValue("Y");
  COEMConfigGroup* g = root.CreateGroup("Y");
  EXPECT_EQ(root.FindGroup("Y"), g);
  // Node and path lookups return the value "Y" created first, so the path stops at a value and
  // FindGroupByPath misses, while the group index still holds g.
  EXPECT_EQ(root.FindNode("Y"), v);
  EXPECT_EQ(root.FindGroupByPath("Y"), nullptr);
  EXPECT_EQ(root.NextGroup(nullptr), g);
}

TEST(ConfigTree, DestroyingADuplicateKeepsTheHolderIndexed) {
  COEMConfig root;
  COEMConfigGroup* holder = root.CreateGroup("G");
  COEMConfigGroup* duplicate = root.CreateGroup("G");
  duplicate->CreateValue("Inside");
  // Deleting the duplicate leaves the first group found by every lookup and by iteration.
  delete duplicate;
  EXPECT_EQ(root.FindGroup("G"), holder);
  EXPECT_EQ(root.FindNode("G"), holder);
  EXPECT_EQ(root.NextGroup(nullptr), holder);

  // The group held only by the groups index (a value holds the name in the
  // children index) goes with Clear as well, and so do unindexed duplicates.
  root.CreateValue("Z");
  COEMConfigGroup* shadowed = root.CreateGroup("Z");
  shadowed->CreateValue("deep");
  root.CreateValue("Z");
  // After Clear no name is found and both iterations are empty.
  root.Clear();
  EXPECT_EQ(root.NextGroup(nullptr), nullptr);
  EXPECT_EQ(root.NextValue(nullptr), nullptr);
  EXPECT_EQ(root.FindNode("Z"), nullptr);
  EXPECT_EQ(root.FindNode("G"), nullptr);
}

TEST(ConfigTree, StrictLookupOfAnExistingEntryIsSilent) {
  SettingsTree t;
  zvtest::DebugOutputCapture capture;
  bool boxShown = false;
  // SetOEMErrorBox returns the handler it replaces, which is put back afterwards.
  OEMErrorBox previous = SetOEMErrorBox([&](const std::string&) { boxShown = true; });
  EXPECT_EQ(t.root.GetValueByPath("Settings/ButtonHeight"), t.height);
  EXPECT_EQ(t.root.GetGroupByPath("/Settings/"), t.settings);
  EXPECT_EQ(t.root.GetGroup("Settings"), t.settings);
  EXPECT_EQ(t.settings->GetValue("ButtonHeight"), t.height);
  SetOEMErrorBox(previous);
  EXPECT_FALSE(boxShown);
  // A lookup that finds its entry writes no debug line and shows no box.
  EXPECT_TRUE(capture.lines.empty());
}

TEST(ConfigTree, ShowOEMErrorWritesTheDebugOutputThenShowsTheBox) {
  zvtest::DebugOutputCapture capture;
  std::vector<std::string> linesBeforeBox;
  std::string boxText;
  OEMErrorBox previous = SetOEMErrorBox([&](const std::string& t) {
    // Copying the captured lines inside the box callback records what had already been written
    // when the box came up.
    linesBeforeBox = capture.lines;
    boxText = t;
  });
  ShowOEMError("Missing OEM value : //A/B");
  SetOEMErrorBox(previous);
  EXPECT_EQ(linesBeforeBox, std::vector<std::string>{"Missing OEM value : //A/B"});
  EXPECT_EQ(boxText, "Missing OEM value : //A/B");
}

using ConfigTreeDeathTest = ::testing::Test;

TEST(ConfigTreeDeathTest, StrictMissEndsTheProcessWithCodeOne) {
  // In the threadsafe style, each death test runs in a freshly started copy of the test binary.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SettingsTree t;
  struct Case {
    std::function<void()> lookup;
    const char* message;
  } cases[] = {
      {[&] { t.root.GetValueByPath("Settings/ButtonWidth"); },
       "Missing OEM value : //Settings/ButtonWidth"},
      {[&] { t.root.GetValueByPath("Nothing/"); }, "Missing OEM value : //Nothing/\n"},
      {[&] { t.root.GetGroupByPath("Settings/ButtonHeight"); },
       "Missing OEM group : //Settings/ButtonHeight"},
      {[&] { t.settings->GetValue("buttonheight"); },
       "Missing OEM value : //Settings/buttonheight"},
      {[&] { t.root.GetGroup("UserOptions"); }, "Missing OEM group : //UserOptions"},
  };
  for (const Case& c : cases) {
    // The message is matched as a regular expression against the child's error output; it names
    // the kind sought and the path as given behind "//", so "Nothing/" shows as "//Nothing/", and
    // a getter on a group prefixes that group's path, as in "//Settings/buttonheight".
    EXPECT_EXIT(c.lookup(), ::testing::ExitedWithCode(1), c.message);
  }
}

}  // namespace
