// PieceMemory holds each byte once, from one stretch, within its budget.
#include "platform/piece_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<std::uint8_t> Filled(std::size_t n, std::uint8_t value) {
  return std::vector<std::uint8_t>(n, value);
}

TEST(PieceMemory, StretchesNeverOverlapAndTheOldestGoFirst) {
  plat::PieceMemory memory(300);
  EXPECT_TRUE(memory.Keep(100, 200, Filled(100, 1).data(), {}));
  // Overlapping one held, at either end or inside it: not taken.
  for (const auto& [from, to] :
       std::vector<std::pair<int, int>>{{50, 101}, {199, 250}, {120, 130}, {0, 400}})
    EXPECT_FALSE(memory.Keep(from, to, Filled(400, 9).data(), {})) << from << ".." << to;
  EXPECT_FALSE(memory.Keep(400, 400, nullptr, {}));                // empty
  EXPECT_FALSE(memory.Keep(400, 701, Filled(301, 9).data(), {}));  // past the budget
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
  // A third stretch of 150 bytes lets the oldest go, and only it.
  EXPECT_TRUE(memory.Keep(500, 650, Filled(150, 3).data(), {}));
  EXPECT_EQ(memory.At(150), nullptr);
  EXPECT_NE(memory.At(250), nullptr);
  EXPECT_NE(memory.At(600), nullptr);
  memory.Clear();
  EXPECT_TRUE(memory.Pieces().empty());
}

}  // namespace
