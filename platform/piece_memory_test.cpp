// PieceMemory holds each byte once, from one stretch, in at most its slots.
#include "platform/piece_memory.h"

#include "platform/direct_reads.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

std::vector<std::uint8_t> Filled(std::size_t n, std::uint8_t value) {
  return std::vector<std::uint8_t>(n, value);
}

TEST(PieceMemory, StretchesNeverOverlapAndTheOldestGoFirst) {
  plat::PieceMemory memory(300, 100);  // three slots of 100 bytes
  EXPECT_TRUE(memory.Keep(100, 200, Filled(100, 1).data(), {}));
  // Overlapping one held, at either end or inside it: not taken.
  for (const auto& [from, to] :
       std::vector<std::pair<int, int>>{{50, 101}, {199, 250}, {120, 130}, {0, 400}})
    EXPECT_FALSE(memory.Keep(from, to, Filled(400, 9).data(), {})) << from << ".." << to;
  EXPECT_FALSE(memory.Keep(400, 400, nullptr, {}));                // empty
  EXPECT_FALSE(memory.Keep(400, 501, Filled(101, 9).data(), {}));  // longer than a slot
  // Behind the last one, but with a bad sector: a slot of its own.
  EXPECT_TRUE(memory.Keep(200, 300, Filled(100, 2).data(), {7}));
  ASSERT_NE(memory.At(299), nullptr);
  EXPECT_EQ(memory.At(299)->first, 200);
  EXPECT_EQ(memory.At(299)->second.bytes[99], 2);
  EXPECT_EQ(memory.At(299)->second.badSectors, std::vector<std::int64_t>{7});
  EXPECT_EQ(memory.At(300), nullptr);
  EXPECT_EQ(memory.At(99), nullptr);
  EXPECT_EQ(memory.NextStart(0, 1000), 100);
  EXPECT_EQ(memory.NextStart(100, 1000), 200);
  EXPECT_EQ(memory.NextStart(100, 150), 150);
  EXPECT_EQ(memory.NextStart(200, 1000), 1000);
  // Small stretches one behind the other share a slot while it has room.
  EXPECT_TRUE(memory.Keep(500, 550, Filled(50, 3).data(), {}));
  EXPECT_TRUE(memory.Keep(550, 600, Filled(50, 4).data(), {}));
  ASSERT_NE(memory.At(599), nullptr);
  EXPECT_EQ(memory.At(599)->first, 500);
  EXPECT_EQ(memory.At(599)->second.bytes[0], 3);
  EXPECT_EQ(memory.At(599)->second.bytes[99], 4);
  EXPECT_NE(memory.At(150), nullptr);
  // A fourth slot's stretch lets the oldest go, and only it.
  EXPECT_TRUE(memory.Keep(700, 800, Filled(100, 5).data(), {}));
  EXPECT_EQ(memory.At(150), nullptr);
  EXPECT_NE(memory.At(250), nullptr);
  EXPECT_NE(memory.At(550), nullptr);
  EXPECT_EQ(memory.At(750)->second.bytes[0], 5);
  memory.Clear();
  EXPECT_TRUE(memory.Pieces().empty());
}

TEST(PieceMemory, ANewBudgetHoldsThatManySlots) {
  plat::PieceMemory memory(300, 100);
  EXPECT_TRUE(memory.Keep(0, 100, Filled(100, 1).data(), {}));
  memory.SetBudget(399);  // the same three slots: what is held stays
  EXPECT_NE(memory.At(50), nullptr);
  memory.SetBudget(100);  // one slot: held anew
  EXPECT_EQ(memory.At(50), nullptr);
  EXPECT_TRUE(memory.Keep(200, 300, Filled(100, 2).data(), {}));
  EXPECT_TRUE(memory.Keep(400, 500, Filled(100, 3).data(), {}));
  EXPECT_EQ(memory.At(250), nullptr);
  EXPECT_EQ(memory.At(450)->second.bytes[0], 3);
  memory.SetBudget(0);
  EXPECT_FALSE(memory.Keep(600, 700, Filled(100, 4).data(), {}));
}

// What the direct reads of a device hold in memory: the reader's own cache
// (at least kLeastHeldBytes), never more than kMostHeldBytes nor a
// sixteenth of what the process may use, and two pieces whatever the memory.
TEST(PieceMemory, TheDirectReadsHoldWhatTheReaderAsksWithinTheProcesssMemory) {
  constexpr std::int64_t MiB = std::int64_t{1} << 20;
  constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
  const struct {
    const char* what;
    std::int64_t asked;
    std::uint64_t usable;
    std::int64_t held;
  } cases[] = {
      {"a scan's default cache", 2 * MiB, 16 * GiB, 4 * MiB},
      {"a scan's largest cache", 64 * MiB, 16 * GiB, 64 * MiB},
      {"more than the most", 512 * MiB, 16 * GiB, 64 * MiB},
      {"nothing asked", 0, 16 * GiB, 4 * MiB},
      {"a 64 MiB memory cgroup", 64 * MiB, 64 * MiB, 4 * MiB},
      {"a 256 MiB memory cgroup", 64 * MiB, 256 * MiB, 16 * MiB},
      {"a 16 MiB memory cgroup", 64 * MiB, 16 * MiB, 2 * MiB},
      {"memory not told", 32 * MiB, 0, 32 * MiB},
  };
  for (const auto& c : cases)
    EXPECT_EQ(plat::DirectReads::HeldBytesFor(c.asked, c.usable), c.held) << c.what;
  plat::DirectReads reads;
  reads.LimitHeldBytes(2 * MiB);
  EXPECT_LE(reads.HeldBytes(), 4 * MiB);
}

}  // namespace
