// Handlers that answer with arbitrary offsets, as buggy or fooled plugins do:
// whatever they say, the scan moves forward, ends, and delivers only windows
// with bytes inside the source.
#include <cstdint>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "tests/scan/scan_fixture.h"

namespace zvtest {
namespace {

// An offset a confused handler might report: none, inside or just around the
// source, around block edges, far past the end, or the largest one.
std::int64_t WildOffset(std::mt19937_64& rng, std::int64_t size) {
  switch (rng() % 6) {
    case 0: return -1;
    case 1: return static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(size + 1));
    case 2: return static_cast<std::int64_t>(rng() % 16) * 512 + static_cast<std::int64_t>(rng() % 3) - 1;
    case 3: return size + static_cast<std::int64_t>(rng() % 2048);
    case 4: return std::numeric_limits<std::int64_t>::max() - static_cast<std::int64_t>(rng() % 2);
    default: return static_cast<std::int64_t>(rng() % 1024);
  }
}

TEST_F(ScanTest, ArbitraryAnswersNeverLoopOrDeliverOutsideTheSource) {
  std::mt19937_64 rng(20261213);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    handlers.clear();
    const std::int64_t blocks = 1 + static_cast<std::int64_t>(rng() % 40);
    const std::int64_t size = blocks * kBs;
    Source(blocks);
    for (const char* name : {"A", "B", "C"}) {
      ScriptedContentHandler& h = Handler(name, static_cast<int>(rng() % 8));
      for (std::int64_t b = 0; b < blocks; ++b) {
        if (rng() % 3 != 0) continue;
        h.starts[b] = {rng() % 8 != 0, rng() % 6 != 0, WildOffset(rng, size), WildOffset(rng, size)};
      }
      for (int n = 0; n < 20; ++n) {
        h.ends.push_back({rng() % 4 != 0, WildOffset(rng, size)});
        h.missingStarts.push_back({rng() % 4 != 0, WildOffset(rng, size)});
      }
    }

    EXPECT_TRUE(Scan());
    for (const auto& h : handlers) {
      std::vector<std::int64_t> asked = StartBlocks(*h);
      for (std::size_t n = 1; n < asked.size(); ++n) ASSERT_LT(asked[n - 1], asked[n]) << h->GetName();
      for (const HandlerCall& call : h->calls) {
        if (call.op != "FindStart") {
          EXPECT_GT(call.size, 0) << call.op;
        }
      }
    }
    for (const EventRecord& file : Recovered()) {
      EXPECT_GT(file.a, 0);
      EXPECT_LE(file.a, size);
      EXPECT_EQ(static_cast<std::int64_t>(file.extra.size()), file.a) << "every byte was there";
    }
    ASSERT_EQ(events.Of("ScanFinished").size(), 1u);
    EXPECT_EQ(events.Of("ScanFinished")[0].a, 1);
  }
}

}  // namespace
}  // namespace zvtest
