/*
 * Tests that the per-user store keeps every value type and any byte of text through Save and Load,
 * compares names without case while keeping their first spelling, refuses key paths the file
 * cannot hold, and leaves out and reports damaged lines; a last test checks the quoted-text reader
 * against its writer.
 */
#include "gui/config/user_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/config/quoted_text.h"
#include "gui/config/test_folder.h"

namespace {

const std::string kKey = "SOFTWARE\\Quennel Labs Inc\\ZORVANTA\\3.5\\UIState";

TEST(UserStore, EveryTypeAndAnyTextSurviveTheFile) {
  TestFolder dir;
  // The folders a/b do not exist yet, so Save must create them before it can write the file.
  CUserStore out(dir.path() + "/a/b/store.reg");
  ASSERT_TRUE(out.CreateKey(kKey + "\\Sub Key"));
  // Holds a line break, quotes, a backslash, a tab, control bytes and bytes above 0x7F, and serves
  // as both a value name and its text.
  const std::string odd = std::string("line\nbreak \"q\" \\ tab\t \x01\x7F\xC3\xA9 ]", 27);
  out.WriteString(kKey, odd, odd);
  out.WriteString(kKey, "Empty", "");
  out.WriteExpandString(kKey, "Expand", "$HOME/x");
  out.WriteInteger(kKey, "Negative", -2);
  out.WriteBinary(kKey, "Raw", std::string("\x00\xFF\x10", 3));
  out.WriteBinary(kKey, "NoBytes", "");
  ASSERT_TRUE(out.Save());

  CUserStore in(out.path());
  ASSERT_TRUE(in.Load());
  EXPECT_TRUE(in.problems().empty());
  EXPECT_EQ(in.ReadString(kKey, odd), odd);
  EXPECT_EQ(in.ReadString(kKey, "Empty"), "");
  EXPECT_EQ(in.ReadString(kKey, "Expand"), "$HOME/x");
  EXPECT_EQ(in.GetDataType(kKey, "Expand"), CUserStore::kExpandString);
  EXPECT_EQ(in.ReadInteger(kKey, "Negative"), -2);
  EXPECT_EQ(in.GetDataType(kKey, "Raw"), CUserStore::kBinary);
  EXPECT_EQ(in.GetDataType(kKey, "NoBytes"), CUserStore::kBinary);
  // Equal texts show that a load followed by a save reproduces the file byte for byte.
  EXPECT_EQ(in.ToText(), out.ToText());
  EXPECT_EQ(in.GetKeyNames(kKey), std::vector<std::string>{"Sub Key"});
}

TEST(UserStore, NamesCompareWithoutCaseAndKeepTheirFirstSpelling) {
  CUserStore s("/nonexistent/never-saved");
  ASSERT_TRUE(s.CreateKey(kKey));
  ASSERT_TRUE(s.CreateKey(kKey + "\\Plugins"));
  // PLUGINS matches the existing Plugins, so only Deep is new and the sub-key keeps its first
  // spelling.
  ASSERT_TRUE(s.CreateKey(kKey + "\\PLUGINS\\Deep"));
  EXPECT_TRUE(s.KeyExists("software\\quennel labs inc"));
  s.WriteString(kKey, "Name", "a");
  s.WriteInteger(kKey, "NAME", 5);  // replaces, type and all
  EXPECT_EQ(s.GetValueNames(kKey), std::vector<std::string>{"Name"});
  EXPECT_EQ(s.ReadInteger(kKey, "name"), 5);
  EXPECT_EQ(s.ReadString(kKey, "name"), std::nullopt);
  EXPECT_EQ(s.GetKeyNames(kKey), std::vector<std::string>{"Plugins"});
  EXPECT_EQ(s.GetKeyNames(kKey + "\\plugins"), std::vector<std::string>{"Deep"});
  EXPECT_FALSE(s.WriteString(kKey + "\\Missing", "x", "y"));
}

TEST(UserStore, RefusesKeysTheFileCannotHold) {
  CUserStore s("/nonexistent/never-saved");
  // Empty parts, a control byte and a part with blanks around it are each expected to be refused.
  for (const char* key : {"", "A\\\\B", "A\\", "\\A", "A\nB", "A\\ B ", "A\x7F"}) {
    EXPECT_FALSE(s.CreateKey(key)) << key;
  }
  EXPECT_EQ(s.ToText().find('['), std::string::npos);
}

TEST(UserStore, DamagedLinesAreLeftOutAndNamed) {
  CUserStore s("/nonexistent/never-saved");
  // Of the twelve lines only [Good], A and H parse; the value before any key, the unclosed
  // bracket, the nine-digit dword, the one-digit hex bytes, the unterminated and badly escaped
  // texts, the unknown type, the blanks around = and the garbage line make the nine problems.
  s.Parse(
      "\"Orphan\"=sz:\"x\"\n"
      "[Key\n"
      "[Good]\n"
      "\"A\"=sz:\"ok\"\n"
      "\"B\"=dword:123456789\n"
      "\"C\"=hex:1,2\n"
      "\"D\"=sz:\"unterminated\n"
      "\"E\"=sz:\"bad \\q escape\"\n"
      "\"F\"=float:1.5\n"
      "\"G\" = sz:\"blanks around =\"\n"
      "\"H\"=dword:ffffffff\n"
      "garbage\n");
  EXPECT_EQ(s.ReadString("Good", "A"), "ok");
  // The bytes of ffffffff read back as -1 because ReadInteger returns a signed 32-bit number.
  EXPECT_EQ(s.ReadInteger("Good", "H"), -1);
  EXPECT_EQ(s.GetValueNames("Good"), (std::vector<std::string>{"A", "H"}));
  ASSERT_EQ(s.problems().size(), 9u);
  EXPECT_EQ(s.problems()[0].rfind("line 1:", 0), 0u) << s.problems()[0];
}

TEST(QuotedText, ReadsBackWhatItWrites) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  std::string quoted = QuoteText(all);
  for (char c : quoted) EXPECT_TRUE(c >= 0x20 && c < 0x7F);
  std::size_t pos = 0;
  std::string back;
  ASSERT_TRUE(ParseQuotedText(quoted + "tail", &pos, &back));
  EXPECT_EQ(back, all);
  EXPECT_EQ(pos, quoted.size());
  for (const char* bad : {"", "x", "\"open", "\"\\", "\"\\x4\"", "\"\\xZZ\"", "\"\\u0041\""}) {
    pos = 0;
    EXPECT_FALSE(ParseQuotedText(bad, &pos, &back)) << bad;
    EXPECT_EQ(pos, 0u);
  }
}

}  // namespace
