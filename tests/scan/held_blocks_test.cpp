// The blocks a scan holds for itself: in memory up to its share, past it in
// a temporary file, every block found as kept until the floor passes it;
// where no file can be had, what does not fit is counted, not held.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/held_blocks.h"
#include "tests/support/full_file_system.h"

namespace {

using ZV::CHeldBlocks;
constexpr std::int64_t kBlock = 512;
constexpr std::int64_t kPage = 4;  // blocks per page

// Blocks whose bytes tell their number and a round.
std::vector<std::uint8_t> Blocks(std::int64_t first, std::int64_t count, int round = 0) {
  std::vector<std::uint8_t> b(static_cast<std::size_t>(count * kBlock));
  for (std::size_t i = 0; i < b.size(); ++i)
    b[i] = static_cast<std::uint8_t>(first * 7 + static_cast<std::int64_t>(i) / kBlock * 7 +
                                     static_cast<std::int64_t>(i % kBlock % 251) + round);
  return b;
}

bool Holds(CHeldBlocks& held, std::int64_t block, int round = 0) {
  const std::uint8_t* got = held.Find(block);
  const std::vector<std::uint8_t> want = Blocks(block, 1, round);
  return got != nullptr && std::equal(want.begin(), want.end(), got);
}

CHeldBlocks::SpillOpener TemporaryFile() {
  return [](std::string* why) {
    std::string folder;
    return ZV::OpenHeldBlocksFile("", &folder, why);
  };
}

TEST(HeldBlocks, PagesPastTheMemoryGoToAFileAndEveryBlockReadsAsKept) {
  // Two pages of memory, five pages kept: three lie in the file.
  CHeldBlocks held(kBlock, kPage, 2 * kPage * kBlock, TemporaryFile());
  const std::vector<std::uint8_t> run = Blocks(0, 5 * kPage);
  held.Keep(0, 5 * kPage, run.data());
  EXPECT_EQ(held.PeakBytes(), 5 * kPage * kBlock);
  EXPECT_EQ(held.PeakSpilledBytes(), 3 * kPage * kBlock);
  EXPECT_EQ(held.NotHeldBytes(), 0);
  // Out of order, so that pages are read back from the file in turn.
  for (const std::int64_t b : {19, 0, 13, 14, 5, 8, 3, 16}) EXPECT_TRUE(Holds(held, b)) << b;
  EXPECT_EQ(held.Find(20), nullptr);
}

TEST(HeldBlocks, TheFloorLetsGoOfWholePagesBelowItAndTheirPlacesAreUsedAgain) {
  CHeldBlocks held(kBlock, kPage, 1 * kPage * kBlock, TemporaryFile());
  held.Keep(0, 3 * kPage, Blocks(0, 3 * kPage).data());
  ASSERT_TRUE(Holds(held, 9));  // read back from the file
  held.SetFloor(kPage + 1);     // inside the second page
  EXPECT_EQ(held.Find(kPage - 1), nullptr);
  EXPECT_EQ(held.Find(kPage), nullptr) << "below the floor";
  EXPECT_TRUE(Holds(held, kPage + 1));
  EXPECT_EQ(held.HeldBytes(), 2 * kPage * kBlock);
  // Below the floor nothing is kept; past it a new round takes the places
  // let go, and no block reads as an old one.
  held.Keep(0, kPage, Blocks(0, kPage).data());
  EXPECT_EQ(held.HeldBytes(), 2 * kPage * kBlock);
  held.Keep(3 * kPage, 2 * kPage, Blocks(3 * kPage, 2 * kPage, 1).data());
  held.Keep(2 * kPage, 1, Blocks(2 * kPage, 1, 1).data());
  for (std::int64_t b = 3 * kPage; b < 5 * kPage; ++b) EXPECT_TRUE(Holds(held, b, 1)) << b;
  EXPECT_TRUE(Holds(held, 2 * kPage, 1));
  EXPECT_TRUE(Holds(held, 2 * kPage + 1));
  EXPECT_EQ(held.PeakBytes(), 4 * kPage * kBlock);
}

TEST(HeldBlocks, WithoutAFileWhatDoesNotFitIsCountedNotHeld) {
  CHeldBlocks held(kBlock, kPage, kPage * kBlock, [](std::string* why) {
    *why = "no room";
    return -1;
  });
  held.Keep(2, 2 * kPage, Blocks(2, 2 * kPage).data());
  // Blocks 2-3 fill the first page's memory; 4-9 find none.
  EXPECT_TRUE(Holds(held, 2));
  EXPECT_TRUE(Holds(held, 3));
  EXPECT_EQ(held.Find(1), nullptr) << "never kept";
  EXPECT_EQ(held.Find(4), nullptr);
  EXPECT_EQ(held.NotHeldBytes(), 6 * kBlock);
  EXPECT_EQ(held.SpillError(), "no room");
  // Which blocks were not held, and which of them were then lost, each once.
  EXPECT_FALSE(held.NotHeld(1));
  EXPECT_FALSE(held.NotHeld(3));
  EXPECT_TRUE(held.NotHeld(4));
  EXPECT_TRUE(held.NotHeld(9));
  EXPECT_FALSE(held.NotHeld(10));
  for (const std::int64_t b : {3, 5, 5, 4, 10}) held.NoteLost(b);
  EXPECT_EQ(held.LostBytes(), 2 * kBlock);
  held.SetFloor(6);
  EXPECT_FALSE(held.NotHeld(5)) << "below the floor";
  EXPECT_TRUE(held.NotHeld(6));
}

// A page of the file's last place of which only the first blocks were
// written ends the file short of a whole page: its blocks are read back as
// far as they were written, and every block counted held is found.
TEST(HeldBlocks, APartlyWrittenLastPageOfTheFileIsReadBackAsFarAsItWasWritten) {
  constexpr std::int64_t kRun = 2048;  // blocks per page, as the stream's runs
  CHeldBlocks held(kBlock, kRun, 2 * kRun * kBlock, TemporaryFile());
  std::int64_t next = 0;
  for (const std::int64_t count : {kRun, kRun, std::int64_t{100}}) {
    held.Keep(next, count, Blocks(next, count).data());
    next += count;
  }
  ASSERT_EQ(held.PeakSpilledBytes(), kRun * kBlock) << "the third page lies in the file";
  EXPECT_EQ(held.NotHeldBytes(), 0);
  for (const std::int64_t b : {std::int64_t{4101}, 2 * kRun, 2 * kRun + 99, std::int64_t{7}})
    EXPECT_TRUE(Holds(held, b)) << b;
  EXPECT_EQ(held.Find(2 * kRun + 100), nullptr) << "never kept";
  // A later run fills the page on; the blocks written before still read.
  held.Keep(2 * kRun + 100, 50, Blocks(2 * kRun + 100, 50).data());
  EXPECT_TRUE(Holds(held, 2 * kRun + 149));
  EXPECT_TRUE(Holds(held, 2 * kRun + 3));
}

// Runs check in a child process of its own (its mounts are its own):
// empty when it passed, else what it wrote; kNoMount in *skip where its
// file systems could not be mounted.
constexpr int kNoMount = 77;
std::string InChild(const std::function<int(std::FILE* say)>& check, bool* skip) {
  std::FILE* said = std::tmpfile();
  const pid_t child = ::fork();
  if (child == 0) {
    const int code = check(said);
    std::fflush(said);
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  std::string text;
  std::rewind(said);
  for (int c; (c = std::fgetc(said)) != EOF;) text += static_cast<char>(c);
  std::fclose(said);
  *skip = WIFEXITED(status) && WEXITSTATUS(status) == kNoMount;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return text.empty() ? "the check failed" : text;
}

std::string NewFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zv-held-XXXXXX").string();
  return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// A folder whose file system makes the file and refuses its every byte is
// left for the next; where no folder takes writes, every folder's reason
// is told.
TEST(HeldBlocksFile, AFolderThatRefusesTheFirstWriteIsLeftForTheNext) {
  bool skip = false;
  const std::string failed = InChild(
      [](std::FILE* say) {
        const std::string tmp = NewFolder();
        if (tmp.empty() || !zvtest::MountFullFileSystem(tmp).empty()) return kNoMount;
        ::setenv("TMPDIR", tmp.c_str(), 1);
        std::string folder, why;
        const int fd = ZV::OpenHeldBlocksFile("", &folder, &why);
        if (fd < 0 || folder != "/var/tmp") {
          std::fprintf(say, "a full $TMPDIR: the file in '%s' (%s)\n", folder.c_str(), why.c_str());
          return 1;
        }
        ::close(fd);
        if (!zvtest::MountFullFileSystem("/var/tmp").empty() ||
            !zvtest::MountFullFileSystem("/tmp").empty())
          return kNoMount;
        folder.clear();
        const int none = ZV::OpenHeldBlocksFile("", &folder, &why);
        for (const std::string& f : {tmp + ":", std::string("; /var/tmp:"), std::string("; /tmp:")})
          if (none >= 0 || why.find(f) == std::string::npos) {
            std::fprintf(say, "no folder takes writes: %d in '%s', told '%s'\n", none,
                         folder.c_str(), why.c_str());
            return 1;
          }
        return 0;
      },
      &skip);
  if (skip) GTEST_SKIP() << "no file system can be mounted here";
  EXPECT_EQ(failed, "");
}

// The file never takes its file system's last free space: with room for
// a MiB past the margin it grows by that MiB at most, then holds no more,
// told once with why; what it took reads back as kept.
TEST(HeldBlocksFile, TheFileStopsAtItsFileSystemsMarginAndSaysSoOnce) {
  bool skip = false;
  const std::string failed = InChild(
      [](std::FILE* say) {
        const std::string tmp = NewFolder();
        if (tmp.empty() ||
            !zvtest::MountSmallFileSystem(tmp, CHeldBlocks::kLeastFreeBytes + (1 << 20)).empty())
          return kNoMount;
        ::setenv("TMPDIR", tmp.c_str(), 1);
        int told = 0;
        std::string toldWhy;
        CHeldBlocks held(kBlock, 128, 0, TemporaryFile(), [&](const std::string& why) {
          ++told;
          toldWhy = why;
        });
        constexpr std::int64_t kBlocks = 8192;  // 4 MiB
        for (std::int64_t first = 0; first < kBlocks; first += 128)
          held.Keep(first, 128, Blocks(first, 128).data());
        const std::int64_t inFile = held.PeakSpilledBytes();
        if (inFile <= 0 || inFile > (1 << 20) || held.NotHeldBytes() != kBlocks * kBlock - inFile ||
            told != 1 || toldWhy.find("keeps") == std::string::npos ||
            held.SpillError() != toldWhy) {
          std::fprintf(say, "%lld bytes in the file, %lld not held, told %d times: '%s'\n",
                       static_cast<long long>(inFile), static_cast<long long>(held.NotHeldBytes()),
                       told, held.SpillError().c_str());
          return 1;
        }
        const std::int64_t kept = inFile / kBlock;
        if (!Holds(held, 0) || !Holds(held, kept - 1) || held.Find(kept) != nullptr ||
            held.NotHeld(kept - 1) || !held.NotHeld(kept) || !held.NotHeld(kBlocks - 1)) {
          std::fprintf(say, "the blocks around the %lld-th are not as kept\n",
                       static_cast<long long>(kept));
          return 1;
        }
        return 0;
      },
      &skip);
  if (skip) GTEST_SKIP() << "no file system can be mounted here";
  EXPECT_EQ(failed, "");
}

// A file whose end is still open holds its own bytes below the floor, and
// nothing between them and the floor: what a save may still take, not the
// medium behind it.
TEST(HeldBlocks, AStretchBelowTheFloorKeepsOnlyTheBlocksItNames) {
  CHeldBlocks held(kBlock, kPage, 2 * kPage * kBlock, TemporaryFile());
  const std::vector<CHeldBlocks::Stretch> open = {{1, kPage + 2}};
  held.SetWanted(3 * kPage, open);
  held.Keep(0, 6 * kPage, Blocks(0, 6 * kPage).data());
  for (std::int64_t b = 0; b < 6 * kPage; ++b) {
    const bool wanted = (b >= 1 && b < kPage + 2) || b >= 3 * kPage;
    EXPECT_EQ(Holds(held, b), wanted) << b;
  }
  EXPECT_EQ(held.PeakBytes(), 5 * kPage * kBlock) << "pages 0, 1, 3, 4 and 5";
  EXPECT_TRUE(held.Wants(kPage, 2 * kPage));
  EXPECT_FALSE(held.Wants(kPage + 2, 3 * kPage));
  // The floor moves on past pages 3 and 4: they go, the stretch stays.
  held.SetWanted(5 * kPage, open);
  EXPECT_EQ(held.HeldBytes(), 3 * kPage * kBlock);
  EXPECT_TRUE(Holds(held, kPage + 1));
  EXPECT_EQ(held.Find(4 * kPage), nullptr);
  // The file is finished: its pages go too, and their places are used again.
  held.SetWanted(5 * kPage, {});
  EXPECT_EQ(held.HeldBytes(), kPage * kBlock);
  EXPECT_EQ(held.Find(1), nullptr);
  held.Keep(6 * kPage, 2 * kPage, Blocks(6 * kPage, 2 * kPage).data());
  EXPECT_EQ(held.PeakBytes(), 5 * kPage * kBlock);
  for (std::int64_t b = 5 * kPage; b < 8 * kPage; ++b) EXPECT_TRUE(Holds(held, b)) << b;
}

// The pass goes on through a file still open: the floor moves a block at a
// time, within a page and past pages, under the same stretch, and every
// block of the stretch stays found until the file is finished.
TEST(HeldBlocks, AStretchReachingPastTheFloorStaysWholeAsTheFloorMovesThroughIt) {
  CHeldBlocks held(kBlock, kPage, 4 * kPage * kBlock, TemporaryFile());
  const std::vector<CHeldBlocks::Stretch> open = {{1, 3 * kPage}};
  held.SetWanted(kPage, open);
  held.Keep(0, 4 * kPage, Blocks(0, 4 * kPage).data());
  EXPECT_EQ(held.PeakBytes(), 4 * kPage * kBlock);
  for (const std::int64_t floor :
       {kPage + 1, kPage + 3, 2 * kPage, 2 * kPage + 1, 3 * kPage, 3 * kPage + 2}) {
    held.SetWanted(floor, open);
    for (std::int64_t b = 0; b < 4 * kPage; ++b) {
      const bool wanted = (b >= 1 && b < 3 * kPage) || b >= floor;
      EXPECT_EQ(Holds(held, b), wanted) << "block " << b << ", floor " << floor;
    }
    EXPECT_EQ(held.HeldBytes(), 4 * kPage * kBlock) << floor;
  }
  held.SetWanted(3 * kPage + 2, {});
  EXPECT_EQ(held.HeldBytes(), kPage * kBlock);
  EXPECT_EQ(held.Find(1), nullptr);
  EXPECT_TRUE(Holds(held, 3 * kPage + 2));
}

}  // namespace
