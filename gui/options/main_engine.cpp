/*
 * Keeps the engine accessor in a function-local static: SetMainEngineAccessor swaps it and returns
 * the old one, and the other two functions call it only when one is installed.
 */
#include "gui/options/main_engine.h"

#include <utility>

#include "plugin/zorvanta.h"

namespace {

MainEngineAccessor& Accessor() {
  static MainEngineAccessor accessor;
  return accessor;
}

}  // namespace

MainEngineAccessor SetMainEngineAccessor(MainEngineAccessor accessor) {
  return std::exchange(Accessor(), std::move(accessor));
}

CZorvanta* MainEngine() { return Accessor() ? Accessor()() : nullptr; }

void LogToMainEngine(const char* category, int level, const std::string& text) {
  if (CZorvanta* engine = MainEngine()) engine->Log(category, level, text.c_str());
}
