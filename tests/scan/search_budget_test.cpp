// CSearchBudget's inner searches: each reads from the allowance it is given,
// every byte counted, touches no handler's account, and once cut sees the
// stream end where its allowance did.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/search_budget.h"
#include "tests/support/memory_stream.h"

namespace {

constexpr std::int64_t kBlock = 512;

TEST(SearchBudget, AnInnerSearchReadsItsAllowanceAndLeavesTheHandlersAccountAsItWas) {
  zvtest::MemoryStream medium(std::vector<std::uint8_t>(64 * kBlock, 7));
  ZV::CSearchBudget budget(&medium, 1, kBlock);
  std::vector<std::uint8_t> buffer(16 * kBlock, 0);

  // A search of the handler reads the first 8 blocks: its frontier.
  budget.Begin(0, kBlock, 0);
  budget.SetPosition(0);
  ASSERT_EQ(budget.Read(8 * kBlock, buffer.data()), 8 * kBlock);
  EXPECT_FALSE(budget.End());

  struct Case {
    const char* what;
    std::int64_t allowance;
    std::int64_t read;      // bytes asked for from block 2
    std::int64_t got;       // bytes had
    bool cut;
    std::int64_t sizeSeen;  // the stream's size as the search sees it afterwards
  };
  for (const Case& c : {Case{"within its allowance", 8 * kBlock, 6 * kBlock, 6 * kBlock, false,
                             64 * kBlock},
                        Case{"past its allowance", 3 * kBlock, 6 * kBlock, 3 * kBlock, true,
                             5 * kBlock},
                        Case{"an allowance below the floor", 0, 6 * kBlock, 2 * kBlock, true,
                             4 * kBlock}}) {
    SCOPED_TRACE(c.what);
    budget.BeginInner(0, 2 * kBlock, c.allowance);
    budget.SetPosition(2 * kBlock);
    EXPECT_EQ(budget.Read(c.read, buffer.data()), c.got);
    EXPECT_EQ(budget.GetSize(), c.sizeSeen);
    // Once cut, nothing more.
    EXPECT_EQ(budget.Read(kBlock, buffer.data()), c.cut ? 0 : kBlock);
    EXPECT_EQ(budget.Used(), c.cut ? c.got : c.got + kBlock);
    EXPECT_EQ(budget.End(), c.cut);
    EXPECT_EQ(budget.GetSize(), 64 * kBlock);
  }

  // The handler's next search re-reads its 8 blocks from the credit it had:
  // the inner searches spent none of it, nor moved its frontier past them.
  budget.Begin(0, kBlock, 0);
  budget.SetPosition(0);
  EXPECT_EQ(budget.Read(16 * kBlock, buffer.data()), 16 * kBlock);
  EXPECT_EQ(budget.Used(), 8 * kBlock);
  EXPECT_FALSE(budget.End());
}

}  // namespace
