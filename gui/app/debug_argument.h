#pragma once
// The program's one command-line option, "/debug": the debug window shows
// as soon as the main window has started.

#include <string_view>

// True when the argument is "/debug" in any mix of letter case.
bool IsDebugArgument(std::string_view argument);

// Set by the main routine when any argument is "/debug".
extern bool DebugStart;
