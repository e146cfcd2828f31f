#include "platform/memory.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace plat {

namespace {
constexpr std::uint64_t kMegabyte = std::uint64_t{1} << 20;
constexpr std::uint64_t kClassBounds[] = {64 * kMegabyte, 128 * kMegabyte, 256 * kMegabyte,
                                          512 * kMegabyte};
constexpr std::uint64_t kTopClassCeiling = 512 * kMegabyte;

// A cgroup file system mounted: where, and which group its root is.
struct CgroupMount {
  std::string root;
  std::string point;
};

// A path of mountinfo with its octal escapes (a space is "\040") undone.
std::string Unescaped(const std::string& field) {
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && field.size() - i >= 4 && octal(field[i + 1]) && octal(field[i + 2]) &&
        octal(field[i + 3])) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

bool HasToken(const std::string& list, const std::string& token) {
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ',');)
    if (item == token) return true;
  return false;
}

// A limit file's number; 0 for "max" or anything that is not a number.
std::uint64_t LimitIn(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  if (!(in >> text) || text.empty() || text.size() > 20 ||
      !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
    return 0;
  try {
    return std::stoull(text);
  } catch (...) {
    return 0;
  }
}

// The least limit set in file by the group at path (under mount m, whose
// root group it is relative to) and the groups above it up to the mount's
// root; 0 when none sets one or the group lies outside the mount.
std::uint64_t LeastLimit(const CgroupMount& m, const std::string& path, const char* file) {
  std::string relative;
  if (m.root == "/") {
    relative = path;
  } else if (path == m.root || path.compare(0, m.root.size() + 1, m.root + "/") == 0) {
    relative = path.substr(m.root.size());
  } else {
    return 0;
  }
  while (!relative.empty() && relative.back() == '/') relative.pop_back();
  std::uint64_t least = 0;
  for (;;) {
    const std::uint64_t limit = LimitIn(m.point + relative + "/" + file);
    if (limit > 0 && (least == 0 || limit < least)) least = limit;
    const std::size_t slash = relative.rfind('/');
    if (relative.empty() || slash == std::string::npos) break;
    relative.erase(slash);
  }
  return least;
}
}  // namespace

std::uint64_t MemoryCgroupLimit(const std::string& cgroupFile, const std::string& mountInfoFile) {
  // The mounts of the version 1 memory controller and of version 2.
  std::vector<CgroupMount> v1, v2;
  std::ifstream mounts(mountInfoFile);
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream in(line);
    std::vector<std::string> fields;
    for (std::string f; in >> f;) fields.push_back(f);
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (dash - fields.begin() < 5 || fields.end() - dash < 4) continue;
    const std::string& type = dash[1];
    const CgroupMount m{Unescaped(fields[3]), Unescaped(fields[4])};
    if (type == "cgroup2") v2.push_back(m);
    if (type == "cgroup" && HasToken(dash[3], "memory")) v1.push_back(m);
  }
  std::uint64_t least = 0;
  auto take = [&least](std::uint64_t limit) {
    if (limit > 0 && (least == 0 || limit < least)) least = limit;
  };
  std::ifstream groups(cgroupFile);
  for (std::string line; std::getline(groups, line);) {
    // "id:controllers:path"; version 2 is "0::path".
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (path.empty() || path[0] != '/') continue;
    if (HasToken(controllers, "memory"))
      for (const CgroupMount& m : v1) take(LeastLimit(m, path, "memory.limit_in_bytes"));
    if (line.compare(0, first, "0") == 0 && controllers.empty())
      for (const CgroupMount& m : v2) take(LeastLimit(m, path, "memory.max"));
  }
  return least;
}

std::uint64_t UsableMemory() {
  const std::uint64_t physical = TotalPhysicalMemory();
  const std::uint64_t limit = MemoryCgroupLimit();
  if (limit == 0) return physical;
  return physical == 0 ? limit : std::min(physical, limit);
}

std::uint64_t TotalPhysicalMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  // 64-bit: a machine with more than 4 GB must not wrap round to class 0.
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

unsigned MemoryClassForBytes(std::uint64_t total) {
  unsigned memoryClass = 0;
  for (std::uint64_t bound : kClassBounds) {
    if (total < bound) return memoryClass;
    ++memoryClass;
  }
  return memoryClass;
}

std::uint64_t ScanCacheCeiling(std::uint64_t total) {
  const unsigned memoryClass = MemoryClassForBytes(total);
  std::uint64_t ceiling =
      memoryClass < std::size(kClassBounds) ? kClassBounds[memoryClass] / 4 : kTopClassCeiling;
  if (total > 0 && ceiling > total / 2) ceiling = total / 2;
  return ceiling;
}

}  // namespace plat
