/*
 * Tests CIniFile's reading, writing and refusal rules on literal texts. It also tests the atomic
 * write and the bounded read on files in a TestFolder, checking contents, leftover files and file
 * mode.
 */
#include "gui/config/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "gui/config/atomic_file.h"
#include "gui/config/test_folder.h"

namespace {

TEST(IniFile, FollowsTheProfileReadingRules) {
  CIniFile ini;
  ini.Parse(
      "\xEF\xBB\xBF"
      "orphan=before any section\n"
      "; comment line\n"
      "  [ UIState ]  \r\n"
      "  Key1 =  spaced value  \r\n"
      "Key2=a;b ; not a comment\n"
      "key1=second spelling loses\n"
      "Quoted=\"  keep blanks  \"\n"
      "   ; indented comment=still a comment\n"
      "no equals sign here\n"
      "Empty=\n"
      "List=a,b,\\n\n"
      "[uistate]\n"
      "Key3=in a later section of the same name\n"
      "[Other]\n"
      "Key1=other\n");
  // orphan comes before any section. Key2 shows that ';' starts no inline comment. Key3 sits in
  // the later [uistate] section, which lookups never reach. The indented ';' line is a comment
  // although it holds '='.
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"UIState", "Key1", "spaced value"},
      {"UISTATE", "KEY1", "spaced value"},
      {"UIState", "Key2", "a;b ; not a comment"},
      {"UIState", "Quoted", "  keep blanks  "},
      {"UIState", "Empty", ""},
      {"UIState", "List", "a,b,\\n"},
      {"UIState", "Key3", "<missing>"},
      {"UIState", "orphan", "<missing>"},
      {"UIState", "; indented comment", "<missing>"},
      {"Other", "Key1", "other"},
      {"Nowhere", "Key1", "<missing>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ini.ReadString(c.section, c.key, "<missing>"), c.expected)
        << c.section << "/" << c.key;
  }
  // An empty value still counts as an existing entry. ReadSection lists key1 once, under its first
  // spelling Key1.
  EXPECT_TRUE(ini.ValueExists("uistate", "empty"));
  EXPECT_FALSE(ini.ValueExists("UIState", "Key3"));
  EXPECT_EQ(ini.ReadSection("UIState"),
            (std::vector<std::string>{"Key1", "Key2", "Quoted", "Empty", "List"}));
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"UIState", "Other"}));
}

TEST(IniFile, WrittenTextReadsBackUnchanged) {
  // Each value tests one rule. Blanks at an end and enclosing quotes need the extra pair, while a
  // lone quote must stay bare. '=', ';' and '[' are harmless after the key, and bytes above 0x7F
  // pass through unchanged.
  const std::string values[] = {"plain",           "",       "  lead",       "trail  ",
                                "\"quoted\"",      "\"",     "a=b",          "; not a comment",
                                "[not a section]", "x\"y\"", "\xC3\xA9t\xE9"};
  CIniFile out;
  int n = 0;
  for (const std::string& v : values) {
    ASSERT_TRUE(out.WriteString("Plugins/CH_X", "K" + std::to_string(n++), v)) << v;
  }
  ASSERT_TRUE(out.WriteInteger("UIState", "Count", -42));
  CIniFile in;
  in.Parse(out.ToText());
  n = 0;
  for (const std::string& v : values) {
    EXPECT_EQ(in.ReadString("Plugins/CH_X", "K" + std::to_string(n++), "<missing>"), v);
  }
  EXPECT_EQ(in.ReadString("UIState", "Count", ""), "-42");
}

TEST(IniFile, RefusesTextThatWouldNotReadBack) {
  // Each case breaks one storage rule; the section name with a line break shows how a write could
  // otherwise add a section of its own.
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"S", "K", "line\nbreak"},
      {"S", "K", "cr\rhere"},
      {"S", "K=", "v"},
      {"S", ";K", "v"},
      {"S", "[K", "v"},
      {"S", " K", "v"},
      {"S", "", "v"},
      {"S]", "K", "v"},
      {"", "K", "v"},
      {"S\n[Injected]", "K", "v"},
      {"S", "K\nX", "v"},
  };
  CIniFile ini;
  for (const Case& c : cases) {
    EXPECT_FALSE(ini.WriteString(c.section, c.key, c.value)) << c.section << "/" << c.key;
  }
  // Empty output shows that not even a refused section was added.
  EXPECT_EQ(ini.ToText(), "");
}

TEST(IniFile, WriteReplacesTheFirstEntryOfTheKey) {
  CIniFile ini;
  ini.Parse("[A]\nk=1\n[B]\nx=2\n");
  // Lower-case a and upper-case K reach [A] and k. The key keeps its spelling k, and C goes after
  // B at the end.
  ASSERT_TRUE(ini.WriteString("a", "K", "3"));
  ASSERT_TRUE(ini.WriteString("C", "y", "4"));
  EXPECT_EQ(ini.ToText(), "[A]\nk=3\n\n[B]\nx=2\n\n[C]\ny=4\n");
}

TEST(AtomicFile, ReplacesTheFileAndLeavesNoTemporary) {
  TestFolder dir;
  const std::string path = dir.path() + "/ZV.CFG";
  ASSERT_TRUE(WriteFileAtomically(path, "old"));
  ASSERT_TRUE(WriteFileAtomically(path, "new"));
  std::string text;
  ASSERT_TRUE(ReadWholeFile(path, 100, &text));
  EXPECT_EQ(text, "new");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"ZV.CFG"});
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The replacing write leaves the file readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicFile, FailedWriteLeavesTheTargetAndNoTemporary) {
  TestFolder dir;
  // A rename over a folder that holds something fails whoever runs the test.
  const std::string blocked = dir.path() + "/ZV.CFG";
  std::filesystem::create_directory(blocked);
  ASSERT_TRUE(WriteFileAtomically(blocked + "/keep", "old"));
  std::string error;
  EXPECT_FALSE(WriteFileAtomically(blocked, "new", &error));
  EXPECT_NE(error.find("ZV.CFG"), std::string::npos) << error;
  // The folder still holds only the blocked name, so no temporary is left after the failed rename.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"ZV.CFG"});
  std::string text;
  ASSERT_TRUE(ReadWholeFile(blocked + "/keep", 100, &text));
  EXPECT_EQ(text, "old");

  error.clear();
  // A missing parent folder fails as well, and the message names the missing part.
  EXPECT_FALSE(WriteFileAtomically(dir.path() + "/missing/ZV.CFG", "new", &error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

TEST(AtomicFile, ReadRefusesOversizedAndNonRegularFiles) {
  TestFolder dir;
  const std::string path = dir.path() + "/big";
  ASSERT_TRUE(WriteFileAtomically(path, std::string(101, 'x')));
  std::string text;
  // The limit is inclusive: 101 bytes fail with a limit of 100 and pass with 101. A folder and a
  // missing path both fail.
  EXPECT_FALSE(ReadWholeFile(path, 100, &text));
  EXPECT_TRUE(ReadWholeFile(path, 101, &text));
  EXPECT_FALSE(ReadWholeFile(dir.path(), 100, &text));
  EXPECT_FALSE(ReadWholeFile(dir.path() + "/missing", 100, &text));
}

}  // namespace

namespace {

TEST(IniFile, SectionPrefixesCompareExactly) {
  CIniFile ini;
  ini.Parse("[Plugins/B]\n[plugins/C]\n[Plugins/A/X]\n[Plugins/]\n[PLUGINS/b]\n[PluginsZ]\n");
  // PLUGINS/b is a case-only duplicate of Plugins/B and is dropped. plugins/C is left out because
  // prefixes compare case and all. Results come in byte order.
  EXPECT_EQ(ini.ReadSectionsStartingWith("Plugins/"),
            (std::vector<std::string>{"Plugins/", "Plugins/A/X", "Plugins/B"}));
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Plugins/B", "plugins/C", "Plugins/A/X",
                                                          "Plugins/", "PluginsZ"}));
}

TEST(IniFile, LargeFilesStayCheap) {
  // Many sections and keys: lookups go through indexes, not scans.
  std::string text;
  // Each section holds k and K, one key by case, so only k is listed and K reads 1.
  for (int i = 0; i < 100000; ++i) text += "[Plugins/P" + std::to_string(i) + "]\nk=1\nK=2\n";
  CIniFile ini;
  ini.Parse(text);
  EXPECT_EQ(ini.ReadSections().size(), 100000u);
  EXPECT_EQ(ini.ReadSection("plugins/p99999"), std::vector<std::string>{"k"});
  EXPECT_EQ(ini.ReadString("Plugins/P5", "K", ""), "1");
  // Plugins/P9999 itself plus Plugins/P99990 to Plugins/P99999 make 11 names.
  EXPECT_EQ(ini.ReadSectionsStartingWith("Plugins/P9999").size(), 11u);
}

}  // namespace
