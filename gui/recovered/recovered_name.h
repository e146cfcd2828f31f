#pragma once
// How a recovered file is named: its MIME type, class, extension and prefix
// from the content handler and the language, the save folder and its
// category folder, and the number text. Language texts travel with the
// program (in portable mode on the device itself), so every text that becomes
// part of a path is cleaned: it can name no other folder than the one meant.

#include <cstdint>
#include <string>

class CContentHandler;
class CDataStream;
class CLanguage;

// Lower-cases A to Z only, whatever the locale ("MID" stays "mid" under a
// Turkish locale).
std::string AsciiLower(std::string text);

// number in decimal, "0" put in front until it has padding characters.
std::string NumberText(std::int64_t number, std::int64_t padding);

// "/" and NUL become "_", so that the text is one path component at most.
std::string CleanNamePart(std::string text);

// Whether a cleaned text may name a folder of its own: not empty, "." or "..".
bool IsFolderName(const std::string& name);

// A path as the settings may write it, with "\" joins, made a Linux path.
std::string SlashPath(std::string path);

// What a recovered file is, for its name.
struct RecoveredFileKind {
  std::string mimeType;   // the handler's type; empty when it gave none
  std::string mimeClass;  // the type before its first "/"; empty without a type
  std::string extension;  // lower case, cleaned; "xxx" when unknown
  std::string prefix;     // cleaned
};

// Asks the handler for the window's MIME type and the type's extension and
// takes the prefix from the language ("Generic.FilePrefix_" + class, else
// "Generic.FilePrefix_Unknown", else "FILE"). Logs under "GUI.Main" what is
// missing: no type (level 4, naming the handler), no extension (level 4,
// naming the type), no prefix for the class (level 3).
RecoveredFileKind DescribeRecoveredFile(CContentHandler* handler, CDataStream* window,
                                        const CLanguage& language);

// The save folder: the stored one with "/" joins, or, when none is stored,
// defaultBase (ending in "/") + the language's "Generic.DefaultRecoveredDirName";
// without a final "/".
std::string RecoveredFilesFolder(const std::string& storedFolder, const std::string& defaultBase,
                                 const CLanguage& language);

// The folder that a file of kind goes into: the save folder, or, when
// categorized and the type has a class, its "Generic.CategoryDir_" + class
// folder below it. A category text that cleans to no folder name puts the
// file into the save folder itself, with a level-4 line.
std::string RecoveredFileFolder(const std::string& saveFolder, bool categorized,
                                const RecoveredFileKind& kind, const CLanguage& language);
