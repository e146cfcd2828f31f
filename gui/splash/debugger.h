#pragma once
// Whether the process runs under a debugger: a non-zero "TracerPid" in the
// kernel's status text of the process.

#include <string_view>

// From the text of /proc/<pid>/status; false when the line is missing.
bool TracerPidIsSet(std::string_view statusText);
// For this process.
bool RunsUnderDebugger();
