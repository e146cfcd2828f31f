// CSearchBudget's inner searches: each reads from the allowance it is given,
// every byte counted, sees the stream end where its allowance would, and
// touches no handler's account.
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
    std::int64_t back;      // bytes read, then read again, before the read below
    std::int64_t read;      // bytes asked for from block 2
    std::int64_t got;       // bytes had
    std::int64_t sizeSeen;  // the stream's size as the search sees it
    bool cut;
  };
  for (const Case& c :
       {Case{"within its allowance", 8 * kBlock, 0, 6 * kBlock, 6 * kBlock, 10 * kBlock, false},
        Case{"past its allowance", 3 * kBlock, 0, 6 * kBlock, 3 * kBlock, 5 * kBlock, false},
        Case{"an allowance below the floor", 0, 0, 6 * kBlock, 2 * kBlock, 4 * kBlock, false},
        Case{"going back over its bytes", 3 * kBlock, 2 * kBlock, 2 * kBlock, kBlock, 5 * kBlock,
             true}}) {
    SCOPED_TRACE(c.what);
    budget.BeginInner(0, 2 * kBlock, c.allowance, 0);
    EXPECT_EQ(budget.GetSize(), c.sizeSeen);
    budget.SetPosition(2 * kBlock);
    if (c.back > 0) {
      ASSERT_EQ(budget.Read(c.back, buffer.data()), c.back);
      budget.SetPosition(2 * kBlock);
    }
    EXPECT_EQ(budget.Read(c.read, buffer.data()), c.got);
    EXPECT_EQ(budget.Used(), c.back + c.got);
    // Past its view, or once cut, nothing more.
    if (c.got < c.read) {
      EXPECT_EQ(budget.Read(kBlock, buffer.data()), 0);
    }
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
