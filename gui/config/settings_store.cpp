#include "gui/config/settings_store.h"

#include <charconv>

#include "platform/debug_output.h"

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
