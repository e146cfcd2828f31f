#pragma once
// The settings unit of the program: its two configuration trees, portable
// mode, the data folder, and building and storing the user settings tree.

#include <string>

#include "gui/config/oem_config.h"

// The branding tree (filled once by LoadOEMConfig, read-only afterwards) and
// the user settings tree (built by LoadUserConfig). Both exist between
// Util::Initialize and Util::Finalize.
extern COEMConfig* OEMConfig;
extern COEMConfig* UserConfig;
// Portable mode: "U3_APP_DATA_PATH" had a non-empty value at Initialize.
// The user settings then live in "ZV.CFG" in the data folder, else in the
// per-user store.
extern bool U3Mode;

namespace Util {
// Creates the two trees (branding first) and fixes U3Mode. Counted: only
// the first call does the work, and only the matching last Finalize
// destroys the trees (user tree first).
void Initialize();
void Finalize();
}  // namespace Util

// Whether "U3_APP_DATA_PATH" has a non-empty value now.
bool IsU3Environment();

// The data folder, always ending in "/": the value of "U3_APP_DATA_PATH"
// when it is set and not empty (taken as it stands, relative or not), else
// the folder of the program file. Worked out afresh at every call. The
// branding file, the language folder "LNG/", the help file and, in portable
// mode, "ZV.CFG" are read from it.
std::string GetDataDir();

// Loads "ZV.OEM" from the data folder into OEMConfig. False when the file
// cannot be read (the tree unchanged) or is not a well-formed branding file.
bool LoadOEMConfig();

// Builds UserConfig: clears it; creates "Plugins" (empty) and "UIState" with
// the empty strings "SearchForSelection", "SelectedPlugin" and
// "DiskImageDir"; copies every string, integer and flag value of OEMConfig;
// then merges the stored settings of the current mode. Always true.
bool LoadUserConfig();
// Stores the groups "UIState", "UserOptions" and "Plugins" of UserConfig in
// the store of the current mode. Always true: a failed save is logged and
// keeps the previous stored settings.
bool SaveUserConfig();

// Copies the string, integer and flag values of source, and its groups
// recursively, into destination, always creating new nodes (blobs are left
// out). Where destination already holds a name, its older node stays the one
// that lookups find.
void CopyConfigGroup(COEMConfigGroup* destination, const COEMConfigGroup* source);
