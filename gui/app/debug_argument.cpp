/*
 * Recognises the debug option by exact length and a case-blind compare.
 */
#include "gui/app/debug_argument.h"

#include <strings.h>

bool DebugStart = false;

bool IsDebugArgument(std::string_view argument) {
  constexpr std::string_view kDebug = "/debug";
  // The size check keeps "/debugx" out, since strncasecmp compares only six characters.
  return argument.size() == kDebug.size() &&
         ::strncasecmp(argument.data(), kDebug.data(), kDebug.size()) == 0;
}
