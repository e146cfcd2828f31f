/*
 * Builds the text that fills the language table's name and version placeholders. The program
 * file's product version is read and split into four 16-bit parts. These are joined with the
 * branded or language-supplied short and long names into four "KEY=value" lines. AppNameParameters
 * finds the running program through /proc/self/exe and passes its path to AppNameParametersFor.
 */
#include "gui/config/language_texts.h"

#include <filesystem>

#include "gui/config/language.h"
#include "gui/config/system_queries.h"
#include "gui/config/util.h"

namespace {

// The product's name from the branding value, or from the language when
// the branding leaves it empty.
std::string ApplicationName(const char* brandingPath, const char* languageKey) {
  // GetValueByPath is the strict lookup, so a branding tree without this path ends the process
  // instead of falling back to the language.
  std::string name = OEMConfig->GetValueByPath(brandingPath)->GetString();
  return name.empty() ? AppLanguage->GetText(languageKey) : name;
}

}  // namespace

bool AppNameParametersFor(const std::string& programFile, std::string& out) {
  VSFixedFileInfo info{};
  if (!GetFixedFileInfo(programFile, &info)) return false;
  // Each 32-bit half holds two parts, high 16 bits first: MS 0x00030002 and LS 0x00010000 give
  // SHORTVERSION=3.2 and LONGVERSION=3.2.1.0.
  const std::string a = std::to_string(info.dwProductVersionMS >> 16);
  const std::string b = std::to_string(info.dwProductVersionMS & 0xFFFF);
  const std::string c = std::to_string(info.dwProductVersionLS >> 16);
  const std::string d = std::to_string(info.dwProductVersionLS & 0xFFFF);
  out.clear();
  out += "SHORTAPPNAME=" +
         ApplicationName("Settings/ShortApplicationName", "Generic.ShortApplicationName") + "\n";
  out += "LONGAPPNAME=" +
         ApplicationName("Settings/LongApplicationName", "Generic.LongApplicationName") + "\n";
  out += "SHORTVERSION=" + a + "." + b + "\n";
  out += "LONGVERSION=" + a + "." + b + "." + c + "." + d + "\n";
  return true;
}

bool AppNameParameters(std::string& out) {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return false;
  return AppNameParametersFor(program.string(), out);
}
