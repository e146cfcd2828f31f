#include "tools/zvscan/log_text.h"

#include <cctype>
#include <cstdint>

#include "platform/last_error.h"

namespace zvscan {
namespace {

constexpr char kPluginVersion[] = " Plugin version";

// Gives the version number after " Plugin version" its blank.
void SeparateVersion(std::string* text) {
  const std::size_t at = text->find(kPluginVersion);
  if (at == std::string::npos) return;
  const std::size_t number = at + sizeof kPluginVersion - 1;
  if (number < text->size() && std::isdigit(static_cast<unsigned char>((*text)[number]))) {
    text->insert(number, " ");
  }
}

// Names the code that ends an error line after ": " (the file source puts
// a single quote before it, "...: '5").
void NameErrorCode(std::string* text) {
  if (text->rfind("Error ", 0) != 0 && text->find(" Error ") == std::string::npos) return;
  std::size_t digits = text->size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>((*text)[digits - 1]))) --digits;
  // Codes are 32-bit: more digits are no code.
  if (digits == text->size() || text->size() - digits > 10) return;
  std::size_t code = digits;
  if (code > 0 && (*text)[code - 1] == '-') --code;
  std::size_t tail = code;
  if (tail > 0 && (*text)[tail - 1] == '\'') --tail;
  if (tail < 2 || text->compare(tail - 2, 2, ": ") != 0) return;
  const std::int64_t value = std::stoll(text->substr(code));
  const std::string words = plat::WinErrorText(value);
  const std::string number = "Windows error " + std::to_string(value);
  text->replace(tail, std::string::npos, words == number ? number : words + " (" + number + ")");
}

}  // namespace

std::string ReadableLogText(std::string text) {
  SeparateVersion(&text);
  NameErrorCode(&text);
  return text;
}

}  // namespace zvscan
