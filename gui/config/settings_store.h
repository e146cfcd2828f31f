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

#include <cstddef>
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

// A store of either kind that is there but could not be read at the last
// load (no right to read it, too large, not a file) leaves the settings at
// their defaults. It is logged once, at that load, and never written over:
// saves do nothing until a load reads it, so that the defaults never replace
// the user's settings. The window tells the user once (UnreadSettingsStore).
struct UnreadStore {
  std::string path;    // the file of the store
  std::string reason;  // why it could not be read, in words after "could not be read:"
};
// The store that the last load could not read, or null.
const UnreadStore* UnreadSettingsStore();
// Forgets a store that could not be read (for a new settings tree).
void ForgetSettingsFileState();
// For the two back ends: the load found the store unreadable (logged here,
// once), or read it.
void NoteSettingsStoreUnread(const std::string& path, int error, std::size_t maxBytes);
// The same for a store that was read but holds no settings (random bytes,
// another program's file): it is kept as one that cannot be read, so that
// the defaults never replace what may be the user's damaged settings.
void NoteSettingsStoreForeign(const std::string& path);
// Whether a store's text holds settings of this program. Not when it holds a
// NUL byte, which no settings text does, nor when the load took nothing from
// it (anythingTaken) while it has a line other than a blank or ";" comment.
bool HoldsSettings(std::string_view text, bool anythingTaken);

// Settings file: "ZV.CFG" in the data folder. One section per group, named
// by the group's path without its leading slashes ("UserOptions/SaveDir").
bool LoadUserConfigIni();
bool SaveUserConfigIni();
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
