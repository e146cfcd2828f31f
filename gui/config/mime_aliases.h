#pragma once
// The content handlers' MIME names that the freedesktop MIME database (as
// Debian 12 ships it) does not know by themselves, with the type it knows
// them as. Handler names stay as the handlers spell them everywhere (the
// branding, the language files, the settings and the file-type list); only
// the lookups of an extension and an icon go through this table.

#include <string>
#include <vector>

// The database's name for a handler's type: the table's target, else the
// type unchanged.
std::string FreedesktopMimeType(const std::string& handlerType);

// The table's pairs (handler name, database name), for tests.
std::vector<std::pair<std::string, std::string>> MimeAliasTable();

// Handler types that have no freedesktop type at all; the file-type list
// draws the branding's icon for them.
bool HasNoFreedesktopType(const std::string& handlerType);
