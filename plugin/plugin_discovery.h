#pragma once
// Plugin discovery: finds the plugin libraries of the program folder and
// hands each to the engine. The program and the developer tools share it.
//
// Order: data-source libraries "DS*.so" in the folder, then in its
// sub-folder DS; content handlers "CH*.so" in the folder and in CH; preview
// handlers "PV*.so" in the folder and in PV. Names match without regard to
// case; within a folder they go in byte order of their names. The search is
// not recursive. A path already loaded in the process is skipped; every
// other match, a folder of a matching name included, goes to the engine as
// an absolute path, and the engine refuses what it cannot load.
//
// Loading a library runs its code, so a folder or a match that any account
// may write to, or that belongs to a user other than the process's user or
// root, is not handed over: the engine logs a level-4 line about it, once
// per path in one LoadPlugins however many kinds look there. What
// was found and refused is also answered to the caller, so that a program
// left without a plugin of a kind can say why (WhyNoneLoaded).

#include <string>
#include <vector>

class CZorvanta;

namespace zv {

// The folder of the running program file (from /proc/self/exe), absolute,
// without a trailing "/"; empty when it cannot be read.
std::string ProgramFolder();

enum class PluginKind { kDataSource, kContentHandler, kPreview };

// The matches of one kind directly in folder, as absolute paths in load
// order, before any check.
std::vector<std::string> FindPluginFiles(const std::string& folder, PluginKind kind);

// What a search for the plugins of one kind found.
struct PluginSearch {
  int found = 0;    // matches, handed over or not
  int offered = 0;  // matches handed to the engine, which may still refuse them
  // The refusals before the engine, each as its log line tells it after
  // "Not loading plugins from ": "<path>: <reason>".
  std::vector<std::string> refused;
};

// The searches of LoadPlugins, one per kind (indexed by PluginKind), each
// over the folder and its sub-folder.
struct PluginLoadReport {
  PluginSearch kinds[3];
  const PluginSearch& Of(PluginKind kind) const { return kinds[static_cast<int>(kind)]; }
};

// Hands the plugins of one kind in folder to the engine (LoadDSPlugins,
// LoadCHPlugins, LoadPVPlugins in one). Refusals are logged under category.
PluginSearch LoadPluginsOfKind(CZorvanta* engine, PluginKind kind, const std::string& folder,
                               const char* category);

// All kinds, each from folder and from its sub-folder, in the order above.
PluginLoadReport LoadPlugins(CZorvanta* engine, const std::string& folder, const char* category);

// Why none of the plugins of kind that LoadPlugins looked for in folder is
// loaded, in words, for a program that finds the engine without one: the
// refusals ("not loading plugins from <path>: <reason>"), that the engine
// refused what it was offered (its log says why of each), or that folder
// and its sub-folder hold no library of the kind, joined by "; ".
std::string WhyNoneLoaded(const PluginLoadReport& report, PluginKind kind,
                          const std::string& folder);

}  // namespace zv
