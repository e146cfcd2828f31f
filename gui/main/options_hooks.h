#pragma once
// What the main window asks of the options dialog: filling it and storing
// it during the deferred start-up, showing it for the Options action, and
// applying the language to it and the other dialogs. The dialogs install
// their parts as they are created; until then LoadOptions applies nothing,
// SaveOptions only saves the user settings, and the rest do nothing.

#include <functional>
#include <vector>

struct TOptionsHooks {
  std::function<void()> LoadOptions;
  std::function<void()> SaveOptions;
  // Shows the options dialog modally; its result is not used.
  std::function<void()> ShowOptions;
  // Each dialog's ApplyLanguage, run after the main window's own.
  std::vector<std::function<void()>> ApplyLanguage;
};

TOptionsHooks& OptionsHooks();

// The start-up's steps 5 and 6 and the Options action's steps, through the
// hooks or the stand-ins.
void RunLoadOptions();
void RunSaveOptions();
void RunShowOptions();
void RunDialogsApplyLanguage();
