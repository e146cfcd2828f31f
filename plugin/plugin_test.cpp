/*
 * Exercises CPlugin's integer and string property tables through small derived plugins that count
 * their change hooks. It also checks that a CDSBase-derived source answers name and property
 * queries the same way through CPluginBase and through CPlugin. The tests pin down several rules:
 * names are listed in byte order, bounds but not steps limit SetIntProp, AddIntProp replaces a
 * definition without calling the hook, and lookups are case-sensitive. They also check that
 * refused calls leave the caller's outputs as they were and that names are cut to fit a 1024-byte
 * buffer.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "plugin/ds_base.h"
#include "plugin/plugin.h"

namespace {

// A plugin object with the TIFF handler's two properties; counts its hooks.
class TiffLikePlugin : public CPlugin {
 public:
  // No engine is passed, so the plugin stands alone.
  TiffLikePlugin() : CPlugin(nullptr) {
    Name = "CH_QUENNL_IMAGE_TIFF";
    // Arguments as the getters below read them back: default, minimum, maximum, step, so MinSize
    // starts at 0 within 0..4096.
    AddIntProp("MinSize", 0, 0, 4096, 512);
    AddIntProp("MaxSize", 131072, 2048, 524288, 512);
  }
  // Counts every call and keeps the last name, so a test can tell whether a set reached the hook
  // and for which property.
  void IntPropChanged(const char* name) override {
    ++intChanges;
    lastChanged = name;
  }
  int intChanges = 0;
  std::string lastChanged;
};

TEST(IntProps, NamesComeInByteOrderAndIndexOutsideIsRefused) {
  TiffLikePlugin p;
  char buffer[1024] = "untouched";
  // 'MaxSize' comes first although it was added second, because 'a' sorts before 'i': the index
  // follows name order, not insertion order.
  ASSERT_TRUE(p.GetIntPropName(0, buffer));
  EXPECT_STREQ(buffer, "MaxSize");
  ASSERT_TRUE(p.GetIntPropName(1, buffer));
  EXPECT_STREQ(buffer, "MinSize");
  // A refused index must leave the buffer alone, so a known text is put in first.
  std::strcpy(buffer, "kept");
  EXPECT_FALSE(p.GetIntPropName(2, buffer));
  EXPECT_FALSE(p.GetIntPropName(-1, buffer));
  EXPECT_STREQ(buffer, "kept");
}

TEST(IntProps, SetHonoursBoundsNotStep) {
  struct Case {
    const char* name;
    int value;
    bool accepted;
  } cases[] = {
      {"MinSize", 4096, true},  {"MinSize", 4097, false}, {"MinSize", -1, false},
      {"MinSize", 100, true},   {"MinSize", 0, true},     {"minsize", 10, false},
      {"MaxSize", 2047, false}, {"MaxSize", 2048, true},  {"Unknown", 1, false},
  };
  // Each case gets a fresh plugin, so the hook count is 0 or 1. MinSize=100 is accepted although
  // the step is 512, and 'minsize' is refused because names are case-sensitive.
  for (const Case& c : cases) {
    TiffLikePlugin p;
    // -7 marks a value the getter did not write; for 'Unknown' both reads leave it, so before and
    // after still match.
    int before = -7;
    p.GetIntProp(c.name, &before);
    EXPECT_EQ(p.SetIntProp(c.name, c.value), c.accepted) << c.name << "=" << c.value;
    int after = -7;
    p.GetIntProp(c.name, &after);
    EXPECT_EQ(after, c.accepted ? c.value : before) << c.name;
    EXPECT_EQ(p.intChanges, c.accepted ? 1 : 0);
  }
}

// The default MinSize is already 0, yet the hook runs, so a hook call is no sign that the value
// differs.
TEST(IntProps, SettingTheSameValueStillCallsTheHook) {
  TiffLikePlugin p;
  EXPECT_TRUE(p.SetIntProp("MinSize", 0));
  EXPECT_EQ(p.intChanges, 1);
  EXPECT_EQ(p.lastChanged, "MinSize");
}

TEST(IntProps, GettersRefuseNullAndUnknownWithoutTouching) {
  TiffLikePlugin p;
  // A null output pointer is refused even for a defined name.
  EXPECT_FALSE(p.GetIntProp("MinSize", nullptr));
  int v = 77;
  EXPECT_FALSE(p.GetIntPropMax("Nope", &v));
  EXPECT_EQ(v, 77);
  int d, mn, mx, st;
  ASSERT_TRUE(p.GetIntPropDefault("MaxSize", &d));
  ASSERT_TRUE(p.GetIntPropMin("MaxSize", &mn));
  ASSERT_TRUE(p.GetIntPropMax("MaxSize", &mx));
  ASSERT_TRUE(p.GetIntPropStep("MaxSize", &st));
  EXPECT_EQ(d, 131072);
  EXPECT_EQ(mn, 2048);
  EXPECT_EQ(mx, 524288);
  EXPECT_EQ(st, 512);
  EXPECT_TRUE(p.HasIntProp("MaxSize"));
  EXPECT_FALSE(p.HasIntProp("maxsize"));
}

// Redefining replaces the current 1024 with the new default 9000, although 9000 lies outside the
// new range 1..10; the new bounds then refuse setting 9000.
TEST(IntProps, RedefinitionReplacesEverythingEvenOutOfBounds) {
  TiffLikePlugin p;
  ASSERT_TRUE(p.SetIntProp("MinSize", 1024));
  p.AddIntProp("MinSize", 9000, 1, 10, 3);  // default outside its bounds is kept
  int v;
  ASSERT_TRUE(p.GetIntProp("MinSize", &v));
  EXPECT_EQ(v, 9000);
  ASSERT_TRUE(p.GetIntPropStep("MinSize", &v));
  EXPECT_EQ(v, 3);
  EXPECT_FALSE(p.SetIntProp("MinSize", 9000));
  EXPECT_EQ(p.intChanges, 1);  // only the SetIntProp above; AddIntProp calls no hook
}

// No string properties are defined, so every call fails whether the value is text or null, and the
// buffer keeps 'kept'.
TEST(StrProps, WithoutStringPropertiesEverythingIsRefused) {
  TiffLikePlugin p;
  char buffer[1024] = "kept";
  EXPECT_FALSE(p.HasStrProp("Any"));
  EXPECT_FALSE(p.GetStrPropName(0, buffer));
  EXPECT_FALSE(p.IsValidStrProp("Any", "x"));
  EXPECT_FALSE(p.IsValidStrProp("Any", nullptr));
  EXPECT_FALSE(p.SetStrProp("Any", "x"));
  EXPECT_FALSE(p.SetStrProp("Any", nullptr));
  EXPECT_FALSE(p.GetStrProp("Any", buffer));
  EXPECT_FALSE(p.GetStrPropDefault("Any", buffer));
  EXPECT_STREQ(buffer, "kept");
}

TEST(StrProps, UndefinedNameIsRefusedEvenWhenValid) {
  struct Strict : CPlugin {
    Strict() : CPlugin(nullptr) { AddStrProp("Label", "def"); }
    bool CheckStrPropValue(const char*, const char* value) override { return std::strlen(value) < 4; }
    void StrPropChanged(const char*) override { ++changes; }
    int changes = 0;
  } p;
  // IsValidStrProp accepts 'ok' for the undefined 'Other', yet SetStrProp refuses it because the
  // name is not defined.
  EXPECT_TRUE(p.IsValidStrProp("Other", "ok"));
  EXPECT_FALSE(p.SetStrProp("Other", "ok"));
  EXPECT_FALSE(p.SetStrProp("Label", "toolong"));
  // A null value is accepted and read back as an empty string; it is the only set that reaches
  // StrPropChanged, so changes ends at 1.
  EXPECT_TRUE(p.SetStrProp("Label", nullptr));
  char buffer[1024];
  ASSERT_TRUE(p.GetStrProp("Label", buffer));
  EXPECT_STREQ(buffer, "");
  ASSERT_TRUE(p.GetStrPropDefault("Label", buffer));
  EXPECT_STREQ(buffer, "def");
  EXPECT_EQ(p.changes, 1);
  ASSERT_TRUE(p.GetStrPropName(0, buffer));
  EXPECT_STREQ(buffer, "Label");
}

TEST(Buffers, LongNamesAreCutAt1023Characters) {
  CPlugin p(nullptr);
  std::string longName(3000, 'n');
  p.AddIntProp(longName.c_str(), 0, 0, 1, 1);
  char buffer[1024 + 16];
  // The buffer is 16 bytes longer than 1024 and filled with 'Z', so a write past the 1024-byte
  // limit would show at index 1024.
  std::memset(buffer, 'Z', sizeof buffer);
  ASSERT_TRUE(p.GetIntPropName(0, buffer));
  // 3000 characters are cut to 1023, with the terminating zero at index 1023.
  EXPECT_EQ(std::strlen(buffer), 1023u);
  EXPECT_EQ(buffer[1024], 'Z') << "nothing written past the 1024-byte buffer";
}

// A data source base with nothing behind it, to check the forwarding.
class BareSource : public CDSBase {
 public:
  // Every data-source operation is stubbed out; only Name and the inherited property code are
  // exercised.
  BareSource() : CDSBase(nullptr) { Name = "DS_BARE"; }
  void GetPath(char*) override {}
  std::int64_t GetBlockSize() override { return 0; }
  std::int64_t GetBlockCount() override { return 0; }
  bool IsFormatted() override { return false; }
  bool IsReady() override { return false; }
  void Refresh() override {}
  int GetDriveType() override { return kOther; }
  bool GetIcon(HICON* icon) override { *icon = nullptr; return false; }
  bool GetDisplayName(char*) override { return false; }
  int GetLastErrorCode() override { return 0; }
  bool ReadBlocks(std::int64_t, std::int64_t, void*) override { return false; }
  bool WriteBlocks(std::int64_t, std::int64_t, const void*) override { return false; }
  bool AcquireReadLock() override { return false; }
  bool AcquireWriteLock() override { return false; }
  void ReleaseReadLock() override {}
  void ReleaseWriteLock() override {}
};

TEST(PluginBases, BothBasesAnswerTheSameName) {
  BareSource s;
  CPluginBase* asInterface = &s;
  CPlugin* asPlugin = &s;
  EXPECT_STREQ(asInterface->GetName(), "DS_BARE");
  EXPECT_STREQ(asPlugin->GetName(), "DS_BARE");
  char buffer[1024];
  // The source defines no integer properties, so the CPluginBase side refuses index 0 and
  // 'MinSize'.
  EXPECT_FALSE(asInterface->GetIntPropName(0, buffer));
  EXPECT_FALSE(asInterface->HasIntProp("MinSize"));
}

}  // namespace
