/*
 * Checks whether a language file's text looks like a whole profile and returns the first problem
 * in words, or an empty string. A scan of every byte for control characters comes first. A line
 * walk then counts entries and bad lines, trimming spaces, tabs and carriage returns so that CRLF
 * files pass. The empty and cut-short checks come last.
 */
#include "gui/config/language_file_check.h"

#include <cstddef>

namespace {

constexpr std::string_view kBlanks = " \t\r";

std::string_view Trim(std::string_view s) {
  const std::size_t b = s.find_first_not_of(kBlanks);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kBlanks) - b + 1);
}

}  // namespace

std::string LanguageFileProblem(std::string_view text) {
  // Control characters other than tabs and line ends: binary data.
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && c != '\t' && c != '\r' && c != '\n') return "it holds binary data, not text";
  }
  // The UTF-8 byte order mark is dropped only after the control-character scan; its bytes are all
  // 0x80 or above, so that scan does not flag them.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::size_t entries = 0, badLines = 0, firstBad = 0, lineNumber = 0;
  bool inSection = false;
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = Trim(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    ++lineNumber;
    bool bad = false;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      bad = line.find(']') == std::string_view::npos;
      inSection = inSection || !bad;
    } else if (!inSection || line.find('=') == std::string_view::npos ||
               Trim(line.substr(0, line.find('='))).empty()) {
      bad = true;
    } else {
      ++entries;
    }
    if (bad && badLines++ == 0) firstBad = lineNumber;
  }
  if (badLines > 0) {
    return std::to_string(badLines) + " of its " + std::to_string(lineNumber) +
           " lines are neither a [section], a comment nor name=value (the first is line " +
           std::to_string(firstBad) + ")";
  }
  if (entries == 0) return "it holds no texts";
  // This is reached only with at least one entry, so text is not empty here and back() is valid.
  if (text.back() != '\n') return "its last line has no end: the file may be cut short";
  return {};
}
