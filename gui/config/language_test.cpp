/*
 * Tests CLanguage loading, parameter expansion, size and name helpers, and the locale mapping.
 * File tests point U3_APP_DATA_PATH at a fresh folder and write language files into its LNG folder
 * before each load. The fixture afterwards restores the variable and the thread locale, because
 * both are process-wide.
 */
#include "gui/config/language.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "gui/config/ini_file.h"
#include "gui/config/language_ids.h"
#include "gui/config/test_folder.h"

namespace {

// A data folder for one test, made the program's data folder through the
// portable-mode variable, with language files written into its "LNG".
class LanguageFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    // Any earlier value is kept so TearDown can restore it instead of leaving this test's folder
    // for later tests.
    const char* old = std::getenv("U3_APP_DATA_PATH");
    if (old != nullptr) saved_ = old, hadSaved_ = true;
    ::setenv("U3_APP_DATA_PATH", folder_.path().c_str(), 1);
    std::filesystem::create_directory(folder_.path() + "/LNG");
  }
  void TearDown() override {
    if (hadSaved_) {
      ::setenv("U3_APP_DATA_PATH", saved_.c_str(), 1);
    } else {
      ::unsetenv("U3_APP_DATA_PATH");
    }
    // One test sets 0x10407, and SetThreadLocale also changes Qt's default locale; resetting to
    // 0x0409 keeps that out of later tests.
    lang::SetThreadLocale(lang::kEnglishUnitedStates);
  }
  void Write(const std::string& name, const std::string& text) {
    // Binary mode writes the text byte for byte, so CR and control bytes reach the file as given.
    // The temporary stream closes at the end of the statement, before any load reads the file.
    std::ofstream(folder_.path() + "/LNG/" + name, std::ios::binary) << text;
  }

  TestFolder folder_;
  std::string saved_;
  bool hadSaved_ = false;
};

using LanguageFiles = LanguageFolderTest;

// There are three layers. OK is only in the default file, Cancel is also in the primary file, and
// Yes is in all three, so each text shows which file won.
const char kDefaultFile[] =
    "[Generic]\nOK=OK\nCancel=Cancel\nYes=Yes\n[MainForm]\nTitle=Recovery\n";
const char kPrimaryFile[] = "[Generic]\nCancel=Abbrechen\nYes=Ja\n";
const char kFullFile[] = "[Generic]\nYes=Jawohl\n";

// Fields ok, cancel and yes are the expected texts of the Generic keys, and expectedId is the
// identifier after SetLanguage(request).
struct LoadCase {
  const char* name;
  bool primary;  // 0007.LNG present
  bool full;     // 0407.LNG present
  int request;
  int expectedId;
  const char* ok;
  const char* cancel;
  const char* yes;
};

TEST_F(LanguageFiles, LoadingOrderOverridesKeyByKeyAndSetsTheIdentifier) {
  // The identifier moves only when a file loads: with neither 0007 nor 0407 present it stays 1033.
  // For 0x10407 with only 0007.LNG the result is the low 16 bits, 0x0407; once 0407.LNG is present
  // it is 0x10407.
  const LoadCase cases[] = {
      {"default only", false, false, 0x0407, 1033, "OK", "Cancel", "Yes"},
      {"primary only", true, false, 0x0407, 0x0407, "OK", "Abbrechen", "Ja"},
      {"full only", false, true, 0x0407, 0x0407, "OK", "Cancel", "Jawohl"},
      {"all three", true, true, 0x0407, 0x0407, "OK", "Abbrechen", "Jawohl"},
      // Sort bits: the primary file gives the low 16 bits, the full file all.
      {"sort, primary", true, false, 0x10407, 0x0407, "OK", "Abbrechen", "Ja"},
      {"sort, full", true, true, 0x10407, 0x10407, "OK", "Abbrechen", "Jawohl"},
      // A primary-language request names one file, which loads twice.
      {"primary request", true, false, 0x0007, 0x0007, "OK", "Abbrechen", "Ja"},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder is rebuilt each round so no file of an earlier case remains.
    std::filesystem::remove_all(folder_.path() + "/LNG");
    std::filesystem::create_directory(folder_.path() + "/LNG");
    Write("0000.LNG", kDefaultFile);
    if (c.primary) Write("0007.LNG", kPrimaryFile);
    if (c.full) Write("0407.LNG", kFullFile);
    // Each case gets a new object. Its constructor loads the thread locale's language, and
    // SetLanguage then rebuilds the table in full.
    CLanguage language;
    language.SetLanguage(c.request);
    EXPECT_EQ(language.GetLanguageID(), c.expectedId);
    EXPECT_EQ(language.GetText("Generic.OK"), c.ok);
    EXPECT_EQ(language.GetText("Generic.Cancel"), c.cancel);
    EXPECT_EQ(language.GetText("Generic.Yes"), c.yes);
    // Title is only in the default file, so later files add to the table rather than replace it.
    EXPECT_EQ(language.GetText("MainForm.Title"), "Recovery");
  }
}

TEST_F(LanguageFiles, ThreadLocaleIsTheDefaultLanguage) {
  // With only 0007.LNG present the constructor gets 0x0407. Files are read again on each
  // SetLanguage, so 0407.LNG written after construction is found and gives 0x10407.
  Write("0000.LNG", kDefaultFile);
  Write("0007.LNG", kPrimaryFile);
  lang::SetThreadLocale(0x10407);
  CLanguage language;  // SetLanguage(0)
  EXPECT_EQ(language.GetLanguageID(), 0x0407);
  EXPECT_EQ(language.GetText("Generic.Cancel"), "Abbrechen");
  Write("0407.LNG", kFullFile);
  language.SetLanguage(0);
  EXPECT_EQ(language.GetLanguageID(), 0x10407);
}

TEST_F(LanguageFiles, FileNamesMatchWithoutRegardToCase) {
  // OK coming through shows that the lower-case 0000.lng was found as the default file.
  Write("0000.lng", kDefaultFile);
  Write("0407.Lng", kFullFile);
  CLanguage language;
  language.SetLanguage(0x0407);
  EXPECT_EQ(language.GetText("Generic.Yes"), "Jawohl");
  EXPECT_EQ(language.GetText("Generic.OK"), "OK");
}

TEST_F(LanguageFiles, NoLanguageFolderYieldsKeys) {
  // Without a folder, LoadDefault's 1033 stands and every text is its key. HasText tells a missing
  // key apart from a text that equals it.
  std::filesystem::remove_all(folder_.path() + "/LNG");
  CLanguage language;
  language.SetLanguage(0x0407);
  EXPECT_EQ(language.GetLanguageID(), 1033);
  EXPECT_EQ(language.GetText("MainForm.Title"), "MainForm.Title");
  EXPECT_FALSE(language.HasText("MainForm.Title"));
}

TEST_F(LanguageFiles, ProfileSyntaxAndKeys) {
  // Names and values are trimmed, quotes around a value go while the spaces inside stay, and
  // Empty= is a key with an empty text. Only backslash-n is decoded: backslash-t stays, and in the
  // file's a\\nb the first backslash stays while the second pairs with n. The later title= line
  // leaves Title as it was.
  Write("0000.LNG",
        "; a comment\n"
        "[MainForm]\n"
        "  Title =  Recovery  \n"
        "title=Second spelling of the same key\n"
        "; Hidden=not a key\n"
        "Quoted=\"  padded  \"\n"
        "Empty=\n"
        "Lines=one\\ntwo\n"
        "Tab=a\\tb\n"
        "Doubled=a\\\\nb\n"
        "[mainform]\n"
        "Other=from a second section of the same name\n"
        "[Generic]\n"
        "Text=x $(A) y\n");
  CLanguage language;
  language.SetLanguage(0x0409);
  EXPECT_EQ(language.GetText("MainForm.Title"), "Recovery");
  // The table compares exactly: another spelling is another key.
  EXPECT_EQ(language.GetText("mainform.title"), "mainform.title");
  EXPECT_FALSE(language.HasText("MainForm.Hidden"));
  EXPECT_FALSE(language.HasText("MainForm.Other"));
  EXPECT_EQ(language.GetText("MainForm.Quoted"), "  padded  ");
  EXPECT_TRUE(language.HasText("MainForm.Empty"));
  EXPECT_EQ(language.GetText("MainForm.Empty"), "");
  EXPECT_EQ(language.GetText("MainForm.Lines"), "one\ntwo");
  EXPECT_EQ(language.GetText("MainForm.Tab"), "a\\tb");
  EXPECT_EQ(language.GetText("MainForm.Doubled"), "a\\\nb");
  EXPECT_EQ(language.GetText(std::string("Generic.Text")), "x $(A) y");
}

// A default file that is empty, cut short, garbage or too large leaves the
// program showing raw keys: each case is reported once per load with the
// file and the reason, and a whole file is not reported at all.
TEST_F(LanguageFiles, ABrokenFileIsReportedWithItsReason) {
  const std::string whole = "[Generic]\nOK=OK\n[MainForm]\nTitle=Recovery\n";
  const struct {
    const char* name;
    std::string text;
    const char* reason;  // "" for none
  } cases[] = {
      {"whole", whole, ""},
      {"whole with CRLF and a comment", "; texts\r\n[Generic]\r\nOK=OK\r\n", ""},
      {"empty", "", "no texts"},
      {"comments only", "; nothing\n\n", "no texts"},
      {"cut in a line", whole.substr(0, whole.size() - 5), "cut short"},
      {"garbage", "\x89PNG\r\n\x1a\n\x7f\x12\x01junk", "binary data"},
      {"garbage text", "Lorem ipsum\ndolor sit amet\n[Generic]\nOK=OK\n", "2 of its 4 lines"},
      {"section without end", "[Generic\nOK=OK\n", "the first is line 1"},
      {"too large", std::string(CIniFile::kMaxFileBytes + 1, ';'), "larger than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write("0000.LNG", c.text);
    std::vector<std::pair<std::string, std::string>> problems;
    CLanguage language;
    // The log is set after construction, so the constructor's own load reports nowhere and only
    // the SetLanguage call below counts.
    language.SetProblemLog([&](const std::string& path, const std::string& reason) {
      problems.emplace_back(path, reason);
    });
    language.SetLanguage(0x0409);
    if (*c.reason == '\0') {
      // The streamed message is evaluated only on failure, when problems is not empty, so front()
      // is valid there.
      EXPECT_TRUE(problems.empty()) << problems.front().second;
      continue;
    }
    // There is exactly one report: with 0x0409, the absent 0009.LNG and 0409.LNG add none.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].first, folder_.path() + "/LNG/0000.LNG");
    EXPECT_NE(problems[0].second.find(c.reason), std::string::npos) << problems[0].second;
  }
  std::filesystem::remove(folder_.path() + "/LNG/0000.LNG");
  std::vector<std::string> reasons;
  CLanguage language;
  language.SetProblemLog(
      [&](const std::string&, const std::string& reason) { reasons.push_back(reason); });
  language.SetLanguage(0x0409);
  ASSERT_EQ(reasons.size(), 1u);
  // A missing default file is itself reported once, as no such file.
  EXPECT_NE(reasons[0].find("no such file"), std::string::npos);
}

// A default file that is no regular file is refused at once with that
// reason, the texts stay their keys and the entry is left as it is: a FIFO
// must not keep the start waiting for a writer. Each load runs in a child
// process that an alarm ends should it wait.
TEST_F(LanguageFiles, ADefaultFileThatIsNoRegularFileIsRefusedWithoutWaiting) {
  const std::string path = folder_.path() + "/LNG/0000.LNG";
  const struct {
    const char* name;
    int (*make)(const char*);
  } cases[] = {
      {"a FIFO", [](const char* p) { return ::mkfifo(p, 0600); }},
      {"a folder", [](const char* p) { return ::mkdir(p, 0700); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.make(path.c_str()), 0);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    // The load runs in a child so that a blocked open can be ended. The alarm's SIGALRM kills the
    // child by default, WIFEXITED is then false, and the parent fails instead of hanging.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::alarm(60);
      std::vector<std::pair<std::string, std::string>> problems;
      CLanguage language;
      language.SetProblemLog([&](const std::string& file, const std::string& reason) {
        problems.emplace_back(file, reason);
      });
      language.SetLanguage(0x0409);
      // Bit 1 means the report was wrong and bit 2 means a text was not its key. _exit passes the
      // bits as the exit status without running the copied process's exit handlers.
      int failures = 0;
      if (problems.size() != 1 || problems[0].first != path ||
          problems[0].second.find("not a regular file") == std::string::npos) {
        failures |= 1;
      }
      if (language.GetText("Generic.OK") != "Generic.OK") failures |= 2;
      ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // 1: not reported once with the file and the reason, 2: texts not the keys.
    ASSERT_TRUE(WIFEXITED(status)) << "the load waited for the file until the alarm ended it";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // Same inode and mode: the load neither replaced nor removed the entry.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    std::filesystem::remove(path);
  }
}

// A language file is outside input: a text made of nothing but escapes
// (here 2 MiB of them, well inside the file size cap) is decoded in one
// pass rather than searched again after each one.
TEST_F(LanguageFiles, TextFullOfLineBreakEscapes) {
  // There are 2^20 escapes of two bytes each, so the 2 MiB value must decode to 2^20 line breaks.
  // Tail ends in a lone backslash, which stays.
  std::string escapes;
  for (int i = 0; i < (1 << 20); ++i) escapes += "\\n";
  Write("0000.LNG", "[MainForm]\nMany=" + escapes + "\nTail=end\\\n");
  CLanguage language;
  language.SetLanguage(0x0409);
  EXPECT_EQ(language.GetText("MainForm.Many"), std::string(1 << 20, '\n'));
  EXPECT_EQ(language.GetText("MainForm.Tail"), "end\\");
}

TEST_F(LanguageFiles, EnumLanguagesListsTheFolder) {
  // zz12.LNG, 07.LNG, readme.txt and 0000.LNG give no item. The list is appended to, so the
  // caller's item stays first. 0x0009 gets the language name alone; 0x0409 gets language and
  // country joined by " / ".
  for (const char* name :
       {"0000.LNG", "0009.LNG", "0409.LNG", "zz12.LNG", "readme.txt", "07.LNG"}) {
    Write(name, "[Generic]\nOK=OK\n");
  }
  CLanguage language;
  std::vector<LanguageItem> items{{"kept", 42}};
  EXPECT_TRUE(language.EnumLanguages(&items));
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].text, "kept");
  EXPECT_EQ(items[1].text, "<Default>");
  EXPECT_EQ(items[1].id, 0);
  EXPECT_EQ(items[2].text, "English");
  EXPECT_EQ(items[2].id, 9);
  EXPECT_EQ(items[3].text, "English / United States");
  EXPECT_EQ(items[3].id, 1033);
}

struct ParamCase {
  const char* text;
  const char* parameters;
  const char* expected;
};

TEST(LanguageParameters, Expansion) {
  const ParamCase cases[] = {
      {"x $(A) y", "A=1\n", "x 1 y"},
      {"x $(A) y", "A=1\nA=2\n", "x 2 y"},         // a later line wins
      {"$(A)", "A=x=y\n", "x=y"},                  // the first "=" splits
      {"[$()]", "=empty name\n", "[empty name]"},  // a line starting with "="
      {"$(A)$(B)", "A=1\nB=2", "12"},              // last line without "\n"
      {"$(A)", "A=1\r\n", "1\r"},                  // nothing is trimmed
      {"$(SIZE) left", "", "SIZE left"},           // unknown: the name stays
      {"$(SIZE)", "no equals sign\n\n", "SIZE"},   // such lines are skipped
      {"$(B)", "B=$(C)\nC=3\n", "3"},              // values expand again
      {"a $( b", "", "a  b"},                      // "$(" without ")" goes
      {"$($(", "", ""},
      {"50$ (x) $)", "", "50$ (x) $)"},
      {"", "A=1\n", ""},
  };
  // Traces: in "$($(" neither "$(" has a ")" after it, so both go and nothing is left. "50$ (x)
  // $)" holds no "$(" and passes unchanged.
  for (const ParamCase& c : cases) {
    EXPECT_EQ(CLanguage::ExpandParameters(c.text, c.parameters), c.expected)
        << c.text << " with " << c.parameters;
  }
}

// Values holding their own placeholder, as a volume label may, end.
TEST(LanguageParameters, SelfReferenceIsCapped) {
  // SOURCE=$(SOURCE) gives the same text on every replacement until kMaxExpansions stops it. The
  // A/B cycle ends on $(A) or $(B), 4 bytes either way. $(A)$(A)x grows each round until the
  // length cap.
  EXPECT_EQ(CLanguage::ExpandParameters("Source: $(SOURCE)", "SOURCE=$(SOURCE)\n"),
            "Source: $(SOURCE)");
  EXPECT_EQ(CLanguage::ExpandParameters("$(A)", "A=$(B)\nB=$(A)\n").size(), 4u);
  const std::string doubled = CLanguage::ExpandParameters("$(A)", "A=$(A)$(A)x\n");
  EXPECT_LE(doubled.size(), CLanguage::kMaxExpandedLength);
}

TEST(LanguageParameters, MissingKeyExpandsTheKey) {
  CLanguage language;
  language.SetText("Generic.Known", "$(X) files");
  EXPECT_EQ(language.GetTextWithParams("Generic.Known", "X=3\n"), "3 files");
  // A missing key is expanded as well, so placeholders in the key itself are filled; an empty key
  // yields the empty key.
  EXPECT_EQ(language.GetTextWithParams(std::string("Generic.Missing$(X)"), "X=1\n"),
            "Generic.Missing1");
  EXPECT_EQ(language.GetText(""), "");
}

TEST(LanguageFormatSize, Units) {
  // A unit applies only above its threshold: 1000 stays in bytes and 1000000 stays in kB, while
  // 999999 rounds to 1000 kB. MB show one decimal and GB two. GB is the largest unit, so
  // UINT64_MAX gives 18446744073.71 GB.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"},
      {1000, "1000 B"},
      {1001, "1 kB"},
      {999999, "1000 kB"},
      {1000000, "1000 kB"},
      {1000001, "1.0 MB"},
      {1050000, "1.1 MB"},
      {1000000000, "1000.0 MB"},
      {1000000001, "1.00 GB"},
      {4294967296, "4.29 GB"},
      {1099511627776, "1099.51 GB"},
      {UINT64_MAX, "18446744073.71 GB"},
  };
  CLanguage language;
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(language.FormatSize(bytes), expected);
}

TEST(LanguageNames, FromTheLocaleTables) {
  EXPECT_EQ(CLanguage::GetLanguageName(0x0407, true), "German");
  EXPECT_EQ(CLanguage::GetLanguageName(0x0407, false), "Deutsch");
  EXPECT_EQ(CLanguage::GetCountryName(0x0407, true), "Germany");
  EXPECT_EQ(CLanguage::GetCountryName(0x0407, false), "Deutschland");
  // The primary-language name ignores the sub-language. A primary-only identifier has no country,
  // and -1 and 0x03FF name no known language.
  EXPECT_EQ(CLanguage::GetPrimaryLanguageName(0x0C07, true), "German");
  EXPECT_EQ(CLanguage::GetCountryName(0x0C07, true), "Austria");
  EXPECT_EQ(CLanguage::GetCountryName(0x0007, true), "");
  EXPECT_EQ(CLanguage::GetLanguageName(-1, true), "");
  EXPECT_EQ(CLanguage::GetLanguageName(0x03FF, false), "");
}

TEST(LanguageIds, LocaleMapping) {
  EXPECT_EQ(lang::LanguageIdForLocale(QLocale(QLocale::German, QLocale::Germany)), 0x0407);
  EXPECT_EQ(lang::LanguageIdForLocale(QLocale(QLocale::German, QLocale::Austria)), 0x0C07);
  // A country that the table lacks: the language's default.
  EXPECT_EQ(lang::LanguageIdForLocale(QLocale(QLocale::German, QLocale::Belgium)), 0x0407);
  EXPECT_EQ(lang::LanguageIdForLocale(QLocale(QLocale::English, QLocale::UnitedKingdom)), 0x0809);
  // QLocale::c() has Qt's C language, which no table row holds, so English (US) is returned.
  EXPECT_EQ(lang::LanguageIdForLocale(QLocale::c()), 0x0409);
}

}  // namespace
