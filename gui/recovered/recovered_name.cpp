/*
 * Builds the parts of a recovered file's name and folder. DescribeRecoveredFile asks a content
 * handler for the MIME type and its extension, and looks up a prefix for the type's class in the
 * language. RecoveredFilesFolder and RecoveredFileFolder turn the stored or default save folder
 * and a per-class category text into a path. NumberText gives the zero-padded counter. Every
 * handler or language text that ends up in a path first goes through CleanNamePart, and folder
 * texts must also pass IsFolderName before they become a folder.
 */
#include "gui/recovered/recovered_name.h"

#include <algorithm>

#include "gui/app/gui_log.h"
#include "gui/config/language.h"
#include "gui/recovered/save_folder.h"
#include "plugin/content_handler.h"
#include "plugin/plugin_base.h"

namespace {

// The handlers' text buffers hold 1024 bytes; the last stays a terminator.
constexpr std::size_t kHandlerBuffer = 1024;
// Used when the handler gives no type and when the extension comes back empty; the "XXX" fallback
// below also lower-cases to it, so one comparison covers all three for the log line.
constexpr char kUnknownExtension[] = "xxx";
constexpr char kUnknownPrefixKey[] = "Generic.FilePrefix_Unknown";
// Prefix used when the language lacks even the unknown-prefix text.
constexpr char kLastResortPrefix[] = "FILE";

std::string UnknownPrefix(const CLanguage& language) {
  if (!language.HasText(kUnknownPrefixKey)) return kLastResortPrefix;
  return language.GetText(kUnknownPrefixKey);
}

// Searches only the first 1023 bytes, so a handler that fills the buffer without a terminator
// still yields at most 1023 characters and nothing past the array is read.
std::string FromBuffer(const char (&buffer)[kHandlerBuffer]) {
  return std::string(buffer, std::find(buffer, buffer + kHandlerBuffer - 1, '\0'));
}

}  // namespace

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    // A plain range test instead of tolower, so the C library's locale cannot change the result.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string NumberText(std::int64_t number, std::int64_t padding) {
  std::string text = std::to_string(number);
  // Zero or negative padding adds nothing, and the unsigned cast is reached only for positive
  // padding. For example, 42 with padding 6 gets four zeros in front and becomes "000042"; 12345
  // with padding 4 stays as it is.
  if (padding > 0 && static_cast<std::uint64_t>(padding) > text.size()) {
    text.insert(0, static_cast<std::size_t>(padding) - text.size(), '0');
  }
  return text;
}

std::string CleanNamePart(std::string text) {
  for (char& c : text) {
    // Only "/" and NUL are replaced, so "." and ".." survive; that is why folder texts are also
    // checked with IsFolderName.
    if (c == '/' || c == '\0') c = '_';
  }
  return text;
}

bool IsFolderName(const std::string& name) { return !name.empty() && name != "." && name != ".."; }

std::string SlashPath(std::string path) {
  // Only backslashes change; a drive prefix such as "D:" is kept as it is.
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

RecoveredFileKind DescribeRecoveredFile(CContentHandler* handler, CDataStream* window,
                                        const CLanguage& language) {
  RecoveredFileKind kind;
  char type[kHandlerBuffer] = "";
  // The buffer starts empty, so FromBuffer reads "" if the handler succeeds without writing
  // anything.
  if (!handler->GetMimeType(window, type)) {
    LogMain(4, std::string("Content handler ") + handler->GetName() +
                   " couldn't get mimetype for recovered file");
    kind.extension = kUnknownExtension;
    kind.prefix = CleanNamePart(UnknownPrefix(language));
    return kind;
  }
  kind.mimeType = FromBuffer(type);
  char extension[kHandlerBuffer] = "";
  const bool known = handler->GetExtension(kind.mimeType.c_str(), extension);
  // An unknown extension becomes "XXX" and is lower-cased to kUnknownExtension, so it reaches the
  // log check below just like an empty answer does.
  kind.extension = CleanNamePart(AsciiLower(known ? FromBuffer(extension) : "XXX"));
  if (kind.extension.empty()) kind.extension = kUnknownExtension;
  if (kind.extension == kUnknownExtension) {
    LogMain(4, "Couldn't get extension for mime type " + kind.mimeType);
  }
  // find gives npos when the type has no "/", so the whole type becomes the class; "image/jpeg"
  // gives "image".
  kind.mimeClass = kind.mimeType.substr(0, kind.mimeType.find('/'));
  const std::string prefixKey = "Generic.FilePrefix_" + kind.mimeClass;
  if (language.HasText(prefixKey)) {
    kind.prefix = CleanNamePart(language.GetText(prefixKey));
  } else {
    LogMain(3, "Couldn't get prefix for mime class " + kind.mimeClass);
    kind.prefix = CleanNamePart(UnknownPrefix(language));
  }
  return kind;
}

std::string RecoveredFilesFolder(const std::string& storedFolder, const std::string& defaultBase,
                                 const CLanguage& language) {
  // Without a final "/": the folders and files below are joined with one.
  if (!storedFolder.empty()) return WithoutFinalSlashes(SlashPath(storedFolder));
  // A name that cleans to "", "." or ".." is not used, and defaultBase alone is taken.
  std::string name = CleanNamePart(language.GetText("Generic.DefaultRecoveredDirName"));
  // For example, nothing stored, base "/home/u/Pictures/" and name "Recovered Files" give
  // "/home/u/Pictures/Recovered Files".
  return WithoutFinalSlashes(IsFolderName(name) ? defaultBase + name : defaultBase);
}

std::string RecoveredFileFolder(const std::string& saveFolder, bool categorized,
                                const RecoveredFileKind& kind, const CLanguage& language) {
  // Without a class (no MIME type) there is no category key to look up.
  if (!categorized || kind.mimeClass.empty()) return saveFolder;
  // As the tests expect, a class without a category text gets back the key text itself, so such
  // files go into a folder named after the key.
  const std::string category = CleanNamePart(language.GetText("Generic.CategoryDir_" + kind.mimeClass));
  if (!IsFolderName(category)) {
    LogMain(4, "Category folder name '" + category + "' of mime class " + kind.mimeClass +
                   " names no folder; the file goes into the save folder");
    return saveFolder;
  }
  // saveFolder comes from RecoveredFilesFolder without a final "/", so a single "/" joins the two.
  return saveFolder + "/" + category;
}
