#pragma once
// The rules of the file-type list and the search groups, apart from the
// widgets: which MIME types the list holds and in which order, what each
// line shows, which search groups the combo box lists, and which types a
// group checks. Everything reads the branding tree and the user tree given;
// strict reads end the program with the branding error as everywhere.

#include <QIcon>
#include <QString>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class COEMConfigGroup;

// Sort numbers are kept in this range; the "%05i" keys only sort right
// inside it.
inline constexpr int kUnsortedNumber = 99999;

// The parts of a ";"-separated list of MIME types or masks, not trimmed:
// empty parts between separators are kept, a trailing ";" adds nothing.
std::vector<std::string> SplitMimeList(const std::string& list);

// The types of the handlers' ";"-separated lists (entries not trimmed; an
// entry without "/" skipped; split at its first "/"), each pair once, in
// byte order of major type and then subtype.
std::vector<std::pair<std::string, std::string>> CollectTypes(
    const std::vector<std::string>& handlerTypeLists);

// The sort number of major/subtype from the branding's "FileTypes" group:
// the exact group major + "|" + subtype with its SortOrder, else the
// longest-named sub-group whose name as a mask matches the "|" form and
// that holds SortOrder, else 99999 (also without a "FileTypes" group).
// Clamped to 0..99999.
int SortNumber(const COEMConfigGroup& branding, const std::string& major,
               const std::string& subtype);

// The list's MIME types in order: by sort number, then by type without
// regard to case; of types equal but for case at the same number only the
// first in byte order stays.
std::vector<std::string> OrderedFileTypes(const COEMConfigGroup& branding,
                                          const std::vector<std::string>& handlerTypeLists);

// What one line shows, worked out once per rebuild.
struct FileTypeLook {
  QString caption;
  QIcon icon;  // null: an empty square
};
// Caption from "Generic.TypeName_" + type (the type itself without such a
// text); icon from the branding (exact nested group "FileTypes/<type>",
// else the longest-named matching sub-group of "FileTypes", read strictly),
// replaced by the desktop's icon for the type's extension when the group
// prefers the system icon and the desktop has one.
FileTypeLook LookOfFileType(const COEMConfigGroup& branding, const std::string& type);

// One search group of the combo box.
struct SearchGroupEntry {
  std::string name;
  const COEMConfigGroup* group = nullptr;
  int depth = 0;
};
// The branding's "SearchFor" tree, depth first, each level by SortOrder
// (strict below the top level; 0 for a top-level group without one), name
// order among equal numbers. Empty without a "SearchFor" group.
std::vector<SearchGroupEntry> ListSearchGroups(const COEMConfigGroup& branding);

// The entry whose name equals remembered without regard to case, else 0;
// -1 when there are no entries.
int RememberedGroupIndex(const std::vector<SearchGroupEntry>& entries,
                         const std::string& remembered);

bool GroupAllowsEdit(const COEMConfigGroup& group);

// The user-tree value name of a group's remembered checks.
std::string RememberedChecksName(const std::string& groupName);

// The masks a group applies: its "FileTypes" (strict), or, for an editable
// group, the user's remembered checks when the user tree has them.
std::string GroupMasks(const SearchGroupEntry& entry, const COEMConfigGroup& userTree);

// Which of the types the ";"-separated masks check (masks not trimmed; an
// empty mask checks nothing; a malformed one nothing, logged once with
// source naming where it comes from).
std::vector<bool> ChecksForMasks(const std::vector<std::string>& types, const std::string& masks,
                                 const std::string& source);

// The checked types joined by ";" in list order.
std::string JoinCheckedTypes(const std::vector<std::string>& types, const std::vector<bool>& checks);
