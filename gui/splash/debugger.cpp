/*
 * Reads this process's kernel status text and reports a debugger when its TracerPid line holds any
 * digit from 1 to 9; RunsUnderDebugger passes the whole file to TracerPidIsSet.
 */
#include "gui/splash/debugger.h"

#include <fstream>
#include <iterator>
#include <string>

bool TracerPidIsSet(std::string_view status) {
  constexpr std::string_view kKey = "TracerPid:";
  std::size_t at = 0;
  while (at < status.size()) {
    std::size_t end = status.find('\n', at);
    if (end == std::string_view::npos) end = status.size();
    const std::string_view line = status.substr(at, end - at);
    // Only the first line that starts with the key decides, so a value of 0 gives false.
    if (line.substr(0, kKey.size()) == kKey) {
      for (char c : line.substr(kKey.size())) {
        if (c >= '1' && c <= '9') return true;
      }
      return false;
    }
    at = end + 1;
  }
  return false;
}

bool RunsUnderDebugger() {
  std::ifstream in("/proc/self/status");
  const std::string text(std::istreambuf_iterator<char>(in), {});
  return TracerPidIsSet(text);
}
