#pragma once
// Captures the debug output of this library's platform layer while alive.

#include <string>
#include <vector>

#include "platform/debug_output.h"

namespace zvtest {

class DebugOutputCapture {
 public:
  DebugOutputCapture();
  ~DebugOutputCapture();
  DebugOutputCapture(const DebugOutputCapture&) = delete;
  DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

  std::vector<std::string> lines;

 private:
  plat::DebugSink previous_;
};

}  // namespace zvtest
