#include "gui/config/ini_file.h"

#include "gui/config/atomic_file.h"

namespace {

constexpr std::string_view kBlanks = " \t\r\n\f\v";

std::string_view Trim(std::string_view s) {
  std::size_t b = s.find_first_not_of(kBlanks);
  if (b == std::string_view::npos) return {};
  std::size_t e = s.find_last_not_of(kBlanks);
  return s.substr(b, e - b + 1);
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

bool IsStorableName(std::string_view name) {
  if (name.empty() || HasLineBreak(name)) return false;
  if (name.front() == ';' || name.front() == '[') return false;
  return Trim(name).size() == name.size();
}

// A value that reading would change (blanks at an end, or an enclosing pair
// of quotes of its own) is written inside one extra pair of quotes.
std::string QuoteIfNeeded(std::string_view value) {
  bool needs =
      !value.empty() && (Trim(value).size() != value.size() ||
                         (value.size() >= 2 && value.front() == '"' && value.back() == '"'));
  std::string out;
  if (needs) out += '"';
  out.append(value);
  if (needs) out += '"';
  return out;
}

}  // namespace

bool ProfileNamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

void CIniFile::Parse(std::string_view text) {
  sections_.clear();
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  Section* current = nullptr;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      std::size_t close = line.find(']');
      if (close == std::string_view::npos) continue;
      std::string_view name = Trim(line.substr(1, close - 1));
      // A later section of a name already seen is kept apart and never
      // reached, as the first one of a name wins.
      sections_.push_back(Section{std::string(name), {}});
      current = &sections_.back();
      continue;
    }
    std::size_t eq = line.find('=');
    if (current == nullptr || eq == std::string_view::npos) continue;
    std::string_view value = Trim(line.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    current->entries.push_back(Entry{std::string(Trim(line.substr(0, eq))), std::string(value)});
  }
}

bool CIniFile::LoadFromFile(const std::string& path) {
  std::string text;
  sections_.clear();
  if (!ReadWholeFile(path, kMaxFileBytes, &text)) return false;
  Parse(text);
  return true;
}

const CIniFile::Section* CIniFile::FindSection(std::string_view name) const {
  for (const Section& s : sections_) {
    if (ProfileNamesEqual(s.name, name)) return &s;
  }
  return nullptr;
}

CIniFile::Section* CIniFile::FindSection(std::string_view name) {
  return const_cast<Section*>(static_cast<const CIniFile*>(this)->FindSection(name));
}

bool CIniFile::SectionExists(std::string_view section) const {
  return FindSection(section) != nullptr;
}

bool CIniFile::ValueExists(std::string_view section, std::string_view key) const {
  const Section* s = FindSection(section);
  if (s == nullptr) return false;
  for (const Entry& e : s->entries) {
    if (ProfileNamesEqual(e.key, key)) return true;
  }
  return false;
}

std::string CIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view fallback) const {
  if (const Section* s = FindSection(section)) {
    for (const Entry& e : s->entries) {
      if (ProfileNamesEqual(e.key, key)) return e.value;
    }
  }
  return std::string(fallback);
}

std::vector<std::string> CIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  const Section* s = FindSection(section);
  if (s == nullptr) return keys;
  for (const Entry& e : s->entries) {
    bool seen = false;
    for (const std::string& k : keys) seen = seen || ProfileNamesEqual(k, e.key);
    if (!seen) keys.push_back(e.key);
  }
  return keys;
}

std::vector<std::string> CIniFile::ReadSections() const {
  std::vector<std::string> names;
  for (const Section& s : sections_) {
    if (FindSection(s.name) == &s) names.push_back(s.name);
  }
  return names;
}

bool CIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  if (!IsStorableName(section) || section.find(']') != std::string_view::npos) return false;
  if (!IsStorableName(key) || key.find('=') != std::string_view::npos) return false;
  if (HasLineBreak(value)) return false;
  Section* s = FindSection(section);
  if (s == nullptr) {
    sections_.push_back(Section{std::string(section), {}});
    s = &sections_.back();
  }
  for (Entry& e : s->entries) {
    if (ProfileNamesEqual(e.key, key)) {
      e.value = std::string(value);
      return true;
    }
  }
  s->entries.push_back(Entry{std::string(key), std::string(value)});
  return true;
}

bool CIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  return WriteString(section, key, std::to_string(value));
}

std::string CIniFile::ToText() const {
  std::string out;
  for (const Section& s : sections_) {
    if (!out.empty()) out += '\n';
    out += '[' + s.name + "]\n";
    for (const Entry& e : s.entries) out += e.key + '=' + QuoteIfNeeded(e.value) + '\n';
  }
  return out;
}

bool CIniFile::SaveToFile(const std::string& path, std::string* error) const {
  return WriteFileAtomically(path, ToText(), error);
}
