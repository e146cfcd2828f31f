// The memory cgroup limit the process is under, learnt from files laid out
// as /proc/self/cgroup, /proc/self/mountinfo and the cgroup file systems
// show them: version 1 and 2, a group below a lower limit, a container that
// sees its own group as the root, and files that say nothing usable.
#include "platform/memory.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
// 2^20 bytes, so 64 * kMiB is the 67108864 written for group a in the first case.
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// One layout of the files, with each "@" replaced by the case's temporary folder, and the limit
// expected from it; 0 means no limit was found.
struct Case {
  const char* what;
  const char* cgroup;      // the process's groups, "@" for the folder of the mounts
  const char* mountinfo;   // the mounts, "@" for that folder
  std::vector<std::pair<const char*, const char*>> files;  // path under it, text
  std::uint64_t limit;
};

TEST(MemoryCgroupLimit, IsTheLeastLimitOfTheProcesssGroupAndTheGroupsAboveIt) {
  // The cpu hierarchy also carries a memory.limit_in_bytes of 1 MiB in the first case, so the
  // expected 64 MiB shows that only the mount whose options name memory is read.
  const char* v1Mounts =
      "30 20 0:26 / @/cpu rw,relatime - cgroup cgroup rw,cpu\n"
      "31 20 0:27 / @/memory rw,relatime - cgroup cgroup rw,memory\n";
  // A cgroup2 mount, under which the group path of a "0::" line is looked up.
  const char* v2Mount = "40 20 0:38 / @/unified rw,relatime - cgroup2 cgroup2 rw\n";
  // Trace of the first case: the memory files at the root, a and a/b hold 9223372036854771712,
  // 67108864 and 9223372036854771712, and the least of them is 67108864, which is 64 MiB. In the
  // container case the mount's root is /svc, so group /svc/job is found at unified/job. In the
  // last cases a negative or overflowing number, lines without three fields, and "max" all count
  // as no limit.
  const Case cases[] = {
      {"version 1, a limit above the group's", "4:memory:/a/b\n2:cpu:/a/b\n", v1Mounts,
       {{"memory/memory.limit_in_bytes", "9223372036854771712\n"},
        {"memory/a/memory.limit_in_bytes", "67108864\n"},
        {"memory/a/b/memory.limit_in_bytes", "9223372036854771712\n"},
        {"cpu/a/b/memory.limit_in_bytes", "1048576\n"}},
       64 * kMiB},
      {"version 1, the group's own limit lower", "4:memory:/a/b\n", v1Mounts,
       {{"memory/a/memory.limit_in_bytes", "67108864\n"},
        {"memory/a/b/memory.limit_in_bytes", "33554432\n"}},
       32 * kMiB},
      {"version 2, max below a number", "0::/svc/job\n", v2Mount,
       {{"unified/svc/memory.max", "100000000\n"}, {"unified/svc/job/memory.max", "max\n"}},
       100000000},
      {"version 2 seen from a container: its group is the mount's root", "0::/svc/job\n",
       "40 20 0:38 /svc @/unified rw,relatime - cgroup2 cgroup2 rw\n",
       {{"unified/job/memory.max", "52428800\n"}},
       50 * kMiB},
      {"both versions: the lower", "4:memory:/a\n0::/b\n", "31 20 0:27 / @/memory rw - cgroup cgroup rw,memory\n"
                                                         "40 20 0:38 / @/unified rw - cgroup2 cgroup2 rw\n",
       {{"memory/a/memory.limit_in_bytes", "67108864\n"}, {"unified/b/memory.max", "41943040\n"}},
       40 * kMiB},
      {"a mount point with a space", "0::/g\n",
       "40 20 0:38 / @/with\\040space rw - cgroup2 cgroup2 rw\n",
       {{"with space/g/memory.max", "20971520\n"}},
       20 * kMiB},
      {"no memory controller", "2:cpu:/a\n0::/a\n", v1Mounts,
       {{"cpu/a/memory.limit_in_bytes", "1048576\n"}},
       0},
      {"no limit set", "0::/a\n", v2Mount, {{"unified/a/memory.max", "max\n"}}, 0},
      {"text that is no number", "0::/a\n", v2Mount,
       {{"unified/a/memory.max", "-5\n"}, {"unified/memory.max", "99999999999999999999999\n"}},
       0},
      {"lines that are no group", "garbage\n4:memory\n4:memory:relative\n", v1Mounts,
       {{"memory/memory.limit_in_bytes", "1048576\n"}},
       0},
  };
  // Each case gets a fresh folder made by mkdtemp and removed after its check, so no case sees
  // another's files.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // mkdtemp rewrites the XXXXXX suffix in place, which is why the string's own buffer is passed
    // through data().
    std::string folder = (fs::temp_directory_path() / "zv-cgroup-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    // Replaces every "@" in the text with the folder's path, so mount points and paths point
    // inside the temporary folder.
    auto filled = [&folder](std::string text) {
      for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, folder);
      return text;
    };
    // Parent directories are created first, because a group's file may lie several levels down,
    // such as memory/a/b.
    for (const auto& [path, text] : c.files) {
      fs::create_directories(fs::path(folder) / fs::path(path).parent_path());
      std::ofstream(fs::path(folder) / path) << text;
    }
    std::ofstream(folder + "/cgroup") << filled(c.cgroup);
    std::ofstream(folder + "/mountinfo") << filled(c.mountinfo);
    // The two paths are passed in explicitly, so the process's real /proc files are never read.
    EXPECT_EQ(plat::MemoryCgroupLimit(folder + "/cgroup", folder + "/mountinfo"), c.limit);
    fs::remove_all(folder);
  }
  // Files that are not there: no limit.
  EXPECT_EQ(plat::MemoryCgroupLimit("/nonexistent/cgroup", "/nonexistent/mountinfo"), 0u);
}

}  // namespace
