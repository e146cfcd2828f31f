/*
 * Formats log lines, decides whether the selection follows an append, and builds the bytes of a
 * saved log.
 */
#include "gui/debug/log_list.h"

std::string FormatLogLine(const char* category, const char* text) {
  return std::string("[") + (category ? category : "") + "] " + (text ? text : "");
}

int RowAfterAppend(int selectedRow, int count) {
  // For example, row 4 of 6 becomes 5.
  return selectedRow == count - 2 ? count - 1 : selectedRow;
}

std::string LogFileBytes(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  return bytes;
}
