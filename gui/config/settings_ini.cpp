// The settings file "ZV.CFG" of portable mode.

#include <cerrno>
#include <cstring>
#include <string>

#include "gui/config/atomic_file.h"
#include "gui/config/ini_file.h"
#include "gui/config/settings_store.h"
#include "gui/config/util.h"

namespace {

// The group's path without its leading slashes: "UserOptions/SaveDir".
std::string SectionOf(const COEMConfigGroup* group) {
  // A path made only of slashes, or an empty one, gives the empty section name.
  std::string path = group->GetPath();
  std::size_t first = path.find_first_not_of('/');
  return first == std::string::npos ? std::string() : path.substr(first);
}

// Levels below the root: 1 for a top group.
int DepthOf(const COEMConfigGroup* group) {
  int depth = 0;
  // Counts parents up to the node that has none, so a top group such as UIState has depth 1 and a
  // group below it has depth 2.
  for (const COEMConfigGroup* g = group; g->GetParent() != nullptr; g = g->GetParent()) ++depth;
  return depth;
}

// A text is an integer when StrToIntDef gives the same result with two different fallbacks: "-1"
// gives -1 both times, while "12abc" gives -1 and then -2.
bool IsInteger(const std::string& text) { return StrToIntDef(text, -1) == StrToIntDef(text, -2); }

// Sets a value that the tree already has from the stored text, by the
// value's own type; a text that does not fit the type leaves it alone.
void MergeStoredText(COEMConfigValue* value, const std::string& section, const std::string& text) {
  switch (value->GetType()) {
    case COEMConfigValue::kString:
      value->SetString(text);
      return;
    case COEMConfigValue::kInteger:
    case COEMConfigValue::kFlag:
      // An empty text fails here too, for integers and flags alike.
      if (!IsInteger(text)) {
        LogSettingsProblem("ZV.CFG: [" + section + "] " + value->GetName() + "=" + text +
                           " is no number; the setting keeps its value");
        return;
      }
      if (value->GetType() == COEMConfigValue::kInteger) {
        value->SetInt(StrToIntDef(text, 0));
      } else {
        // Any non-zero number sets the flag, so "2" reads as true.
        value->SetBool(StrToIntDef(text, 0) != 0);
      }
      return;
    default:
      return;  // blobs are never stored
  }
}

}  // namespace

bool LoadIniGroup(COEMConfigGroup* group, const CIniFile& ini, bool acceptNew) {
  // Top groups have depth 1, so this lets groups nest kMaxStoredDepth levels below one. Returning
  // true lets the caller go on with the sibling groups.
  if (DepthOf(group) > kMaxStoredDepth + 1) {
    LogSettingsProblem("ZV.CFG: sections nested too deep below [" + SectionOf(group) +
                       "] are ignored");
    return true;
  }
  const std::string section = SectionOf(group);
  for (COEMConfigValue* v = group->NextValue(nullptr); v != nullptr; v = group->NextValue(v)) {
    // Only names present in the section are merged; a name the section lacks keeps the tree's
    // value.
    if (IsUnstoredValueName(v->GetName()) || !ini.ValueExists(section, v->GetName())) continue;
    MergeStoredText(v, section, ini.ReadString(section, v->GetName(), ""));
  }
  // Existing subgroups are loaded first; the section scan below skips them through
  // FindGroupByPath, so none is read twice.
  for (COEMConfigGroup* g = group->NextGroup(nullptr); g != nullptr; g = group->NextGroup(g)) {
    LoadIniGroup(g, ini, acceptNew);
  }
  // With acceptNew false (the UserOptions pass), stored names and sections that the tree lacks are
  // dropped.
  if (!acceptNew) return true;

  for (const std::string& key : ini.ReadSection(section)) {
    if (group->FindValue(key) != nullptr) continue;
    std::string text = ini.ReadString(section, key, "");
    COEMConfigValue* v = group->CreateValue(key);
    // The settings file keeps no type, so a new entry of digits such as "123" becomes an integer
    // and anything else becomes a string.
    if (IsInteger(text)) {
      v->SetInt(StrToIntDef(text, 0));
    } else {
      v->SetString(text);
    }
  }
  const std::string prefix = section + "/";
  // Sections at any depth below this one give only their first path part. Under "Plugins",
  // "Plugins/X/Y" gives X, whose own load then creates Y; a later "Plugins/X/Z" finds X already
  // there. The prefix compares exactly, letter case included.
  for (const std::string& name : ini.ReadSectionsStartingWith(prefix)) {
    std::string child = name.substr(prefix.size());
    child = child.substr(0, child.find('/'));
    // An empty part, as in "Plugins//A", creates nothing.
    if (child.empty() || group->FindGroupByPath(child) != nullptr) continue;
    LoadIniGroup(group->CreateGroup(child), ini, acceptNew);
  }
  return true;
}

bool SaveIniGroup(const COEMConfigGroup* group, CIniFile& ini) {
  const std::string section = SectionOf(group);
  for (const COEMConfigValue* v = group->NextValue(nullptr); v != nullptr;
       v = group->NextValue(v)) {
    if (IsUnstoredValueName(v->GetName())) continue;
    // Starts true so that a blob, which is not written, is not reported.
    bool written = true;
    switch (v->GetType()) {
      case COEMConfigValue::kString:
        written = ini.WriteString(section, v->GetName(), v->GetString());
        break;
      case COEMConfigValue::kInteger:
        written = ini.WriteInteger(section, v->GetName(), v->GetInt());
        break;
      case COEMConfigValue::kFlag:
        written = ini.WriteInteger(section, v->GetName(), v->GetBool() ? 1 : 0);
        break;
      default:
        break;
    }
    if (!written) {
      LogSettingsProblem("ZV.CFG: [" + section + "] " + v->GetName() +
                         " cannot be written to a settings file and is left out");
    }
  }
  for (const COEMConfigGroup* g = group->NextGroup(nullptr); g != nullptr;
       g = group->NextGroup(g)) {
    SaveIniGroup(g, ini);
  }
  return true;
}

bool LoadUserConfigIni() {
  const std::string path = GetDataDir() + "ZV.CFG";
  CIniFile ini;
  // Cleared before reading, so a refusal from an earlier load does not outlast this one.
  ForgetSettingsFileState();
  std::string text;
  if (!ReadWholeFile(path, CIniFile::kMaxFileBytes, &text)) {
    // A missing file is a first run and leaves the defaults without a note; any other read error
    // is noted, and later saves then do nothing.
    if (errno != ENOENT) NoteSettingsStoreUnread(path, errno, CIniFile::kMaxFileBytes);
    return true;
  }
  ini.Parse(text);
  // anythingTaken is whether the parser found at least one section.
  if (!HoldsSettings(text, !ini.ReadSections().empty())) {
    NoteSettingsStoreForeign(path);
    return true;
  }
  // Fetched before anything is merged: a tree without one of the groups is
  // a branding fault that ends the program.
  COEMConfigGroup* groups[3];
  for (int i = 0; i < 3; ++i) groups[i] = UserConfig->GetGroup(kStoredGroupNames[i]);
  LoadIniGroup(groups[0], ini, true);
  LoadIniGroup(groups[1], ini, false);
  LoadIniGroup(groups[2], ini, true);
  return true;
}

bool SaveUserConfigIni() {
  // Said once, at the load.
  if (UnreadSettingsStore() != nullptr) return true;
  // A fresh file receives only the three stored groups, so sections of anything else in the old
  // file are gone after a save.
  CIniFile ini;
  for (const char* name : kStoredGroupNames) SaveIniGroup(UserConfig->GetGroup(name), ini);
  const std::string path = GetDataDir() + "ZV.CFG";
  std::string error;
  if (!ini.SaveToFile(path, &error)) {
    LogSettingsProblem("Couldn't save the settings; the previous settings file stays. " + error);
  }
  return true;
}
