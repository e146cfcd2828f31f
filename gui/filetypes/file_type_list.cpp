/*
 * Turns the branding tree and the handlers' MIME lists into the file-type list and the search
 * groups. Each pair from the lists gets a sort number from the longest matching "FileTypes"
 * sub-group, and the pairs are sorted by number-prefixed keys without regard to case.
 * ListSearchGroups flattens the "SearchFor" tree depth first, and ChecksForMasks and
 * JoinCheckedTypes turn a group's masks into check marks and back.
 */
#include "gui/filetypes/file_type_list.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "gui/config/branding_images.h"
#include "gui/config/file_type_icons.h"
#include "gui/config/language.h"
#include "gui/config/oem_config.h"
#include "gui/config/system_queries.h"
#include "gui/filetypes/mask_matcher.h"
#include "platform/handles.h"

namespace {

constexpr char kFileTypesGroup[] = "FileTypes";

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares without regard to ASCII letter case.
int CompareNoCase(const std::string& a, const std::string& b) {
  // Bytes are compared unsigned after ASCII letters are lowered; when one string is a prefix of
  // the other, the shorter sorts first, e.g. "audio/mp3" before "audio/MP3x".
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(Lower(a[i]));
    const unsigned char y = static_cast<unsigned char>(Lower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Whether a "FileTypes" sub-group's name, taken as a mask, matches text.
bool NameMatches(const COEMConfigGroup& group, const std::string& text) {
  const std::string& name = group.GetName();
  if (!IsWellFormedMask(name)) {
    ReportMalformedMask("The branding group " + group.GetPath(), name);
    return false;
  }
  return MatchesMask(text, name);
}

// The longest-named sub-group of fileTypes that matches text and passes
// accept; the first in name order among equally long names.
template <typename Accept>
const COEMConfigGroup* LongestMatch(const COEMConfigGroup& fileTypes, const std::string& text,
                                    Accept accept) {
  const COEMConfigGroup* chosen = nullptr;
  for (const COEMConfigGroup* g = fileTypes.NextGroup(nullptr); g != nullptr; g = fileTypes.NextGroup(g)) {
    // accept runs first, so a group it rejects is never mask-tested and a malformed name there
    // goes unreported.
    if (g->GetName().empty() || !accept(*g) || !NameMatches(*g, text)) continue;
    // Only a strictly longer name replaces the choice, so among equal lengths the first one met
    // stays; e.g. for "image|jpeg", "image|jp*" (9 characters) beats "image|*" (7).
    if (chosen == nullptr || g->GetName().size() > chosen->GetName().size()) chosen = g;
  }
  return chosen;
}

int Clamp(std::int64_t number) {
  // Keeps the key prefix at five digits: 200000 becomes 99999 and -5 becomes 0.
  return static_cast<int>(std::clamp<std::int64_t>(number, 0, kUnsortedNumber));
}

}  // namespace

std::vector<std::string> SplitMimeList(const std::string& list) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  // e.g. "a;;b;" gives "a", "", "b": the empty part between separators stays, and after the last
  // ";" at equals the size, which ends the loop.
  while (at < list.size()) {
    std::size_t end = list.find(';', at);
    if (end == std::string::npos) end = list.size();
    parts.push_back(list.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

std::vector<std::pair<std::string, std::string>> CollectTypes(
    const std::vector<std::string>& handlerTypeLists) {
  // The map of sets drops duplicate pairs and orders them by bytes, major type first, so
  // "image/JPEG" precedes "image/jpeg".
  std::map<std::string, std::set<std::string>> types;
  for (const std::string& list : handlerTypeLists) {
    for (const std::string& entry : SplitMimeList(list)) {
      // Only the first "/" splits, so "a/b/c" gives major "a" and subtype "b/c"; empty sides stay,
      // as in "image/".
      const std::size_t slash = entry.find('/');
      if (slash == std::string::npos) continue;
      types[entry.substr(0, slash)].insert(entry.substr(slash + 1));
    }
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& [major, subtypes] : types) {
    for (const std::string& subtype : subtypes) pairs.emplace_back(major, subtype);
  }
  return pairs;
}

int SortNumber(const COEMConfigGroup& branding, const std::string& major, const std::string& subtype) {
  const COEMConfigGroup* fileTypes = branding.FindGroup(kFileTypesGroup);
  if (fileTypes == nullptr) return kUnsortedNumber;
  // Lookups use the "|" form, e.g. "image|jpeg".
  const std::string barForm = major + "|" + subtype;
  // An exact group without SortOrder does not decide the number; the mask search runs instead,
  // e.g. "image|gif" then takes the number of "image|*".
  if (const COEMConfigGroup* exact = fileTypes->FindGroup(barForm)) {
    if (const COEMConfigValue* order = exact->FindValue("SortOrder")) return Clamp(order->GetInt());
  }
  // Only groups holding SortOrder compete, so a longer matching group without one cannot hide a
  // shorter one that has it.
  const COEMConfigGroup* chosen = LongestMatch(
      *fileTypes, barForm, [](const COEMConfigGroup& g) { return g.FindValue("SortOrder") != nullptr; });
  return chosen ? Clamp(chosen->FindValue("SortOrder")->GetInt()) : kUnsortedNumber;
}

std::vector<std::string> OrderedFileTypes(const COEMConfigGroup& branding,
                                          const std::vector<std::string>& handlerTypeLists) {
  std::vector<std::string> keys;  // sorted, no two equal without regard to case
  for (const auto& [major, subtype] : CollectTypes(handlerTypeLists)) {
    char number[16];
    // The six-character prefix, e.g. "00005_", makes key order follow the clamped sort number
    // first and the type second; substr(6) removes it again.
    std::snprintf(number, sizeof number, "%05i_", SortNumber(branding, major, subtype));
    std::string key = number + major + "/" + subtype;
    auto at = std::lower_bound(keys.begin(), keys.end(), key, [](const std::string& a, const std::string& b) {
      return CompareNoCase(a, b) < 0;
    });
    // Keys equal without regard to case share a number and a type but for case; since the pairs
    // arrive in byte order, e.g. "image/JPEG" is kept and "image/jpeg" dropped.
    if (at != keys.end() && CompareNoCase(*at, key) == 0) continue;  // the first one stays
    keys.insert(at, std::move(key));
  }
  std::vector<std::string> types;
  for (const std::string& key : keys) types.push_back(key.substr(6));
  return types;
}

FileTypeLook LookOfFileType(const COEMConfigGroup& branding, const std::string& type) {
  FileTypeLook look;
  const std::string key = "Generic.TypeName_" + type;
  look.caption = QString::fromStdString(AppLanguage->HasText(key) ? AppLanguage->GetText(key) : type);

  bool preferSystem = true;
  // Finding the exact nested group skips the mask search entirely, whatever values it holds.
  if (const COEMConfigGroup* exact = branding.FindGroupByPath(std::string(kFileTypesGroup) + "/" + type)) {
    // An exact group without the flag prefers the system icon.
    if (const COEMConfigValue* prefer = exact->FindValue("PreferSystemIcon")) {
      preferSystem = prefer->GetBool();
    }
    look.icon = CreateIconFromValue(exact->FindValue("Icon"));
  } else {
    // GetGroup and GetValue are strict reads, so this branch needs a "FileTypes" group, and the
    // chosen group needs both PreferSystemIcon and Icon.
    const COEMConfigGroup* fileTypes = branding.GetGroup(kFileTypesGroup);
    if (const COEMConfigGroup* chosen =
            LongestMatch(*fileTypes, type, [](const COEMConfigGroup&) { return true; })) {
      preferSystem = chosen->GetValue("PreferSystemIcon")->GetBool();
      look.icon = CreateIconFromValue(chosen->GetValue("Icon"));
    }
  }
  if (preferSystem) {
    const std::string extension = GetExtensionForMimeType(type);
    // The system icon replaces the branding one only for a known extension whose handle converts
    // to a non-null icon; the handle is destroyed after conversion either way.
    if (HICON system = extension.empty() ? nullptr : GetIconForExtension(extension)) {
      const QIcon icon = IconFromHandle(system);
      plat::DestroyIcon(system);
      if (!icon.isNull()) look.icon = icon;
    }
  }
  return look;
}

namespace {

// Sub-groups of parent in name order, arranged by SortOrder (stable).
std::vector<const COEMConfigGroup*> SortedSubGroups(const COEMConfigGroup& parent, bool strict) {
  std::vector<std::pair<std::int32_t, const COEMConfigGroup*>> groups;
  for (const COEMConfigGroup* g = parent.NextGroup(nullptr); g != nullptr; g = parent.NextGroup(g)) {
    std::int32_t order = 0;
    // strict (below the top level) demands SortOrder of every group; otherwise a missing one
    // counts as 0 and sorts before positive numbers.
    if (strict) {
      order = g->GetValue("SortOrder")->GetInt();
    } else if (const COEMConfigValue* v = g->FindValue("SortOrder")) {
      order = v->GetInt();
    }
    groups.emplace_back(order, g);
  }
  std::stable_sort(groups.begin(), groups.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const COEMConfigGroup*> sorted;
  for (const auto& [order, g] : groups) sorted.push_back(g);
  return sorted;
}

void AddSearchForGroup(const COEMConfigGroup& group, int depth, std::vector<SearchGroupEntry>* out) {
  // Each group precedes its children, which carry depth + 1, and this gives the depth-first order.
  out->push_back({group.GetName(), &group, depth});
  for (const COEMConfigGroup* sub : SortedSubGroups(group, true)) AddSearchForGroup(*sub, depth + 1, out);
}

}  // namespace

std::vector<SearchGroupEntry> ListSearchGroups(const COEMConfigGroup& branding) {
  std::vector<SearchGroupEntry> entries;
  const COEMConfigGroup* searchFor = branding.FindGroup("SearchFor");
  if (searchFor == nullptr) return entries;
  for (const COEMConfigGroup* g : SortedSubGroups(*searchFor, false)) AddSearchForGroup(*g, 0, &entries);
  return entries;
}

int RememberedGroupIndex(const std::vector<SearchGroupEntry>& entries, const std::string& remembered) {
  // An unmatched name falls back to the first entry.
  if (entries.empty()) return -1;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (CompareNoCase(entries[i].name, remembered) == 0) return static_cast<int>(i);
  }
  return 0;
}

bool GroupAllowsEdit(const COEMConfigGroup& group) {
  const COEMConfigValue* allow = group.FindValue("AllowEdit");
  return allow != nullptr && allow->GetBool();
}

std::string RememberedChecksName(const std::string& groupName) { return groupName + "_FileTypes"; }

std::string GroupMasks(const SearchGroupEntry& entry, const COEMConfigGroup& userTree) {
  const std::string own = entry.group->GetValue("FileTypes")->GetString();
  if (!GroupAllowsEdit(*entry.group)) return own;
  if (const COEMConfigValue* remembered =
          userTree.FindValueByPath("UIState/" + RememberedChecksName(entry.name))) {
    return remembered->GetString();
  }
  return own;
}

std::vector<bool> ChecksForMasks(const std::vector<std::string>& types, const std::string& masks,
                                 const std::string& source) {
  std::vector<bool> checks(types.size(), false);
  for (const std::string& mask : SplitMimeList(masks)) {
    if (mask.empty()) continue;
    if (!IsWellFormedMask(mask)) {
      // The whole masks string is reported, not just the bad part, and the remaining masks still
      // apply.
      ReportMalformedMask(source, masks);
      continue;
    }
    for (std::size_t i = 0; i < types.size(); ++i) {
      // Masks only add checks: a type matched by any mask stays checked.
      if (MatchesMask(types[i], mask)) checks[i] = true;
    }
  }
  return checks;
}

std::string JoinCheckedTypes(const std::vector<std::string>& types, const std::vector<bool>& checks) {
  std::string joined;
  // Pairs run only to the end of the shorter vector; extra types or checks are ignored.
  for (std::size_t i = 0; i < types.size() && i < checks.size(); ++i) {
    if (!checks[i]) continue;
    if (!joined.empty()) joined += ';';
    joined += types[i];
  }
  return joined;
}
