/*
 * Keeps the one state both settings back ends share: the store that the last load refused. It also
 * holds the helpers both back ends use. A load calls ForgetSettingsFileState, then
 * NoteSettingsStoreUnread or NoteSettingsStoreForeign if it refuses the file. Saves do nothing
 * while UnreadSettingsStore is not null. Every message goes through LogSettingsProblem to the
 * debug output.
 */
#include "gui/config/settings_store.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "gui/config/atomic_file.h"
#include "platform/debug_output.h"

namespace {

// A function-local static shared by both back ends; it starts empty.
std::optional<UnreadStore>& Unread() {
  static std::optional<UnreadStore> unread;
  return unread;
}

}  // namespace

const UnreadStore* UnreadSettingsStore() { return Unread() ? &*Unread() : nullptr; }

void ForgetSettingsFileState() { Unread().reset(); }

void NoteSettingsStoreUnread(const std::string& path, int error, std::size_t maxBytes) {
  Unread() = UnreadStore{path, ReadFailureReason(error, maxBytes)};
  LogSettingsProblem("Couldn't read the settings file " + path + " (" + Unread()->reason +
                     "); the settings are the defaults, and the file is kept as it is");
}

void NoteSettingsStoreForeign(const std::string& path) {
  Unread() = UnreadStore{path, "it holds no settings of this program"};
  LogSettingsProblem("The settings file " + path + " holds no settings of this program; the " +
                     "settings are the defaults, and the file is kept as it is");
}

bool HoldsSettings(std::string_view text, bool anythingTaken) {
  // Checked before anythingTaken, so text holding a NUL is refused even when sections were parsed
  // from it.
  if (text.find('\0') != std::string_view::npos) return false;
  if (anythingTaken) return true;
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  while (!text.empty()) {
    // A last line without a newline runs to the end of the text.
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string_view::npos && line[first] != ';') return false;
  }
  return true;
}

bool IsUnstoredValueName(std::string_view name) {
  return name == "Enabled" || name == "Visible" || name == "SortOrder";
}

int StrToIntDef(std::string_view text, int fallback) {
  // from_chars takes no leading "+", so it is removed here; "+-5" is then refused, since
  // from_chars would read it as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return fallback;
  }
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Rejects empty text, trailing characters as in "12abc", and numbers beyond int range such as
  // "2147483648".
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return fallback;
  return value;
}

void LogSettingsProblem(const std::string& text) { plat::OutputDebugString("[GUI.Main] " + text); }
