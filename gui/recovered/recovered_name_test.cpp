// Naming of recovered files: number texts, the handler's type, extension and
// prefix with their fallbacks, cleaned language texts and the folders.
#include "gui/recovered/recovered_name.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <string>

#include "gui/app/gui_log.h"
#include "gui/config/language.h"
#include "tests/support/fake_plugins.h"
#include "tests/support/list_engine.h"
#include "tests/support/memory_stream.h"

namespace {

// Padding counts characters of the whole text: numbers that are already as long or longer stay as
// they are, and zero or negative padding adds nothing.
TEST(RecoveredName, NumberTexts) {
  struct Case {
    std::int64_t number, padding;
    const char* text;
  } cases[] = {
      {1, 4, "0001"}, {3, 4, "0003"}, {12345, 4, "12345"}, {1, 0, "1"},
      {7, -2, "7"},   {10, 1, "10"},  {42, 6, "000042"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberText(c.number, c.padding), c.text) << c.number << " " << c.padding;
  }
}

TEST(RecoveredName, LowerCasesAsciiOnlyWhateverTheLocale) {
  // Under a Turkish locale the C library lower-cases "I" to a dotless i.
  const char* turkish = std::setlocale(LC_ALL, "tr_TR.UTF-8");
  EXPECT_EQ(AsciiLower("MID"), "mid");
  EXPECT_EQ(AsciiLower("JPG"), "jpg");
  EXPECT_EQ(AsciiLower("\xC4\xB0X"), "\xC4\xB0x");  // bytes above ASCII stay
  // Restores the C locale so that later tests do not run under the Turkish one.
  std::setlocale(LC_ALL, "C");
  if (turkish == nullptr) GTEST_LOG_(INFO) << "no Turkish locale here; checked under C only";
}

TEST(RecoveredName, CleansTextsThatBecomePathParts) {
  // The dots stay: the result is only guaranteed to be a single path component, and folder use is
  // guarded separately by IsFolderName.
  EXPECT_EQ(CleanNamePart("../x/y"), ".._x_y");
  // The explicit length 3 keeps the embedded NUL, which a plain C string literal would cut off.
  EXPECT_EQ(CleanNamePart(std::string("a\0b", 3)), "a_b");
  for (const char* bad : {"", ".", ".."}) EXPECT_FALSE(IsFolderName(bad)) << bad;
  // Names that only start with dots are accepted as folders.
  for (const char* good : {"Images", "..x", "._"}) EXPECT_TRUE(IsFolderName(good)) << good;
  EXPECT_EQ(SlashPath("C:\\Users\\x\\Recovered"), "C:/Users/x/Recovered");
}

// A handler whose answers the test sets.
class NamedHandler : public zvtest::FakeContentHandler {
 public:
  // Answers the type and extension questions from its constructor arguments; the name
  // CH_TEST_NAMES appears in the expected no-type log line.
  NamedHandler(CZorvanta* engine, bool knowsType, std::string type, bool knowsExtension,
               std::string extension)
      : FakeContentHandler(engine, "CH_TEST_NAMES"),
        knowsType_(knowsType), type_(std::move(type)), knowsExtension_(knowsExtension),
        extension_(std::move(extension)) {}
  bool GetMimeType(CDataStream*, char* buffer) override {
    // Writes at most 1024 bytes including the terminator, the size of the buffers
    // DescribeRecoveredFile passes in.
    if (knowsType_) std::snprintf(buffer, 1024, "%s", type_.c_str());
    return knowsType_;
  }
  bool GetExtension(const char*, char* buffer) override {
    if (knowsExtension_) std::snprintf(buffer, 1024, "%s", extension_.c_str());
    return knowsExtension_;
  }

 private:
  bool knowsType_;
  std::string type_;
  bool knowsExtension_;
  std::string extension_;
};

class Naming : public ::testing::Test {
 protected:
  // The audio prefix holds a slash, and the audio and video category texts are ".." and a slashed
  // name, so that cleaning is exercised; the model class has no texts at all.
  void SetUp() override {
    SetLogEngine(&engine);
    language.SetText("Generic.FilePrefix_image", "IMG");
    language.SetText("Generic.FilePrefix_audio", "AU/D");
    language.SetText("Generic.FilePrefix_Unknown", "FILE");
    language.SetText("Generic.CategoryDir_image", "Images");
    language.SetText("Generic.CategoryDir_audio", "..");
    language.SetText("Generic.CategoryDir_video", "Vid/eos");
    language.SetText("Generic.DefaultRecoveredDirName", "Recovered Files");
  }
  // Detaches the fixture's engine from logging before the fixture is destroyed.
  void TearDown() override { SetLogEngine(nullptr); }

  zvtest::ListEngine engine;
  CLanguage language;
  zvtest::MemoryStream window;
};

TEST_F(Naming, TypeExtensionAndPrefixWithTheirFallbacks) {
  struct Case {
    const char* what;
    bool knowsType;
    const char* type;
    bool knowsExtension;
    const char* extension;
    RecoveredFileKind kind;
    // Expected lines read as channel, level, then text.
    const char* log;  // "" for none
  } cases[] = {
      {"all known", true, "image/jpeg", true, "JPG", {"image/jpeg", "image", "jpg", "IMG"}, ""},
      {"no type", false, "", true, "jpg", {"", "", "xxx", "FILE"},
       "GUI.Main 4 Content handler CH_TEST_NAMES couldn't get mimetype for recovered file"},
      {"no extension", true, "image/x-raw", false, "", {"image/x-raw", "image", "xxx", "IMG"},
       "GUI.Main 4 Couldn't get extension for mime type image/x-raw"},
      {"empty extension", true, "image/x-raw", true, "", {"image/x-raw", "image", "xxx", "IMG"},
       "GUI.Main 4 Couldn't get extension for mime type image/x-raw"},
      {"no prefix", true, "model/stl", true, "STL", {"model/stl", "model", "stl", "FILE"},
       "GUI.Main 3 Couldn't get prefix for mime class model"},
      {"Turkish-proof extension", true, "audio/midi", true, "MID", {"audio/midi", "audio", "mid", "AU_D"}, ""},
      {"slash in extension", true, "image/jpeg", true, "../x", {"image/jpeg", "image", ".._x", "IMG"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, so that only this call's lines are compared.
    engine.logLines.clear();
    NamedHandler handler(&engine, c.knowsType, c.type, c.knowsExtension, c.extension);
    const RecoveredFileKind kind = DescribeRecoveredFile(&handler, &window, language);
    EXPECT_EQ(kind.mimeType, c.kind.mimeType);
    EXPECT_EQ(kind.mimeClass, c.kind.mimeClass);
    EXPECT_EQ(kind.extension, c.kind.extension);
    EXPECT_EQ(kind.prefix, c.kind.prefix);
    if (*c.log == '\0') {
      EXPECT_TRUE(engine.logLines.empty());
    } else {
      EXPECT_EQ(engine.logLines, std::vector<std::string>{c.log});
    }
  }
}

TEST_F(Naming, WithoutAnUnknownPrefixTextThePrefixIsFile) {
  CLanguage bare;  // the test's folder holds no language files
  // If a language file supplies the unknown-prefix text, the last-resort prefix cannot be reached,
  // so the test is skipped.
  if (bare.HasText("Generic.FilePrefix_Unknown")) GTEST_SKIP() << "a language file answers here";
  NamedHandler handler(&engine, true, "image/jpeg", true, "jpg");
  // The bare language has no image prefix either, so the class lookup fails, then the unknown key
  // fails, and the prefix ends at "FILE".
  EXPECT_EQ(DescribeRecoveredFile(&handler, &window, bare).prefix, "FILE");
}

TEST_F(Naming, SaveAndCategoryFolders) {
  // With nothing stored, the base, which already ends in "/", is joined directly with the
  // language's folder name.
  EXPECT_EQ(RecoveredFilesFolder("", "/home/u/Pictures/", language),
            "/home/u/Pictures/Recovered Files");
  // A stored folder ignores the base; its backslash becomes "/".
  EXPECT_EQ(RecoveredFilesFolder("D:\\Saved", "/x/", language), "D:/Saved");
  struct Case {
    const char* what;
    bool categorized;
    const char* mimeClass;
    const char* folder;
  } cases[] = {
      {"category folder", true, "image", "/s/Images"},
      {"not categorized", false, "image", "/s"},
      {"no type", true, "", "/s"},
      {"dot-dot category text", true, "audio", "/s"},
      {"slash in category text", true, "video", "/s/Vid_eos"},
      {"missing category key", true, "model", "/s/Generic.CategoryDir_model"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the class matters to RecoveredFileFolder, so the other fields stay empty.
    RecoveredFileKind kind;
    kind.mimeClass = c.mimeClass;
    // ".." cleans to itself and fails IsFolderName, so audio files go into "/s"; "Vid/eos" becomes
    // the single component "Vid_eos".
    EXPECT_EQ(RecoveredFileFolder("/s", c.categorized, kind, language), c.folder);
  }
}

}  // namespace
