#pragma once
// The rules of the options dialog that need no widget: the stacking of the
// option rows, how a class value shows in its spin edit, and how the chosen
// save folder compares with the shown one.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The order in which rows are stacked from the top: the indexes of
// sortOrders in ascending order of their values, rows of equal SortOrder in
// the order given.
std::vector<int> StackingOrder(const std::vector<int>& sortOrders);

// The number range of a class row's spin edit. A stored value outside it is
// shown as the nearer end, but the stored value itself is kept: showing a
// value never changes it. With zeroIsDefault the range is 0 (the user of the
// value takes its own default) and then minimum to maximum; a value between
// 0 and the minimum shows as it is, a negative one as the maximum, as the
// user of the value (the backup) takes them.
struct ClassValueRange {
  int minimum = 0;
  int maximum = 0;
  int step = 1;
  bool zeroIsDefault = false;

  int Shown(int stored) const;
};

// Whether two folder paths name the same folder for the save-folder
// chooser: equal once their final "/" are left off, letter case included.
bool SameFolder(const std::string& a, const std::string& b);

// A folder as the chooser's result: always ending in "/"; the root is "/".
std::string WithFinalSlash(std::string folder);

// Where the save-folder chooser opens for the folder shown: the folder
// itself when it is there, else the nearest folder above it that is ("/" at
// the last; a relative path is taken from the working folder). The chooser
// makes no folder: one is made only when a scan saves into it.
std::string NearestExistingFolder(const std::string& folder);

// The total physical memory in bytes, through a query that tests replace.
using MemorySizeQuery = std::function<std::uint64_t()>;
MemorySizeQuery SetMemorySizeQuery(MemorySizeQuery query);
// The memory class (GetMemoryClass's classes 0 to 4) of the queried size.
int QueriedMemoryClass();
