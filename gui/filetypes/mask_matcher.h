#pragma once
// Masks as the file-type list and the search groups use them: the whole
// text against the whole mask; "*" any run of characters (none included),
// "?" exactly one character, "[set]" one character of the set and "[!set]"
// one character not in it, a set listing characters and ranges ("a-c");
// every other character itself, letters without regard to case. A mask
// with a set that is never closed matches nothing.

#include <string>
#include <string_view>

bool MatchesMask(std::string_view text, std::string_view mask);

// False for a mask with an unclosed set.
bool IsWellFormedMask(std::string_view mask);

// Logs, once per text and at level 4, a branding or user text that holds a
// malformed mask; what names where the text comes from.
void ReportMalformedMask(const std::string& what, const std::string& text);
