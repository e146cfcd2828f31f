// The per-user store of normal mode, in place of the current user's registry.

#include <cerrno>
#include <optional>
#include <string>

#include "gui/config/atomic_file.h"
#include "gui/config/settings_store.h"
#include "gui/config/user_store.h"
#include "gui/config/util.h"

namespace {

// The key of a top group: kUserStoreRootKey, a backslash and the name, as in ...\3.5\UIState.
std::string KeyOf(const char* group) { return std::string(kUserStoreRootKey) + "\\" + group; }

// Counts backslashes after the root key and its separator: the key of UIState gives 0, and that of
// Plugins\X\Y gives 2.
int DepthBelow(const std::string& key) {
  int depth = 0;
  for (std::size_t i = kUserStoreRootKey.size() + 1; i < key.size(); ++i) depth += key[i] == '\\';
  return depth;
}

// Names the key and the value, so the log points to the stored entry that was passed over.
void ReportMismatch(const std::string& key, const COEMConfigValue* value) {
  LogSettingsProblem("User store: " + key + "\\" + value->GetName() +
                     " is stored with another type; the setting keeps its value");
}

// Sets a value that the tree already has from the store, by the value's own
// type. A stored type that does not fit leaves it alone.
void MergeStoredValue(COEMConfigValue* value, const CUserStore& store, const std::string& key) {
  // The caller has checked that the value exists, so an empty typed read is taken as a stored type
  // that does not fit.
  switch (value->GetType()) {
    case COEMConfigValue::kString:
      if (std::optional<std::string> text = store.ReadString(key, value->GetName())) {
        value->SetString(*text);
      } else {
        ReportMismatch(key, value);
      }
      return;
    case COEMConfigValue::kInteger:
    case COEMConfigValue::kFlag:
      if (std::optional<std::int32_t> n = store.ReadInteger(key, value->GetName())) {
        if (value->GetType() == COEMConfigValue::kInteger) {
          value->SetInt(*n);
        } else {
          // Any non-zero dword sets the flag.
          value->SetBool(*n != 0);
        }
      } else {
        ReportMismatch(key, value);
      }
      return;
    default:
      return;  // blobs are never stored
  }
}

void LogStoreProblems(const CUserStore& store) {
  // Each problem the store's parser reported is logged on its own line.
  for (const std::string& p : store.problems()) {
    LogSettingsProblem("User store " + store.path() + ", ignored " + p);
  }
}

}  // namespace

bool LoadRegistryGroup(COEMConfigGroup* group, const CUserStore& store, const std::string& key,
                       bool acceptNew) {
  // A missing key leaves the group and everything below it at the tree's values.
  if (!store.KeyExists(key)) return true;
  // Top-group keys are at depth 0, so groups may nest kMaxStoredDepth levels below one.
  if (DepthBelow(key) > kMaxStoredDepth) {
    LogSettingsProblem("User store: keys nested too deep below " + key + " are ignored");
    return true;
  }
  // Unlike the settings file, existing subgroups are loaded here before this group's own values.
  for (COEMConfigGroup* g = group->NextGroup(nullptr); g != nullptr; g = group->NextGroup(g)) {
    LoadRegistryGroup(g, store, key + "\\" + g->GetName(), acceptNew);
  }
  for (COEMConfigValue* v = group->NextValue(nullptr); v != nullptr; v = group->NextValue(v)) {
    if (IsUnstoredValueName(v->GetName()) || !store.ValueExists(key, v->GetName())) continue;
    MergeStoredValue(v, store, key);
  }
  // With acceptNew false (the UserOptions pass), stored names the tree lacks stay only in the
  // store.
  if (!acceptNew) return true;

  for (const std::string& name : store.GetValueNames(key)) {
    if (group->FindValue(name) != nullptr) continue;
    // Only strings and dwords become values, and a string of digits stays a string, unlike in the
    // settings file.
    switch (store.GetDataType(key, name)) {
      case CUserStore::kString:
        group->CreateValue(name)->SetString(*store.ReadString(key, name));
        break;
      case CUserStore::kDword:
        group->CreateValue(name)->SetInt(*store.ReadInteger(key, name));
        break;
      default:
        break;  // expandable strings, raw bytes: not this program's
    }
  }
  for (const std::string& name : store.GetKeyNames(key)) {
    // Existing subgroups were loaded above and are skipped; only keys the tree lacks become new
    // groups.
    if (group->FindGroupByPath(name) != nullptr) continue;
    // Each recursion adds one level to the key, so DepthBelow ends keys nested past
    // kMaxStoredDepth.
    LoadRegistryGroup(group->CreateGroup(name), store, key + "\\" + name, acceptNew);
  }
  return true;
}

bool SaveRegistryGroup(const COEMConfigGroup* group, CUserStore& store, const std::string& key) {
  // When the key cannot be made, its values and its subgroups are left out too.
  if (!store.CreateKey(key)) {
    LogSettingsProblem("User store: the key " + key + " cannot be stored and is left out");
    return true;
  }
  for (const COEMConfigGroup* g = group->NextGroup(nullptr); g != nullptr;
       g = group->NextGroup(g)) {
    SaveRegistryGroup(g, store, key + "\\" + g->GetName());
  }
  for (const COEMConfigValue* v = group->NextValue(nullptr); v != nullptr;
       v = group->NextValue(v)) {
    if (IsUnstoredValueName(v->GetName())) continue;
    switch (v->GetType()) {
      case COEMConfigValue::kString:
        store.WriteString(key, v->GetName(), v->GetString());
        break;
      case COEMConfigValue::kInteger:
        store.WriteInteger(key, v->GetName(), v->GetInt());
        break;
      case COEMConfigValue::kFlag:
        store.WriteInteger(key, v->GetName(), v->GetBool() ? 1 : 0);
        break;
      default:
        break;
    }
  }
  return true;
}

bool LoadUserConfigRegistry() {
  COEMConfigGroup* groups[3];
  for (int i = 0; i < 3; ++i) groups[i] = UserConfig->GetGroup(kStoredGroupNames[i]);
  CUserStore store(CUserStore::DefaultPath());
  // Cleared so that a store refused by an earlier load does not block saves after this one.
  ForgetSettingsFileState();
  std::string text;
  // A missing file falls through with empty text. It parses to nothing and passes HoldsSettings
  // because it has no lines, so the load keeps the defaults.
  if (!ReadWholeFile(store.path(), CUserStore::kMaxFileBytes, &text) && errno != ENOENT) {
    NoteSettingsStoreUnread(store.path(), errno, CUserStore::kMaxFileBytes);
    return true;
  }
  store.Parse(text);
  // The store counts as taken when its parse left anything in it.
  if (!HoldsSettings(text, !store.Empty())) {
    NoteSettingsStoreForeign(store.path());
    return true;
  }
  // Logged only for a store accepted as settings.
  LogStoreProblems(store);
  LoadRegistryGroup(groups[0], store, KeyOf(kStoredGroupNames[0]), true);
  LoadRegistryGroup(groups[1], store, KeyOf(kStoredGroupNames[1]), false);
  LoadRegistryGroup(groups[2], store, KeyOf(kStoredGroupNames[2]), true);
  return true;
}

bool SaveUserConfigRegistry() {
  COEMConfigGroup* groups[3];
  for (int i = 0; i < 3; ++i) groups[i] = UserConfig->GetGroup(kStoredGroupNames[i]);
  // Said once, at the load; the tree holds the defaults, not the user's
  // settings, even if the store could be read by now.
  if (UnreadSettingsStore() != nullptr) return true;
  // The whole store is read first: entries that the tree lacks stay, and a
  // store that cannot be read is never overwritten.
  CUserStore store(CUserStore::DefaultPath());
  if (!store.Load()) {
    LogSettingsProblem("Couldn't save the settings: the user store " + store.path() +
                       " cannot be read (" + ReadFailureReason(errno, CUserStore::kMaxFileBytes) +
                       "); it is left untouched");
    return true;
  }
  for (int i = 0; i < 3; ++i) SaveRegistryGroup(groups[i], store, KeyOf(kStoredGroupNames[i]));
  std::string error;
  if (!store.Save(&error)) {
    LogSettingsProblem("Couldn't save the settings; the previous user store stays. " + error);
  }
  return true;
}
