#pragma once
// The machine's physical memory (stands in for GlobalMemoryStatus) and the
// classes of it from which the scan cache takes its size: 0 below 64 MB, 1
// below 128 MB, 2 below 256 MB, 3 below 512 MB, 4 from 512 MB (1 MB = 2^20
// bytes).

#include <cstdint>
#include <string>

namespace plat {

// The total physical memory in bytes; 0 when the system does not tell.
std::uint64_t TotalPhysicalMemory();

// The memory this process may use, in bytes: the machine's physical memory,
// or the limit of the memory cgroup the process is in where that is less (a
// container, a service's slice: past it the kernel kills the process, though
// the machine has memory to spare). 0 when neither is told.
std::uint64_t UsableMemory();

// The least memory limit of the process's memory cgroup and the groups above
// it, version 1 (memory.limit_in_bytes) or 2 (memory.max), in bytes: the
// groups named by cgroupFile (as /proc/self/cgroup), found under the mounts
// of mountInfoFile (as /proc/self/mountinfo). 0 when no group sets one.
std::uint64_t MemoryCgroupLimit(const std::string& cgroupFile = "/proc/self/cgroup",
                                const std::string& mountInfoFile = "/proc/self/mountinfo");

unsigned MemoryClassForBytes(std::uint64_t totalPhysicalBytes);

// The most scan cache a machine of that much memory is given, in bytes: a
// quarter of what the machines of its class stay below (16, 32, 64 and
// 128 MB), 512 MB for the top class (the most the options offer), and never
// more than half the machine's memory when it is known (0: unknown).
std::uint64_t ScanCacheCeiling(std::uint64_t totalPhysicalBytes);

}  // namespace plat
