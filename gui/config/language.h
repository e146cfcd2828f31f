#pragma once
// CLanguage: the table of every text that the program shows, filled from
// the language files "LNG/XXXX.LNG" in the data folder (profile syntax, XXXX
// the language identifier in four hexadecimal digits). The default file
// 0000.LNG is loaded first, then the primary language's file, then the full
// language's file, each later file replacing texts key by key.
//
// Keys are section + "." + name and compare exactly, case included. A
// missing key yields the key itself. Texts may hold placeholders "$(NAME)"
// that GetTextWithParams fills in from lines "NAME=value". Texts are data:
// callers never use one as a printf format.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// One entry of the language choice: its text and its language identifier.
struct LanguageItem {
  std::string text;
  int id = 0;
};

class CLanguage {
 public:
  // Limits of GetTextWithParams: a value that holds its own placeholder,
  // directly or through other values, would otherwise expand for ever.
  static constexpr int kMaxExpansions = 1024;
  static constexpr std::size_t kMaxExpandedLength = 32 * 1024;  // bytes

  // Loads the thread locale's language (SetLanguage(0)).
  CLanguage();

  // Empties the table, loads the default file, and sets the identifier to
  // 1033 (English, United States) whether or not the file exists.
  void LoadDefault();
  // Adds or replaces the text of every entry of the file; "\n" (backslash,
  // n) in a text becomes a line break. False, table unchanged, when no
  // readable file is at path. A file that cannot be read, or whose text is
  // broken (see language_file_check.h), goes to the problem log with why;
  // what a broken file holds is still taken.
  bool LoadFile(const std::string& path);
  // Where the problems of language files go (path, reason); none: nowhere.
  using ProblemLog = std::function<void(const std::string& path, const std::string& reason)>;
  void SetProblemLog(ProblemLog log) { problemLog_ = std::move(log); }
  void SetText(const char* key, const std::string& text);
  // Rebuilds the table for the language (0: the thread locale): default
  // file, then primary-language file (the identifier becomes id & 0xFFFF),
  // then full-language file (the identifier becomes id).
  void SetLanguage(int id);

  std::string GetText(const char* key) const;
  std::string GetText(const std::string& key) const { return GetText(key.c_str()); }
  // The key's text with each "$(NAME)" replaced by the value of the line
  // "NAME=value" of parameters (lines end in "\n"; a later line of one name
  // wins; names and values are taken exactly). An unknown name stays in the
  // text without "$(" and ")"; a "$(" that no ")" follows is dropped.
  // Values are expanded again, up to kMaxExpansions replacements and
  // kMaxExpandedLength bytes; beyond that the text is returned as it stands.
  std::string GetTextWithParams(const char* key, const std::string& parameters) const;
  std::string GetTextWithParams(const std::string& key, const std::string& parameters) const {
    return GetTextWithParams(key.c_str(), parameters);
  }
  bool HasText(const char* key) const;
  bool HasText(const std::string& key) const { return HasText(key.c_str()); }
  int GetLanguageID() const { return languageId_; }

  // Appends "<Default>" (identifier 0) and one item per language file other
  // than the default one, in name order. Always true.
  bool EnumLanguages(std::vector<LanguageItem>* list) const;

  // Names of languages and countries, in English or in the language itself
  // (UTF-8); empty when the identifier names none known here.
  static std::string GetPrimaryLanguageName(int id, bool english);
  static std::string GetLanguageName(int id, bool english);
  static std::string GetCountryName(int id, bool english);

  // A byte count for display: "999 B", "12 kB", "1.5 MB", "4.29 GB" (fixed
  // units, "." as decimal point whatever the locale).
  std::string FormatSize(const std::uint64_t& bytes) const;

  // Fills placeholders of text from a parameter text, as GetTextWithParams.
  static std::string ExpandParameters(std::string text, const std::string& parameters);

 private:
  void ReportProblem(const std::string& path, const std::string& reason) const;

  std::map<std::string, std::string> table_;
  int languageId_ = 0;
  ProblemLog problemLog_;
};

// The program's one language table, created before the main routine runs
// and never deleted.
extern CLanguage* AppLanguage;
CLanguage* CreateLanguageInstance();

// The folder of the language files ("LNG/" under the data folder), and the
// path of the file with that name in it, found without regard to case as
// on the system the files come from ("" when there is none).
std::string LanguageFolder();
std::string FindLanguageFile(const std::string& fileName);
