// The blocks a scan holds for itself: in memory up to its share, past it in
// a temporary file, every block found as kept until the floor passes it;
// where no file can be had, what does not fit is counted, not held.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/held_blocks.h"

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
