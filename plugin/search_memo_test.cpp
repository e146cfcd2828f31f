// The search memo: when a record applies to a later FindStart, and when it
// must be forgotten.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "plugin/search_memo.h"
#include "tests/support/memory_stream.h"

namespace {

// The handler's own record, here only the position of its last match, -1 when there is none.
struct Learnt {
  std::int64_t lastMatch = -1;
};

using Memo = zv::SearchMemo<Learnt>;

TEST(SearchMemo, AnswersLaterBlocksInsideTheExtentOfTheSameScan) {
  zvtest::MemoryStream stream(std::vector<std::uint8_t>(4096));
  Memo memo;
  // Observe comes first, as it does at the top of FindStart.
  memo.Observe(&stream, 4096, 512);
  memo.Begin(512).lastMatch = 900;
  memo.Advance(2048);
  memo.Advance(1024);  // never back
  EXPECT_EQ(memo.Frontier(), 2048);

  // 1024 lies beyond the last observed 512, so the record survives.
  memo.Observe(&stream, 4096, 1024);
  ASSERT_NE(memo.Covering(1024), nullptr);
  EXPECT_EQ(memo.Covering(1024)->lastMatch, 900);
  EXPECT_EQ(memo.Covering(2048), nullptr) << "the frontier itself was not examined";
  EXPECT_EQ(memo.Covering(511), nullptr);

  // Begin sets the frontier to its start, so the extent [1536, 1536) is empty.
  memo.Begin(1536);
  EXPECT_EQ(memo.Covering(1536), nullptr) << "a fresh record has examined nothing";
  ASSERT_NE(memo.Record(), nullptr);
  // Moving the frontier one byte makes 1536 covered.
  memo.Advance(1537);
  ASSERT_NE(memo.Covering(1536), nullptr);
  EXPECT_EQ(memo.Covering(1536)->lastMatch, -1) << "a fresh record keeps nothing of the old";
}

// Each row: what the next FindStart looks like after a record was made at
// 512..2048 of a 4096-byte stream observed last at 1024.
struct NextCall {
  const char* what;
  bool sameStream;
  std::int64_t size;
  std::int64_t position;
  // Whether the record still covers 1536 after the row's call.
  bool kept;
};

TEST(SearchMemo, IsForgottenWhenTheNextCallBelongsToAnotherScan) {
  const NextCall rows[] = {
      {"a later block of the same scan", true, 4096, 1536, true},
      {"the same block again (a new scan)", true, 4096, 1024, false},
      {"an earlier block (a new scan)", true, 4096, 512, false},
      {"a stream of another size", true, 8192, 1536, false},
      {"another stream object", false, 4096, 1536, false},
  };
  // Each row starts from a fresh memo and fresh streams.
  for (const NextCall& row : rows) {
    SCOPED_TRACE(row.what);
    zvtest::MemoryStream stream(std::vector<std::uint8_t>(4096));
    zvtest::MemoryStream other(std::vector<std::uint8_t>(4096));
    Memo memo;
    memo.Observe(&stream, 4096, 512);
    memo.Begin(512);
    memo.Advance(2048);
    // This is the baseline: the last observed position is now 1024.
    memo.Observe(&stream, 4096, 1024);
    // A position not beyond 1024, another size or another object forgets the record.
    memo.Observe(row.sameStream ? &stream : &other, row.size, row.position);
    EXPECT_EQ(memo.Covering(1536) != nullptr, row.kept);
  }
}

TEST(SearchMemo, ASealThatNoLongerMatchesForgetsTheRecord) {
  zvtest::MemoryStream stream(std::vector<std::uint8_t>(4096));
  Memo memo;
  memo.Observe(&stream, 4096, 0);
  memo.Begin(0);
  memo.Advance(1000);
  EXPECT_TRUE(memo.SealHolds(std::vector<std::uint8_t>{9, 9})) << "no seal: nothing to compare";

  const std::vector<std::uint8_t> seal = {1, 2, 3, 4, 5, 6, 7, 8};
  memo.SetSeal(992, seal);
  EXPECT_EQ(memo.SealAt(), 992);
  EXPECT_EQ(memo.SealLength(), 8u);
  // Only the first eight bytes are compared, so the extra byte is ignored.
  EXPECT_TRUE(memo.SealHolds(std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 0xAA}));
  EXPECT_NE(memo.Covering(500), nullptr);

  EXPECT_FALSE(memo.SealHolds(std::vector<std::uint8_t>{1, 2, 3}));  // too short
  EXPECT_EQ(memo.Covering(500), nullptr);
  EXPECT_EQ(memo.Record(), nullptr);
  // With the seal gone, SealAt answers -1.
  EXPECT_EQ(memo.SealAt(), -1);

  memo.Begin(0);
  memo.Advance(1000);
  memo.SetSeal(992, seal);
  // Seven bytes agree and the eighth differs, which is enough to forget the record.
  EXPECT_FALSE(memo.SealHolds(std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 0}));
  EXPECT_EQ(memo.Covering(500), nullptr);
}

TEST(SearchMemo, KeepsAtMostSixteenSealBytes) {
  Memo memo;
  // Begin without Observe is enough to hold a seal.
  memo.Begin(0);
  // Forty bytes, of which SetSeal keeps the first sixteen.
  std::vector<std::uint8_t> long_(40, 7);
  memo.SetSeal(0, long_);
  EXPECT_EQ(memo.SealLength(), Memo::kMaxSeal);
  long_[20] = 0;  // beyond the seal
  EXPECT_TRUE(memo.SealHolds(long_));
}

}  // namespace
