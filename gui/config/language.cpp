/*
 * Loads translated texts into a key-to-text table. SetLanguage loads 0000.LNG, then up to two
 * files named by the language id in hexadecimal, each later file overriding keys of earlier ones.
 * Each file is read with a size bound, checked, parsed as a profile file and flattened into
 * Section.Key entries. GetText falls back to the key itself, and ExpandParameters fills $(name)
 * placeholders within step and length limits.
 */
#include "gui/config/language.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <utility>

#include "gui/config/atomic_file.h"
#include "gui/config/ini_file.h"
#include "gui/config/language_file_check.h"
#include "gui/config/language_ids.h"
#include "gui/config/util.h"

namespace {

constexpr char kDefaultFile[] = "0000.LNG";

std::string LanguageFileName(int id) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string name(4, '0');
  // Writes the low 16 bits of id as four upper-case hex digits, from the right; 1033 gives
  // 0409.LNG.
  for (int i = 3; i >= 0; --i, id >>= 4) name[i] = kHex[id & 0xF];
  return name + ".LNG";
}

// "????.LNG" without regard to case; the value of the four hexadecimal
// digits, or -1 when they are not all hexadecimal digits.
bool IsLanguageFileName(const std::string& name, int* id) {
  if (name.size() != 8 || !ProfileNamesEqual(name.substr(4), ".LNG")) return false;
  int value = 0;
  for (int i = 0; i < 4; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (!std::isxdigit(c)) {
      *id = -1;
      return true;
    }
    // Example: 0c0a.lng gives 3082.
    value = value * 16 + (std::isdigit(c) ? c - '0' : std::toupper(c) - 'A' + 10);
  }
  *id = value;
  return true;
}

// Each backslash-n becomes a line break, so that "\\n" gives a backslash and
// a line break. One pass from the left: a line break put in never forms a
// new pair with what precedes it, so nothing needs searching again, and a
// long text full of escapes costs time in proportion to its length.
std::string ReplaceLineBreakEscapes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::map<std::string, std::string> ParseParameters(const std::string& parameters) {
  std::map<std::string, std::string> values;
  std::size_t start = 0;
  while (start < parameters.size()) {
    std::size_t end = parameters.find('\n', start);
    if (end == std::string::npos) end = parameters.size();
    const std::string line = parameters.substr(start, end - start);
    const std::size_t equals = line.find('=');
    // Lines split at the first '=', so values may contain '='. A repeated name keeps its last
    // value, and lines without '=' are ignored.
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    start = end + 1;
  }
  return values;
}

// A number in fixed-point notation with the given decimals, "." as decimal
// point whatever the locale.
std::string Fixed(double value, int decimals) {
  char buffer[64];
  const auto end =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return std::string(buffer, end.ptr);
}

}  // namespace

// Built during static initialisation, so the first SetLanguage(0) runs before main.
CLanguage* AppLanguage = CreateLanguageInstance();

CLanguage* CreateLanguageInstance() { return new CLanguage(); }

std::string LanguageFolder() { return GetDataDir() + "LNG/"; }

std::string FindLanguageFile(const std::string& fileName) {
  const std::filesystem::path folder = LanguageFolder();
  std::error_code ec;
  // Whatever stands under the name is the file: one that is no regular file
  // is then refused by the load, which says why, rather than reported as
  // missing.
  if (std::filesystem::exists(folder / fileName, ec)) return folder / fileName;
  // Otherwise the folder is scanned for a case-insensitive match, and the first one in directory
  // order is returned. An unreadable folder ends the scan through ec, giving an empty path.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (ProfileNamesEqual(name, fileName)) return entry.path();
  }
  return {};
}

CLanguage::CLanguage() { SetLanguage(0); }

void CLanguage::LoadDefault() {
  table_.clear();
  const std::string path = FindLanguageFile(kDefaultFile);
  if (!path.empty()) {
    LoadFile(path);
  } else {
    ReportProblem(LanguageFolder() + kDefaultFile, "there is no such file");
  }
  // Set even when 0000.LNG is missing, so a reset always leaves a concrete id.
  languageId_ = lang::kEnglishUnitedStates;
}

void CLanguage::ReportProblem(const std::string& path, const std::string& reason) const {
  if (problemLog_) problemLog_(path, reason);
}

bool CLanguage::LoadFile(const std::string& path) {
  std::string text;
  if (!ReadWholeFile(path, CIniFile::kMaxFileBytes, &text)) {
    ReportProblem(path, ReadFailureReason(errno, CIniFile::kMaxFileBytes));
    return false;
  }
  // A problem found by the check is only reported; the text is still parsed and loaded.
  const std::string problem = LanguageFileProblem(text);
  if (!problem.empty()) ReportProblem(path, problem);
  CIniFile file;
  file.Parse(text);
  for (const std::string& section : file.ReadSections()) {
    for (const std::string& name : file.ReadSection(section)) {
      // Keys join section and name as the file spells them. ReadSection yields each name once, so
      // the first entry of a key supplies the text.
      const std::string key = section + "." + name;
      SetText(key.c_str(), ReplaceLineBreakEscapes(file.ReadString(section, name, key)));
    }
  }
  return true;
}

void CLanguage::SetText(const char* key, const std::string& text) {
  table_[key != nullptr ? key : ""] = text;
}

void CLanguage::SetLanguage(int id) {
  if (id == 0) id = lang::GetThreadLocale();
  // Both paths are found before LoadDefault clears the table. The primary file uses the masked id,
  // the full file the whole id. Each file that loads sets languageId_, so the last successful load
  // decides it.
  const std::string primary = FindLanguageFile(LanguageFileName(id & lang::kPrimaryLanguageMask));
  const std::string full = FindLanguageFile(LanguageFileName(id & lang::kLanguageMask));
  LoadDefault();
  if (!primary.empty() && LoadFile(primary)) languageId_ = id & lang::kLanguageMask;
  if (!full.empty() && LoadFile(full)) languageId_ = id;
}

std::string CLanguage::GetText(const char* key) const {
  if (key == nullptr) key = "";
  const auto found = table_.find(key);
  // A missing key returns the key itself, so an untranslated text shows its key rather than
  // nothing.
  return found != table_.end() ? found->second : std::string(key);
}

bool CLanguage::HasText(const char* key) const { return key != nullptr && table_.count(key) != 0; }

std::string CLanguage::GetTextWithParams(const char* key, const std::string& parameters) const {
  return ExpandParameters(GetText(key), parameters);
}

std::string CLanguage::ExpandParameters(std::string text, const std::string& parameters) {
  const std::map<std::string, std::string> values = ParseParameters(parameters);
  // Each step handles the leftmost placeholder and searches again from the start, so a substituted
  // value containing $( is expanded in turn, up to kMaxExpansions steps. Example: Hi $(name) with
  // name=Ann gives Hi Ann.
  for (int step = 0; step < kMaxExpansions; ++step) {
    const std::size_t open = text.find("$(");
    if (open == std::string::npos) break;
    const std::size_t close = text.find(')', open + 2);
    // An unclosed $( loses its two characters, and the rest stays as text.
    if (close == std::string::npos) {
      text.erase(open, 2);
      continue;
    }
    const auto value = values.find(text.substr(open + 2, close - open - 2));
    if (value == values.end()) {
      // An unknown name stays but loses $( and ), so $(x) becomes x. The closing bracket is erased
      // first so that the opening position stays valid.
      text.erase(close, 1);
      text.erase(open, 2);
      continue;
    }
    const std::size_t placeholder = close - open + 1;
    // Expansion stops, leaving the rest unexpanded, when the result would exceed
    // kMaxExpandedLength.
    if (text.size() - placeholder + value->second.size() > kMaxExpandedLength) break;
    text.replace(open, placeholder, value->second);
  }
  return text;
}

bool CLanguage::EnumLanguages(std::vector<LanguageItem>* list) const {
  // The default comes first with id 0. Id 0 and names that are not hexadecimal are filtered below,
  // so 0000.LNG is not listed again.
  list->push_back({"<Default>", 0});
  std::vector<std::pair<std::string, int>> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(LanguageFolder(), ec)) {
    int id = 0;
    // Files whose name is no hexadecimal number name no language.
    if (IsLanguageFileName(entry.path().filename().string(), &id) && id > 0) {
      files.emplace_back(entry.path().filename().string(), id);
    }
  }
  std::sort(files.begin(), files.end());
  for (const auto& [name, id] : files) {
    std::string text = GetPrimaryLanguageName(id, true);
    // The country is appended only when id has bits outside the primary mask.
    if ((id & ~lang::kPrimaryLanguageMask) != 0) text += " / " + GetCountryName(id, true);
    list->push_back({text, id});
  }
  return !list->empty();
}

std::string CLanguage::GetPrimaryLanguageName(int id, bool english) {
  return GetLanguageName(id & ~0xFC00, english);
}

std::string CLanguage::GetLanguageName(int id, bool english) {
  QLocale::Language language;
  QLocale::Territory territory;
  if (!lang::LocaleForLanguageId(id, &language, &territory)) return {};
  const QString name = english ? QLocale::languageToString(language)
                               : QLocale(language, territory).nativeLanguageName();
  return name.toStdString();
}

std::string CLanguage::GetCountryName(int id, bool english) {
  QLocale::Language language;
  QLocale::Territory territory;
  // An id with no territory, or one the mapping does not know, gives an empty name.
  if (!lang::LocaleForLanguageId(id, &language, &territory) || territory == QLocale::AnyTerritory) {
    return {};
  }
  const QString name = english ? QLocale::territoryToString(territory)
                               : QLocale(language, territory).nativeTerritoryName();
  return name.toStdString();
}

std::string CLanguage::FormatSize(const std::uint64_t& bytes) const {
  // The scaled value is a product with the factor, in extended precision
  // rounded to double, as the display has always computed it.
  const auto scaled = [&](long double factor) {
    return static_cast<double>(static_cast<long double>(bytes) * factor);
  };
  // Boundaries are inclusive and decimal: 1000 prints 1000 B, 1234 prints 1 kB, 2500000 prints 2.5
  // MB with one decimal, and sizes above 10^9 print GB with two.
  if (bytes <= 1000) return std::to_string(bytes) + " B";
  if (bytes <= 1000000) return Fixed(scaled(0.001L), 0) + " kB";
  if (bytes <= 1000000000) return Fixed(scaled(0.000001L), 1) + " MB";
  return Fixed(scaled(0.000000001L), 2) + " GB";
}
