#pragma once
// The program's own log lines, under the category "GUI.Main". They go
// through the engine once the main window has it (so the debug window lists
// them), and straight to the debug output before that.

#include <string>

class CZorvanta;

inline constexpr char kGuiLogCategory[] = "GUI.Main";

// Set by the main window when it gets the engine; null: none yet.
void SetLogEngine(CZorvanta* engine);
CZorvanta* GetLogEngine();

// Levels as the engine's: 3 milestones, 4 problems, 5 uncaught exceptions.
void LogMain(int level, const std::string& text);
