#include "platform/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace plat {
namespace {

// Never destroyed: plugin libraries log from their unload destructors at
// process end, after the function-local statics of every library are gone.
DebugSink& InstalledSink() {
  static DebugSink* sink = new DebugSink;
  return *sink;
}

}  // namespace

bool DebugOutputOnStandardError() {
  const char* value = std::getenv("ZV_DEBUG_OUTPUT");
  return value != nullptr && *value != '\0';
}

void OutputDebugString(std::string_view line) {
  if (const DebugSink& sink = InstalledSink()) {
    sink(line);
    return;
  }
  if (DebugOutputOnStandardError()) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
  }
}

DebugSink SetDebugSink(DebugSink sink) { return std::exchange(InstalledSink(), std::move(sink)); }

}  // namespace plat
