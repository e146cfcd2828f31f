#pragma once
// CIniFile: a profile file (the settings file "ZV.CFG", the language files)
// with the rules of the Windows profile functions, held in memory.
//
// Reading rules: a line "[name]" opens a section (the name is what stands
// between "[" and the first "]", trimmed); a line "key=value" in a section is
// an entry (key before the first "=", both sides trimmed); a line whose first
// non-blank character is ";" is a comment; anything else, and entries before
// the first section, are ignored. Section and key names compare without
// regard to ASCII case, and the first section or entry of a name wins. A
// value enclosed in one pair of double quotes loses that pair, which is how a
// value keeps leading or trailing blanks. There are no inline comments and no
// list or escape processing. Texts are byte strings; a UTF-8 byte-order mark
// at the start is skipped.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class CIniFile {
 public:
  // Larger files are refused: a profile file is a few kilobytes.
  static constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;

  CIniFile() = default;

  // Replaces the contents with the parsed text.
  void Parse(std::string_view text);
  // Parses the file at path. False (contents emptied) when it cannot be read
  // or is larger than kMaxFileBytes; errno tells why.
  bool LoadFromFile(const std::string& path);

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  // The entry's value, or fallback when the section or key is missing.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;
  // Key names of the section, in file order, each name once (first spelling).
  std::vector<std::string> ReadSection(std::string_view section) const;
  // Section names, in file order, each name once (first spelling).
  std::vector<std::string> ReadSections() const;
  // The names of ReadSections that begin with prefix (compared exactly, case
  // and all), in byte order; cheap however many sections the file has.
  std::vector<std::string> ReadSectionsStartingWith(std::string_view prefix) const;

  // Sets the first entry of that key, or adds one at the end of the section,
  // adding the section at the end of the file when it is missing. False, and
  // nothing changed, when the text cannot be stored so that it reads back
  // unchanged: a line break anywhere, a section name with "]", a key with "=",
  // or a name that is empty, starts with ";" or "[", or has blanks at an end.
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  bool WriteInteger(std::string_view section, std::string_view key, int value);

  // The file's text: sections in order, one "key=value" line each, "\n" ends.
  std::string ToText() const;
  // Writes ToText() to path atomically (see WriteFileAtomically).
  bool SaveToFile(const std::string& path, std::string* error = nullptr) const;

 private:
  struct Entry {
    std::string key;
    std::string value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
    // Lower-cased key -> index of its first entry.
    std::map<std::string, std::size_t, std::less<>> keys;
  };

  const Section* FindSection(std::string_view name) const;
  Section* FindSection(std::string_view name);
  const Entry* FindEntry(std::string_view section, std::string_view key) const;
  Section* AddSection(std::string_view name);
  static void AddEntry(Section* section, std::string_view key, std::string_view value);

  // Sections in file order; a later section of a name already seen is kept
  // but never reached.
  std::vector<Section> sections_;
  // Lower-cased name -> index of the first section of that name.
  std::map<std::string, std::size_t, std::less<>> index_;
  // First spelling -> index, for prefix walks.
  std::map<std::string, std::size_t, std::less<>> spelled_;
};

// ASCII case-insensitive equality, as profile names compare.
bool ProfileNamesEqual(std::string_view a, std::string_view b);
