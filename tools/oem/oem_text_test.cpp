/*
 * Checks the text form through compiling and loading: every value type read back through
 * COEMConfig, a dump that compiles back to identical bytes, and error messages that name the fault
 * and its line. Blob files come from an in-memory map rather than from disk.
 */
#include "tools/oem/oem_text.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "gui/config/oem_config.h"

namespace {

// The map is captured by value, so the returned source outlives the argument.
OEMFileSource Files(std::map<std::string, std::string> files) {
  return [files](const std::string& name) -> std::optional<std::string> {
    auto it = files.find(name);
    if (it == files.end()) return std::nullopt;
    return it->second;
  };
}

// EXPECT rather than ASSERT, so on a failed compile the test is marked and the vector comes back,
// possibly empty.
std::vector<std::uint8_t> Compile(std::string_view text, const OEMFileSource& files = {}) {
  std::vector<std::uint8_t> out;
  std::string error;
  EXPECT_TRUE(CompileOEMText(text, files, &out, &error)) << error;
  return out;
}

TEST(OemText, CompilesEveryKindOfValue) {
  auto bytes = Compile(
      "# comment\n"
      "Settings {  # trailing comment\n"
      "  UIStyle = int -3\n"
      "  Mask = int 0xFFFFFFFF\n"
      "  Show = flag true   Hide = flag false  Odd = flag 7\n"
      "  Name = string \"Zor\\\"van\\x00ta\"\n"
      "  \"image|*\" { SortOrder = int 100 }\n"
      "  \"with space\" = string \"\"\n"
      "  Raw = blob hex \"00 ff\" \"10\"\n"
      "  NoBytes = blob hex \"\"\n"
      "  Pic = blob file \"p.png\"\n"
      "}\n",
      Files({{"p.png", std::string("\x89PNG\0", 5)}}));
  COEMConfig tree;
  ASSERT_TRUE(tree.Load(bytes));
  EXPECT_EQ(tree.GetValueByPath("Settings/UIStyle")->GetInt(), -3);
  // 0xFFFFFFFF is stored as the 32-bit pattern and reads back as -1.
  EXPECT_EQ(tree.GetValueByPath("Settings/Mask")->GetInt(), -1);
  EXPECT_TRUE(tree.GetValueByPath("Settings/Show")->GetBool());
  EXPECT_FALSE(tree.GetValueByPath("Settings/Hide")->GetBool());
  // A raw flag byte of 7 reads as true.
  EXPECT_TRUE(tree.GetValueByPath("Settings/Odd")->GetBool());
  EXPECT_EQ(tree.GetValueByPath("Settings/Name")->GetString(), "Zor\"van");  // ends at the zero
  EXPECT_EQ(tree.GetValueByPath("Settings/image|*/SortOrder")->GetInt(), 100);
  EXPECT_EQ(tree.GetValueByPath("Settings/with space")->GetType(), COEMConfigValue::kString);
  const COEMConfigValue* raw = tree.GetValueByPath("Settings/Raw");
  // "00 ff" and "10" join into three bytes: 00, ff, 10.
  ASSERT_EQ(raw->GetBlobSize(), 3u);
  EXPECT_EQ(raw->GetBlob()[1], 0xFF);
  EXPECT_EQ(tree.GetValueByPath("Settings/NoBytes")->GetBlobSize(), 0u);
  EXPECT_EQ(tree.GetValueByPath("Settings/Pic")->GetBlobSize(), 5u);
}

// Covers a repeated group name, an empty name and "a/b", which both need quoting, and a 33-byte
// blob that the dump splits into two hex pieces.
TEST(OemText, DumpCompilesBackToTheSameBytes) {
  auto original = Compile(
      "A { B { C = int 1 } D = string \"x\\ny\\x01\\xE9\" }\n"
      "A { Again = flag 2 }\n"  // a repeated name stays, in its place
      "\"\" = blob hex \"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20\"\n"
      "E = blob hex \"\"\n"
      "F = flag false\n"
      "\"a/b\" { }\n");
  std::string text, error;
  ASSERT_TRUE(DumpOEMFile(original, &text, &error)) << error;
  EXPECT_EQ(Compile(text), original) << text;
  EXPECT_NE(text.find("\"a/b\" {"), std::string::npos) << text;
}

TEST(OemText, FaultsNameTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"A {\n B = int 1\n", "ends inside a group"},
      {"}\n", "line 1: \"}\" without"},
      {"A = int 99999999999\n", "line 1: bad integer"},
      {"A = int 12x\n", "bad integer"},
      {"A = int 1;\n", "unexpected character ';'"},
      {"A = flag 256\n", "a flag is"},
      {"A = float 1\n", "unknown type float"},
      {"\n\nA = string bare\n", "line 3: a quoted text"},
      {"A = blob hex \"abc\"\n", "odd number"},
      {"A = blob hex \"zz\"\n", "bad hex digit"},
      {"A = blob file \"missing.png\"\n", "cannot read the file missing.png"},
      {"A = blob zip \"x\"\n", "\"file\" or \"hex\""},
      {"A B\n", "\"{\" or \"=\""},
      {"A = string \"bad \\q\"\n", "bad quoted text"},
      {"= int 1\n", "a name was expected"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> out;
    std::string error;
    EXPECT_FALSE(CompileOEMText(c.text, Files({}), &out, &error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave: " << error;
  }
  // The name is longer than the writer allows, so the message is expected to mention 65535.
  std::string longName(70000, 'n');
  std::vector<std::uint8_t> out;
  std::string error;
  EXPECT_FALSE(CompileOEMText(longName + " = int 1\n", Files({}), &out, &error));
  EXPECT_NE(error.find("65535"), std::string::npos) << error;
}

TEST(OemText, DumpOfADamagedFileFails) {
  auto bytes = Compile("A { B = int 1 }\n");
  std::string text, error;
  // Cutting off five bytes leaves a damaged body, which ParseOEMFile reports by offset; {1, 2, 3}
  // fails at the header instead.
  bytes.resize(bytes.size() - 5);
  EXPECT_FALSE(DumpOEMFile(bytes, &text, &error));
  EXPECT_NE(error.find("offset"), std::string::npos) << error;
  EXPECT_FALSE(DumpOEMFile({1, 2, 3}, &text, &error));
  EXPECT_NE(error.find("not a branding file"), std::string::npos) << error;
}

}  // namespace
