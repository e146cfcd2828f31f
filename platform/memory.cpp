#include "platform/memory.h"

#include <unistd.h>

#include <iterator>

namespace plat {

namespace {
constexpr std::uint64_t kMegabyte = std::uint64_t{1} << 20;
constexpr std::uint64_t kClassBounds[] = {64 * kMegabyte, 128 * kMegabyte, 256 * kMegabyte,
                                          512 * kMegabyte};
constexpr std::uint64_t kTopClassCeiling = 512 * kMegabyte;
}  // namespace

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
