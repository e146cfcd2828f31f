/*
 * Widget-free helpers of the options dialog: a stable index sort by SortOrder, the value a class
 * spin edit shows, folder comparisons and lookups for the save-folder chooser, and the memory
 * class. The size query is a swappable static, and QueriedMemoryClass falls back to
 * GetTotalPhysicalMemory while it is empty.
 */
#include "gui/options/option_rules.h"

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <system_error>
#include <utility>

#include "gui/config/system_queries.h"

std::vector<int> StackingOrder(const std::vector<int>& sortOrders) {
  std::vector<int> order(sortOrders.size());
  // Sorts indexes, not values; stability keeps ties in index order, so {30, 10, 20} gives {1, 2,
  // 0}.
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return sortOrders[a] < sortOrders[b]; });
  return order;
}

int ClassValueRange::Shown(int stored) const {
  // With the range 16 to 8192 and zeroIsDefault, -1 shows 8192, 8 shows 8 and 9000 shows 8192;
  // without zeroIsDefault, 0 shows 16.
  if (zeroIsDefault && stored == 0) return 0;
  // The backup compares its value as an unsigned number: a negative one is
  // above every maximum, and it reads the largest chunks.
  if (zeroIsDefault && stored < 0) return maximum;
  // Below the minimum the backup reads what is stored, so that is shown.
  if (zeroIsDefault && stored < minimum) return stored;
  return std::clamp(stored, minimum, maximum);
}

namespace {

std::string_view WithoutFinalSlashes(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

MemorySizeQuery& InstalledQuery() {
  static MemorySizeQuery query;
  return query;
}

}  // namespace

bool SameFolder(const std::string& a, const std::string& b) {
  return WithoutFinalSlashes(a) == WithoutFinalSlashes(b);
}

std::string WithFinalSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string NearestExistingFolder(const std::string& folder) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(folder, error);
  // A path that cannot be made absolute opens at the root.
  if (error) return "/";
  path = path.lexically_normal();
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();  // "a/b/"
  // An error from is_directory counts as no folder, and the walk climbs on until only the root is
  // left.
  while (!std::filesystem::is_directory(path, error)) {
    if (!path.has_relative_path()) return "/";
    path = path.parent_path();
  }
  return path.string();
}

MemorySizeQuery SetMemorySizeQuery(MemorySizeQuery query) {
  return std::exchange(InstalledQuery(), std::move(query));
}

int QueriedMemoryClass() {
  // An empty query means the real total memory is used.
  const std::uint64_t bytes = InstalledQuery() ? InstalledQuery()() : GetTotalPhysicalMemory();
  return static_cast<int>(MemoryClassForBytes(bytes));
}
