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
// root, is not handed over: the engine logs a level-4 line about it.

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

// Hands the plugins of one kind in folder to the engine (LoadDSPlugins,
// LoadCHPlugins, LoadPVPlugins in one). Refusals are logged under category.
void LoadPluginsOfKind(CZorvanta* engine, PluginKind kind, const std::string& folder,
                       const char* category);

// All kinds, each from folder and from its sub-folder, in the order above.
void LoadPlugins(CZorvanta* engine, const std::string& folder, const char* category);

}  // namespace zv
