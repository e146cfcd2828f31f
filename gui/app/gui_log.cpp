/*
 * Keeps one engine pointer for the whole process. LogMain passes each line to that engine when one
 * is set; otherwise it writes the line to the debug output, prefixed with the category in
 * brackets.
 */
#include "gui/app/gui_log.h"

#include "platform/debug_output.h"
#include "plugin/zorvanta.h"

namespace {
CZorvanta* g_engine = nullptr;
}

void SetLogEngine(CZorvanta* engine) { g_engine = engine; }
CZorvanta* GetLogEngine() { return g_engine; }

void LogMain(int level, const std::string& text) {
  if (g_engine != nullptr) {
    g_engine->Log(kGuiLogCategory, level, text.c_str());
  } else {
    plat::OutputDebugString(std::string("[") + kGuiLogCategory + "] " + text);
  }
}
