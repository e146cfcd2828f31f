/*
 * Holds a profile file as sections in file order, each keeping its entries in order plus a
 * lower-cased key index. AddSection and AddEntry, used by both Parse and WriteString, keep the
 * first-wins rule, so the indexes never lead to a later duplicate. ToText still writes every
 * stored section and entry.
 */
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

// Refuses names that reading would not give back: Parse trims names, takes a leading ';' as a
// comment and a leading '[' as a section.
bool IsStorableName(std::string_view name) {
  if (name.empty() || HasLineBreak(name)) return false;
  if (name.front() == ';' || name.front() == '[') return false;
  return Trim(name).size() == name.size();
}

// A value that reading would change (blanks at an end, or an enclosing pair
// of quotes of its own) is written inside one extra pair of quotes.
std::string QuoteIfNeeded(std::string_view value) {
  // Example: a value with two leading blanks is written inside quotes. A value already enclosed in
  // quotes gains a second pair, because reading strips only one. A lone quote character is shorter
  // than 2 and is written bare, as reading leaves it.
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

// Only A-Z are folded, so bytes outside ASCII must match exactly.
bool ProfileNamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

namespace {

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

}  // namespace

// Every section is appended, but only the first of a lower-cased name enters index_, and with its
// spelling spelled_. A later duplicate gets a slot that no lookup returns.
CIniFile::Section* CIniFile::AddSection(std::string_view name) {
  sections_.push_back(Section{std::string(name), {}, {}});
  std::size_t at = sections_.size() - 1;
  if (index_.emplace(LowerAscii(name), at).second) spelled_.emplace(std::string(name), at);
  return &sections_.back();
}

void CIniFile::AddEntry(Section* section, std::string_view key, std::string_view value) {
  section->entries.push_back(Entry{std::string(key), std::string(value)});
  // emplace never overwrites, so a repeated key keeps pointing at its first entry.
  section->keys.emplace(LowerAscii(key), section->entries.size() - 1);
}

void CIniFile::Parse(std::string_view text) {
  sections_.clear();
  index_.clear();
  spelled_.clear();
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  Section* current = nullptr;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    // Trimming removes the carriage return of a CRLF line as well as indentation.
    std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      std::size_t close = line.find(']');
      // A line with '[' but no ']' is skipped and current stays unchanged, so later entries still
      // go to the previous section.
      if (close == std::string_view::npos) continue;
      current = AddSection(Trim(line.substr(1, close - 1)));
      continue;
    }
    std::size_t eq = line.find('=');
    if (current == nullptr || eq == std::string_view::npos) continue;
    std::string_view value = Trim(line.substr(eq + 1));
    // Only one enclosing pair is removed: a value stored with two pairs reads back with one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    AddEntry(current, Trim(line.substr(0, eq)), value);
  }
}

bool CIniFile::LoadFromFile(const std::string& path) {
  std::string text;
  // Emptied first so that a failed read leaves no earlier contents behind.
  Parse("");
  if (!ReadWholeFile(path, kMaxFileBytes, &text)) return false;
  Parse(text);
  return true;
}

const CIniFile::Section* CIniFile::FindSection(std::string_view name) const {
  auto it = index_.find(LowerAscii(name));
  return it == index_.end() ? nullptr : &sections_[it->second];
}

CIniFile::Section* CIniFile::FindSection(std::string_view name) {
  return const_cast<Section*>(static_cast<const CIniFile*>(this)->FindSection(name));
}

const CIniFile::Entry* CIniFile::FindEntry(std::string_view section, std::string_view key) const {
  const Section* s = FindSection(section);
  if (s == nullptr) return nullptr;
  auto it = s->keys.find(LowerAscii(key));
  return it == s->keys.end() ? nullptr : &s->entries[it->second];
}

bool CIniFile::SectionExists(std::string_view section) const {
  return FindSection(section) != nullptr;
}

bool CIniFile::ValueExists(std::string_view section, std::string_view key) const {
  return FindEntry(section, key) != nullptr;
}

std::string CIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view fallback) const {
  const Entry* e = FindEntry(section, key);
  return e != nullptr ? e->value : std::string(fallback);
}

std::vector<std::string> CIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  const Section* s = FindSection(section);
  if (s == nullptr) return keys;
  // The key index points at position i only for the first entry of a lower-cased key, so later
  // spellings are skipped; each check is one map lookup.
  for (std::size_t i = 0; i < s->entries.size(); ++i) {
    // Only the first entry of a key counts.
    if (s->keys.find(LowerAscii(s->entries[i].key))->second == i) keys.push_back(s->entries[i].key);
  }
  return keys;
}

std::vector<std::string> CIniFile::ReadSections() const {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    if (index_.find(LowerAscii(sections_[i].name))->second == i) names.push_back(sections_[i].name);
  }
  return names;
}

std::vector<std::string> CIniFile::ReadSectionsStartingWith(std::string_view prefix) const {
  std::vector<std::string> names;
  // spelled_ is sorted by bytes, so all names with the prefix form one run starting at
  // lower_bound, and the walk stops at the first name without it. Case-only duplicates are never
  // in spelled_.
  for (auto it = spelled_.lower_bound(prefix);
       it != spelled_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
    names.push_back(it->first);
  }
  return names;
}

bool CIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // All checks come before any change, so a refused write adds neither a section nor an entry.
  if (!IsStorableName(section) || section.find(']') != std::string_view::npos) return false;
  if (!IsStorableName(key) || key.find('=') != std::string_view::npos) return false;
  if (HasLineBreak(value)) return false;
  Section* s = FindSection(section);
  if (s == nullptr) s = AddSection(section);
  // The key is matched without regard to case and keeps its stored spelling; only the value
  // changes.
  auto it = s->keys.find(LowerAscii(key));
  if (it != s->keys.end()) {
    s->entries[it->second].value = std::string(value);
  } else {
    AddEntry(s, key, value);
  }
  return true;
}

bool CIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  return WriteString(section, key, std::to_string(value));
}

std::string CIniFile::ToText() const {
  std::string out;
  for (const Section& s : sections_) {
    // A blank line separates sections. Later duplicate sections are written too, though lookups
    // never reach them.
    if (!out.empty()) out += '\n';
    out += '[' + s.name + "]\n";
    for (const Entry& e : s.entries) out += e.key + '=' + QuoteIfNeeded(e.value) + '\n';
  }
  return out;
}

bool CIniFile::SaveToFile(const std::string& path, std::string* error) const {
  return WriteFileAtomically(path, ToText(), error);
}
