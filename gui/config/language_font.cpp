/*
 * Gives a window the language's font, with the family from Font.Name and a point size parsed from
 * Font.Size.
 */
#include "gui/config/language_font.h"

#include <QFont>
#include <QWidget>
#include <charconv>
#include <string>

#include "gui/config/language.h"

namespace {

constexpr int kDefaultPointSize = 8;

// from_chars must use the whole text and give a number above 0, so "11pt" stops early and "0" or
// "" give 8.
int PointSize(const std::string& text) {
  int size = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, size);
  if (error != std::errc() || stop != end || size <= 0) return kDefaultPointSize;
  return size;
}

}  // namespace

void ApplyLanguageFont(QWidget& window) {
  const std::string name = AppLanguage->GetTextWithParams("Font.Name", "");
  if (name.empty()) return;
  QFont font = window.font();
  font.setFamily(QString::fromStdString(name));
  font.setPointSize(PointSize(AppLanguage->GetTextWithParams("Font.Size", "")));
  window.setFont(font);
}
