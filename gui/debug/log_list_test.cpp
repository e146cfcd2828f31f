#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/debug/log_list.h"
#include "gui/splash/debugger.h"

namespace {

TEST(LogList, LineShowsCategoryAndTextAtEveryLevel) {
  EXPECT_EQ(FormatLogLine("ZVCORE", "Loaded"), "[ZVCORE] Loaded");
  EXPECT_EQ(FormatLogLine("", ""), "[] ");
}

TEST(LogList, SelectionFollowsOnlyFromTheLastLine) {
  struct Case {
    int selected, count, expected;
  } cases[] = {
      {-1, 1, 0},   // the first line of an empty list is selected
      {0, 2, 1},    // the last line was selected: follow
      {4, 6, 5},
      {3, 6, 3},    // an earlier line stays
      {-1, 3, -1},  // nothing selected in a list with lines: stays so
      {5, 6, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RowAfterAppend(c.selected, c.count), c.expected) << c.selected << "/" << c.count;
  }
}

TEST(LogList, FileHasCrLfAfterEveryLineAndNothingForNoLines) {
  EXPECT_EQ(LogFileBytes({}), "");
  EXPECT_EQ(LogFileBytes({"a", "", "b"}), "a\r\n\r\nb\r\n");
}

TEST(Debugger, TracerPidFromTheStatusText) {
  struct Case {
    const char* status;
    bool traced;
  } cases[] = {
      {"Name:\tZVGUI\nTracerPid:\t0\nUid:\t0\n", false},
      {"Name:\tZVGUI\nTracerPid:\t4711\n", true},
      {"TracerPid:\t10", true},
      {"Name:\tZVGUI\n", false},
      {"", false},
      {"XTracerPid:\t5\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(TracerPidIsSet(c.status), c.traced) << c.status;
}

}  // namespace
