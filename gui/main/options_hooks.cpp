/*
 * Keeps one process-wide table of optional hooks and runs each one only if it is installed. Saving
 * falls back to SaveUserConfig, and the language hooks run in order.
 */
#include "gui/main/options_hooks.h"

#include "gui/config/util.h"

TOptionsHooks& OptionsHooks() {
  // A function-local static, made on first use.
  static TOptionsHooks hooks;
  return hooks;
}

void RunLoadOptions() {
  if (OptionsHooks().LoadOptions) OptionsHooks().LoadOptions();
}

void RunSaveOptions() {
  if (OptionsHooks().SaveOptions) {
    OptionsHooks().SaveOptions();
  } else {
    SaveUserConfig();
  }
}

void RunShowOptions() {
  if (OptionsHooks().ShowOptions) OptionsHooks().ShowOptions();
}

void RunDialogsApplyLanguage() {
  for (const auto& apply : OptionsHooks().ApplyLanguage) {
    if (apply) apply();
  }
}
