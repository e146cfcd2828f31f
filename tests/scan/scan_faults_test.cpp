// Answers and situations that a careless scan would turn into an endless
// loop, garbage files, stale bytes or a file delivered twice.
#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/unreadable_stretch.h"
#include "tests/scan/scan_fixture.h"

namespace zvtest {
namespace {

using Lines = std::vector<std::string>;
using Blocks = std::vector<std::int64_t>;

class FullFileEndingBehind : public ScanTest, public testing::WithParamInterface<std::int64_t> {};

TEST_P(FullFileEndingBehind, NeverMovesTheScanBack) {
  const std::int64_t end = GetParam();
  Source(10);
  ScriptedContentHandler& a = Handler("A");
  a.starts[5] = {true, true, 0, end};
  EXPECT_TRUE(Scan());
  EXPECT_EQ(StartBlocks(a), (Blocks{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  ASSERT_EQ(Recovered().size(), 1u);
  EXPECT_EQ(Recovered()[0].extra, source->Slice(0, end));
  EXPECT_TRUE(HasLine("4:CH A reported end of file at " + std::to_string(end) +
                      " before block 5 - going on with the next block"));
}

INSTANTIATE_TEST_SUITE_P(Ends, FullFileEndingBehind, testing::Values(512, 5 * 512));

TEST_F(ScanTest, FullFileEndingBeforeItsStartIsNotDelivered) {
  Source(10);
  ScriptedContentHandler& a = Handler("A");
  a.starts[1] = {true, true, 2000, 1000};
  EXPECT_TRUE(Scan());
  EXPECT_TRUE(Recovered().empty());
  EXPECT_TRUE(HasLine("4:CH A window from 2000 to 1000 is empty - not delivered"));
  EXPECT_EQ(StartBlocks(a), (Blocks{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(ScanTest, MissingStartFallbackPastTheEndIsNotDelivered) {
  Source(8);
  ScriptedContentHandler& a = Handler("A");
  ScriptedContentHandler& b = Handler("B");
  a.starts[0] = {true, true, 0, 1000};
  b.starts[2] = {true, true, -1, 1010};
  EXPECT_TRUE(Scan());
  ASSERT_EQ(Recovered().size(), 1u);
  EXPECT_EQ(Recovered()[0].text, "A");
  EXPECT_TRUE(HasLine("4:CH B window from 1024 to 1010 is empty - not delivered"));
}

TEST_F(ScanTest, MissingStartWindowWithoutBytesIsNotSearched) {
  // An open scan finished through its retry leaves the last end past the
  // current block; a missing-start search from there has nothing to look at.
  Source(16);
  ScriptedContentHandler& a = Handler("A", 4);
  ScriptedContentHandler& b = Handler("B");
  a.starts[1] = {true, true, 600, -1};
  a.ends = {{false, -1}, {true, 3000}};
  b.starts[4] = {true, true, -1, 4200};
  EXPECT_TRUE(Scan());
  EXPECT_TRUE(b.CallsOf("FindMissingStart").empty());
  EXPECT_TRUE(HasLine("4:CH B window from 3600 to 2560 is empty - not searched"));
  ASSERT_EQ(Recovered().size(), 2u);
  EXPECT_EQ(Recovered()[0].extra, source->Slice(600, 3600));
  EXPECT_EQ(Recovered()[1].extra, source->Slice(4096, 4200)) << "the fallback start still serves";
}

TEST_F(ScanTest, OpenScanStartingPastTheBlockIsNeitherSearchedNorDelivered) {
  Source(10);
  ScriptedContentHandler& a = Handler("A", 1);
  ScriptedContentHandler& b = Handler("B");
  a.starts[1] = {true, true, 3000, -1};
  b.starts[2] = {true, true, 1100, 1200};
  EXPECT_TRUE(Scan());
  EXPECT_TRUE(a.CallsOf("FindEnd").empty());
  EXPECT_TRUE(HasLine("4:CH A window from 3000 to 1024 is empty - not searched"));
  EXPECT_TRUE(HasLine("4:CH A window from 3000 to 2048 is empty - not searched"));
  EXPECT_TRUE(HasLine("4:CH A window from 3000 to 1024 is empty - not delivered"));
  ASSERT_EQ(Recovered().size(), 1u);
  EXPECT_EQ(Recovered()[0].text, "B");
}

TEST_F(ScanTest, DeliveredFilesEndAtTheEndOfTheSource) {
  Source(10);
  ScriptedContentHandler& a = Handler("A");
  ScriptedContentHandler& b = Handler("B");
  a.starts[7] = {true, true, 4000, 1000000000000};
  b.starts[1] = {true, true, 700, -1};
  b.ends = {{true, 1000000000000}};
  EXPECT_TRUE(Scan());
  ASSERT_EQ(Recovered().size(), 2u);
  // B's end past the source's is only declared: A's start at block 7 ends
  // it. A's runs to the source's end; its handler read no more than its
  // block, so the blocks behind are asked as ever.
  EXPECT_EQ(Recovered()[0].text, "B");
  EXPECT_EQ(Recovered()[0].a, 7 * 512 - 700);
  EXPECT_EQ(Recovered()[0].extra, source->Slice(700, 7 * 512));
  EXPECT_EQ(Recovered()[1].a, 1120);
  EXPECT_EQ(Recovered()[1].extra, source->Slice(4000, 5120));
  EXPECT_EQ(StartBlocks(a).back(), 9);
}

// A source whose readiness and last error a test scripts call by call.
class FlakySource : public MemoryDataSource {
 public:
  using MemoryDataSource::MemoryDataSource;
  int forcedError = 0;
  std::deque<bool> readyAnswers;
  int GetLastErrorCode() override {
    return forcedError != 0 ? forcedError : MemoryDataSource::GetLastErrorCode();
  }
  bool IsReady() override {
    if (readyAnswers.empty()) return MemoryDataSource::IsReady();
    bool answer = readyAnswers.front();
    readyAnswers.pop_front();
    return answer;
  }
};

TEST_F(ScanTest, OpenScanIsDeliveredOnlyOnceWhenTheDriveComesBack) {
  auto flaky = std::make_unique<FlakySource>(&engine, "mem", kBs, 10);
  FlakySource& src = *flaky;
  source = std::move(flaky);
  ScriptedContentHandler& a = Handler("A");
  ScriptedContentHandler& b = Handler("B");
  a.starts[1] = {true, true, 600, -1};
  a.ends = {{true, 100}};
  b.starts[3] = {true, true, 2000, 2100};
  // Lost right after the open scan's delivery: the check after it and the
  // end-of-block test see no drive; at the end it is back.
  events.onFileRecovered = [&src](CContentHandler*, CDataStream*) {
    src.forcedError = 21;
    src.readyAnswers = {false, false};
  };
  EXPECT_TRUE(Scan());
  ASSERT_EQ(Recovered().size(), 1u);
  EXPECT_TRUE(HasLine("4:Lost drive mem - scan aborted"));
  Lines log = CoreLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), "2:Finishing open scan at 600 using A"), 1);
}

// Two damaged areas met by three handlers at every block: the lost-drive
// check asks the source again once per run of failed reads (a failed
// read-ahead run, then its unreadable blocks one by one), not once per
// handler and block. The engine then tells how many blocks were
// unreadable, each counted once, until the next scan starts.
TEST_F(ScanTest, EachRunOfFailedReadsCostsOneRefresh) {
  MemoryDataSource& src = Source(256);
  for (std::int64_t b = 40; b < 80; ++b) src.badBlocks.insert(b);
  for (std::int64_t b = 150; b < 160; ++b) src.badBlocks.insert(b);
  Handler("A");
  Handler("B");
  Handler("C");
  EXPECT_TRUE(Scan());
  EXPECT_GE(src.refreshes, 2);
  EXPECT_LE(src.refreshes, 4);
  EXPECT_EQ(engine.ScanUnreadableBlocks(), 50);
  src.badBlocks.clear();
  EXPECT_TRUE(Scan());
  EXPECT_EQ(engine.ScanUnreadableBlocks(), 0);
}

// A drive that fails every read past its first MiB while it stays ready:
// the scan gives it up after 16 MiB of unreadable blocks instead of asking
// about every block left, once a few probes ahead up to its end have read
// nothing, names it and the last sector it delivered, and reports an
// incomplete scan.
TEST_F(ScanTest, ADriveThatAnswersNoReadFor16MiBIsGivenUp) {
  constexpr std::int64_t kBlocks = (std::int64_t{24} << 20) / kBs;
  MemoryDataSource& src = Source(kBlocks);
  for (std::int64_t b = 2048; b < kBlocks; ++b) src.badBlocks.insert(b);
  Handler("A");
  EXPECT_FALSE(Scan());
  const std::string start = "4:Drive mem (mem) answered no read for 16 MiB (";
  const std::string end = ") after sector 2047 - scan aborted";
  Lines log = CoreLog();
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [&](const std::string& line) {
                            return line.rfind(start, 0) == 0 && line.find(end) != std::string::npos;
                          }),
            1);
  // Read up to 16 MiB past the last good block; further on only the probes
  // ahead, a few blocks each at growing steps, the last at the drive's end.
  const std::int64_t stretchEnd = 2048 + (std::int64_t{16} << 20) / kBs + 64;
  const auto [furthest, probes] = src.ReadsUpTo(stretchEnd);
  EXPECT_GE(furthest, stretchEnd - 64 - 64);
  EXPECT_LE(probes.size(), 12u);
  for (const auto& [first, count] : probes)
    EXPECT_LE(count, CUnreadableStretch::kProbeBlocks) << "a read of " << count << " at " << first;
  ASSERT_FALSE(probes.empty());
  EXPECT_EQ(probes.back().first + probes.back().second, kBlocks);
  const std::vector<std::string> ops = Events();
  EXPECT_NE(std::find(ops.begin(), ops.end(), "ScanFinished:00"), ops.end());
  // The program asks the engine for the drive's give-up and its last sector.
  std::int64_t sector = -5;
  EXPECT_TRUE(engine.ScanGaveUpDrive(&sector));
  EXPECT_EQ(sector, 2047);
  // The next scan starts afresh: read errors alone are no give-up.
  src.badBlocks.clear();
  for (std::int64_t b = 100; b < 200; ++b) src.badBlocks.insert(b);
  EXPECT_TRUE(Scan());
  EXPECT_FALSE(engine.ScanGaveUpDrive(&sector));
}

// A handler that checked a file's start (its header) and read on for the
// file's end into where reading stopped found no end there: its start,
// which it reports with its answer of no file, is kept up to the first
// block the drive did not deliver (open from there while the scan goes on
// over what the drive delivered), told; a start it did not check is only
// named. On a medium that reads, the same answers keep nothing.
TEST_F(ScanTest, AStartWhoseSearchRanIntoWhereReadingStoppedIsKeptWhereItsHandlerCheckedIt) {
  constexpr std::int64_t kBlocks = (std::int64_t{24} << 20) / kBs;
  constexpr std::int64_t kStop = 2048;  // the first block the drive does not deliver
  constexpr std::int64_t kAt = 1536;    // the block the handler is asked at
  const struct {
    const char* what;
    StartAnswer answer;
    bool failing;
    bool kept;
  } cases[] = {
      {"a start checked, the drive given up", {false, true, kAt * kBs, -1}, true, true},
      {"a start checked, a few bytes into the block", {false, true, kAt * kBs + 7, -1}, true, true},
      {"no start checked, the drive given up", {false, false, -1, -1}, true, false},
      {"a start checked, the medium reads", {false, true, kAt * kBs, -1}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    handlers.clear();
    MemoryDataSource& src = Source(kBlocks);
    if (c.failing)
      for (std::int64_t b = kStop; b < kBlocks; ++b) src.badBlocks.insert(b);
    ScriptedContentHandler& a = Handler("A");
    a.captureWindows = false;
    a.starts[kAt] = c.answer;
    a.readsOn[kAt] = kBlocks * kBs;
    EXPECT_EQ(Scan(), !c.failing);
    const std::vector<EventRecord> files = Recovered();
    const std::string named = "3:The drive mem was given up while A read on from sector " +
                              std::to_string(kAt) + ": a file of its kind that begins there " +
                              "could not be told whole, and is not saved";
    if (!c.kept) {
      EXPECT_TRUE(files.empty());
      EXPECT_EQ(HasLine(named), c.failing);
      continue;
    }
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].a, (kStop + 1) * kBs - c.answer.start);
    EXPECT_TRUE(HasLine("2:A found a file at " + std::to_string(c.answer.start) +
                        " while the drive was given up - open up to where reading stopped"));
    EXPECT_FALSE(HasLine(named));
  }
}

// A handler's search that reads far ahead of the pass runs into where the
// drive stops delivering, and the drive is given up there: the scan goes on
// over every block the drive delivered before that stretch, so the files in
// them are found and saved; the scan used to end at the block of that
// search, and lost them.
TEST_F(ScanTest, TheBlocksDeliveredAheadOfThePassAreScannedUpToWhereReadingStopped) {
  constexpr std::int64_t kBlocks = (std::int64_t{24} << 20) / kBs;
  constexpr std::int64_t kStop = 2048;  // the first block the drive does not deliver
  MemoryDataSource& src = Source(kBlocks);
  for (std::int64_t b = kStop; b < kBlocks; ++b) src.badBlocks.insert(b);
  ScriptedContentHandler& a = Handler("A");
  a.captureWindows = false;
  a.starts[512] = {false, false, -1, -1};
  a.readsOn[512] = kBlocks * kBs;
  ScriptedContentHandler& b = Handler("B");
  b.captureWindows = false;
  for (const std::int64_t at : {std::int64_t{1000}, std::int64_t{2030}})
    b.starts[at] = {true, true, at * kBs, (at + 10) * kBs};
  EXPECT_FALSE(Scan());
  const std::vector<EventRecord> files = Recovered();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].a, 10 * kBs);
  EXPECT_EQ(files[1].a, 10 * kBs);
}

// A file its handler answers as running on past the medium's end, whose
// search took the zeros of blocks it could not read for more of the file:
// those blocks are not the medium's end. The file's end is not known: it is
// kept open from its start and ended by the file found behind the blocks,
// which is delivered. It was delivered up to the medium's end, and the
// scan jumped over the file behind. An answer ending inside the medium
// through the same blocks stands.
TEST_F(ScanTest, AFileRunningOnThroughUnreadableBlocksHidesNoFileBehindThem) {
  constexpr std::int64_t kBlocks = 400;
  const struct Case {
    const char* what;
    std::int64_t end;       // A's answer
    std::int64_t expected;  // the bytes A's file is delivered with
  } cases[] = {
      {"past the medium's end", kBlocks * kBs + 1, 190 * kBs},
      {"inside the medium", 150 * kBs, 140 * kBs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    handlers.clear();
    MemoryDataSource& src = Source(kBlocks);
    for (std::int64_t b = 100; b < 120; ++b) src.badBlocks.insert(b);
    ScriptedContentHandler& a = Handler("A");
    a.starts[10] = {true, true, 10 * kBs, c.end};
    a.readsOn[10] = kBlocks * kBs;
    ScriptedContentHandler& b = Handler("B");
    b.starts[200] = {true, true, 200 * kBs, 210 * kBs};
    Scan();
    const std::vector<EventRecord> files = Recovered();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].a, c.expected);
    EXPECT_EQ(files[1].a, 10 * kBs);
    EXPECT_EQ(HasLine("2:A file at 5120 runs on past the medium's end, at " +
                      std::to_string(c.end) +
                      ", but its search met bytes it could not read from 51200 - its end is "
                      "not known: open"),
              c.end > kBlocks * kBs);
  }
}

TEST_F(ScanTest, NothingIsDeliveredFromAHandlerCallThatReadCancelledBlocks) {
  Source(10);
  ScriptedContentHandler& a = Handler("A");
  a.starts[4] = {true, true, 2048, 2100};
  bool cancelNow = false;
  a.onCall = [&cancelNow](ScriptedContentHandler&, const HandlerCall& call) {
    if (call.block == 4) cancelNow = true;
  };
  events.cancelWhen = [&cancelNow](const EventRecord& r) {
    return cancelNow && r.op == "StreamSeek";
  };
  EXPECT_FALSE(Scan());
  EXPECT_TRUE(Recovered().empty());
  EXPECT_EQ(StartBlocks(a), (Blocks{0, 1, 2, 3, 4}));
  Lines all = Events();
  Lines tail{"3:Scan of mem cancelled in StreamSeek", "2:End of scan - cleaning up",
             "ScanFinished:01", "3:Scan completed - returning 0"};
  EXPECT_EQ(Lines(all.end() - 4, all.end()), tail);
}

TEST_F(ScanTest, OpenScanAtTheEndIsNotDeliveredAfterItsSearchWasCancelled) {
  Source(10);
  ScriptedContentHandler& a = Handler("A");
  a.starts[7] = {true, true, 3600, -1};
  a.ends = {{true, 1000}};
  bool cancelNow = false;
  a.onCall = [&cancelNow](ScriptedContentHandler&, const HandlerCall& call) {
    if (call.op == "FindEnd") cancelNow = true;
  };
  events.cancelWhen = [&cancelNow](const EventRecord& r) {
    return cancelNow && r.op == "StreamSeek";
  };
  EXPECT_FALSE(Scan());
  ASSERT_EQ(a.CallsOf("FindEnd").size(), 1u);
  EXPECT_TRUE(Recovered().empty());
  EXPECT_TRUE(HasLine("3:Scan of mem cancelled in StreamSeek"));
  EXPECT_EQ(events.Of("ScanFinished")[0].b, 1);
}

TEST_F(ScanTest, ZeroBlockSizeScansNothing) {
  source = std::make_unique<MemoryDataSource>(&engine, "mem", 0, 10);
  ScriptedContentHandler& a = Handler("A");
  EXPECT_TRUE(Scan());
  EXPECT_TRUE(a.calls.empty());
}

}  // namespace
}  // namespace zvtest
