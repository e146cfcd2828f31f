#include "gui/config/settings_store.h"

#include <charconv>
#include <optional>

#include "gui/config/atomic_file.h"
#include "platform/debug_output.h"

namespace {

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

bool IsUnstoredValueName(std::string_view name) {
  return name == "Enabled" || name == "Visible" || name == "SortOrder";
}

int StrToIntDef(std::string_view text, int fallback) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return fallback;
  }
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return fallback;
  return value;
}

void LogSettingsProblem(const std::string& text) { plat::OutputDebugString("[GUI.Main] " + text); }
