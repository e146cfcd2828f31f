#pragma once
// The rules of the debug window's list, apart from the widget: how a log
// entry becomes a line, when the selection follows new lines, and the bytes
// of a saved log.

#include <string>
#include <vector>

// "[" + category + "] " + text; the level does not show.
std::string FormatLogLine(const char* category, const char* text);

// The row to select after a line was appended to a list that now holds
// count lines, given the row that was selected (-1: none): the new last
// row when the selection was on the line that was last before (or nothing
// was selected in an empty list), else the selection as it was.
int RowAfterAppend(int selectedRow, int count);

// The lines as a text file: each line followed by CR LF.
std::string LogFileBytes(const std::vector<std::string>& lines);
