#pragma once
// Storing and restoring the three stored groups of the user settings tree:
// "UIState" (new entries accepted on load), "UserOptions" (only values the
// tree has) and "Plugins" (new entries accepted), in this order. Two twin
// back ends: the settings file "ZV.CFG" (portable mode) and the per-user
// store (otherwise).
//
// Rules common to both: values named "Enabled", "Visible" or "SortOrder"
// (exact, case-sensitive) are never written and never overwritten on load;
// blobs are neither written nor read. A stored entry whose content does not
// fit the type of the tree's value (a text where a number belongs) leaves
// the tree's value as it is and is logged. On load, groups nest at most
// kMaxStoredDepth levels below a top group; deeper entries are ignored.

#include <string>
#include <string_view>

#include "gui/config/oem_config.h"

class CIniFile;
class CUserStore;

constexpr int kMaxStoredDepth = 16;

// The stored top groups in the order every load and save treats them.
constexpr const char* kStoredGroupNames[] = {"UIState", "UserOptions", "Plugins"};

// The stored groups' key below the store's root.
constexpr std::string_view kUserStoreRootKey = "SOFTWARE\\Quennel Labs Inc\\ZORVANTA\\3.5";

// Settings file: "ZV.CFG" in the data folder. One section per group, named
// by the group's path without its leading slashes ("UserOptions/SaveDir").
// A file that is there but cannot be read (no right to, too large) leaves
// the defaults, is logged once and is never written over: saves do nothing
// until a load reads it.
bool LoadUserConfigIni();
bool SaveUserConfigIni();
// Forgets a settings file that could not be read (for a new settings tree).
void ForgetSettingsFileState();
bool LoadIniGroup(COEMConfigGroup* group, const CIniFile& ini, bool acceptNew);
bool SaveIniGroup(const COEMConfigGroup* group, CIniFile& ini);

// Per-user store (CUserStore::DefaultPath): one key per group, below
// kUserStoreRootKey ("...\3.5\UserOptions\SaveDir"). Nothing is ever
// deleted from the store.
bool LoadUserConfigRegistry();
bool SaveUserConfigRegistry();
bool LoadRegistryGroup(COEMConfigGroup* group, const CUserStore& store, const std::string& key,
                       bool acceptNew);
bool SaveRegistryGroup(const COEMConfigGroup* group, CUserStore& store, const std::string& key);

// Whether a value of this name is left out of every store.
bool IsUnstoredValueName(std::string_view name);

// Decimal integer syntax of the stores: an optional "+" or "-" and digits,
// nothing else, within the signed 32-bit range. fallback otherwise.
int StrToIntDef(std::string_view text, int fallback);

// Reports a problem of the settings stores on the debugger output, under
// the main window's log category.
void LogSettingsProblem(const std::string& text);
