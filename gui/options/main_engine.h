#pragma once
// The engine as the option dialogs reach it: the main window's engine
// pointer (TFormMain::Engine), through one accessor that the main routine
// installs and tests replace. The dialogs list the plugins of this engine and
// write their log lines to it.

#include <functional>
#include <string>

class CZorvanta;

using MainEngineAccessor = std::function<CZorvanta*()>;

// Installs the accessor and returns the previous one. Without one (or when
// it answers null) the dialogs list no plugins and their log lines go
// nowhere.
MainEngineAccessor SetMainEngineAccessor(MainEngineAccessor accessor);

// The engine that the accessor answers, or null.
CZorvanta* MainEngine();

// One line of the main engine's log; nothing without an engine.
void LogToMainEngine(const char* category, int level, const std::string& text);
