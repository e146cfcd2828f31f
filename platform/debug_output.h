#pragma once
// Stand-in for the debugger output: every log line of the system passes here.

#include <functional>
#include <string_view>

namespace plat {

// Receives one complete line, without a line end.
using DebugSink = std::function<void(std::string_view line)>;

// Sends a line to the installed sink. Without one, the line goes to standard
// error (followed by a line end) when ZV_DEBUG_OUTPUT is set and not empty,
// and nowhere otherwise.
void OutputDebugString(std::string_view line);

// Whether lines go to standard error when no sink is installed
// (ZV_DEBUG_OUTPUT set and not empty).
bool DebugOutputOnStandardError();

// Installs a sink in place of the default and returns the previous one (empty
// for the default). Tests use it; pass an empty function to restore.
DebugSink SetDebugSink(DebugSink sink);

}  // namespace plat
