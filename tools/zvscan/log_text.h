#pragma once
// The engine's log lines as zvscan shows them to a reader. The engine's
// texts stay as they are in the log (the program and its tests read them);
// on standard error zvscan names a Windows error code that ends an error
// line in words, as the program's window names one, and gives the refused
// plugin's version its blank.

#include <string>

namespace zvscan {

// text with a trailing error code named ("...: 1117", "...: '5" become
// "...: <words> (Windows error 1117)") when it is an error line, and with a
// blank after " Plugin version" where a version number follows directly.
std::string ReadableLogText(std::string text);

}  // namespace zvscan
