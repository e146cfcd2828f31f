// The room a save folder's file system has: what statvfs says, judged for a
// user and for the administrator, and a full file system found as such.
#include "platform/free_space.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/scan/image_files.h"
#include "tests/support/full_file_system.h"

namespace {

namespace fs = std::filesystem;

TEST(FreeSpace, StatvfsTellsAFullFileSystemForTheUserAndForTheAdministrator) {
  struct Case {
    const char* what;
    unsigned long blocks, freeBlocks, userBlocks, files, freeFiles, userFiles, flags;
    bool fullForUser, fullForAdministrator;
  };
  const Case cases[] = {
      {"room", 1000, 500, 450, 100, 50, 50, 0, false, false},
      {"only the administrator's part left", 1000, 50, 0, 100, 50, 50, 0, true, false},
      {"no block left", 1000, 0, 0, 100, 50, 50, 0, true, true},
      {"no file left", 1000, 500, 450, 100, 0, 0, 0, true, true},
      {"files not counted", 1000, 500, 450, 0, 0, 0, 0, false, false},
      {"size not told", 0, 0, 0, 0, 0, 0, 0, false, false},
      {"read-only", 1000, 0, 0, 100, 0, 0, ST_RDONLY, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct statvfs st {};
    st.f_blocks = c.blocks;
    st.f_bfree = c.freeBlocks;
    st.f_bavail = c.userBlocks;
    st.f_files = c.files;
    st.f_ffree = c.freeFiles;
    st.f_favail = c.userFiles;
    st.f_flag = c.flags;
    EXPECT_EQ(plat::NoRoomBy(st, false), c.fullForUser);
    EXPECT_EQ(plat::NoRoomBy(st, true), c.fullForAdministrator);
  }
}

TEST(FreeSpace, AFolderWithRoomPassesAndKeepsNothingOfTheProbe) {
  zvtest::ImageFolder folder;
  EXPECT_EQ(plat::NoRoomIn(folder.Path("")), 0);
  EXPECT_TRUE(fs::is_empty(folder.Path("")));
}

// A tmpfs filled to its last byte, in a child's own mount namespace: the
// probe finds it full. Skipped where no such file system can be mounted.
TEST(FreeSpace, AFullFileSystemHasNoRoom) {
  zvtest::ImageFolder folder;
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(report[0]);
    const std::string why = zvtest::MountFullFileSystem(folder.Path(""));
    if (!why.empty()) {
      (void)!write(report[1], why.data(), why.size());
      _exit(125);
    }
    _exit(plat::NoRoomIn(folder.Path("")));
  }
  close(report[1]);
  std::string why;
  char chunk[256];
  for (ssize_t n; (n = read(report[0], chunk, sizeof chunk)) > 0;) why.append(chunk, n);
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 125) GTEST_SKIP() << "no full file system here: " << why;
  EXPECT_EQ(WEXITSTATUS(status), ENOSPC);
}

}  // namespace
