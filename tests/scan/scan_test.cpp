// The scan's paths on a memory source with scripted handlers: log lines, event
// order, the bytes of every window, progress, cancel, lost drive, read errors.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/scan/scan_fixture.h"

namespace zvtest {
namespace {

using Lines = std::vector<std::string>;
using Blocks = std::vector<std::int64_t>;

// The refused lock ends the scan before any handler is asked or any block is read, and the log
// holds only the start line and a level-4 abort line.
TEST_F(ScanTest, RefusedReadLockEndsTheScanAtOnce) {
  Source(10).grantReadLock = false;
  Handler("A");
  EXPECT_FALSE(Scan());
  EXPECT_EQ(Events(), (Lines{"3:Starting scan of mem", "4:Could not lock mem - scan aborted"}));
  EXPECT_TRUE(handlers[0]->calls.empty());
  // No lock was taken, so the test expects no release either.
  EXPECT_EQ(source->readLocksReleased, 0);
}

TEST_F(ScanTest, WithoutHandlersEveryBlockIsPassedWithoutProgressOrReads) {
  Source(10);
  EXPECT_TRUE(Scan());
  // ScanFinished joins its two fields with no separator, so "ScanFinished:10" is a = 1, b = 0, and
  // no ScanProgress appears without handlers.
  EXPECT_EQ(Events(), (Lines{"3:Starting scan of mem", "2:End of scan - cleaning up",
                             "ScanFinished:10", "3:Scan completed - returning 1"}));
  // One readiness test per block, one for the end report, one for the result.
  EXPECT_EQ(source->readyCalls, 12);
  // No handler asks for bytes, so no block is ever read from the source.
  EXPECT_EQ(source->readCalls, 0);
  // The one read lock taken for the scan is released by its end.
  EXPECT_EQ(source->readLocksTaken, 1);
  EXPECT_EQ(source->readLocksHeld, 0);
}

// Handlers are registered as C, A, B, but the scan asks them in name order.
TEST_F(ScanTest, EveryHandlerIsAskedAtEveryBlockInNameOrderWithOneProgressEach) {
  Source(4);
  ScriptedContentHandler& c = Handler("C");
  ScriptedContentHandler& a = Handler("A");
  ScriptedContentHandler& b = Handler("B");
  std::string order;
  for (ScriptedContentHandler* h : {&a, &b, &c})
    h->onCall = [&order](ScriptedContentHandler& self, const HandlerCall&) { order += self.GetName(); };
  EXPECT_TRUE(Scan());
  // 4 blocks × 3 handlers gives "ABC" four times.
  EXPECT_EQ(order, "ABCABCABCABC");
  std::vector<EventRecord> progress = events.Of("ScanProgress");
  ASSERT_EQ(progress.size(), 12u);
  for (std::size_t n = 0; n < progress.size(); ++n) {
    // One progress event per handler per block, so event n reports block n / 3: events 0 to 2
    // report block 0, events 9 to 11 report block 3; b is the block count.
    EXPECT_EQ(progress[n].a, static_cast<std::int64_t>(n / 3));
    EXPECT_EQ(progress[n].b, 4);
  }
  for (const HandlerCall& call : a.calls) EXPECT_EQ(call.blockSize, kBs);
  // The three lines are the start, end-of-scan and completion lines.
  EXPECT_EQ(CoreLog().size(), 3u) << "no line per block";
}

TEST_F(ScanTest, HandlersReadTheBlockTheyAreAskedAboutThroughOneCachedStream) {
  Source(64);
  Handler("A");
  Handler("B");
  // 16384 bytes of read-ahead is 32 blocks of 512, so the 64 blocks come in two reads.
  engine.SetScanReadAhead(16384);
  EXPECT_TRUE(Scan());
  // Two runs of 32 blocks, each read once for both handlers.
  EXPECT_EQ(source->reads, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 32}, {32, 32}}));
  std::vector<EventRecord> seeks = events.Of("StreamSeek");
  // 64 blocks × 2 handlers gives 128 seeks; the third seek is A's at block 1, at byte 512.
  ASSERT_EQ(seeks.size(), 128u);
  EXPECT_EQ(seeks[2].a, kBs);
}

// A disables itself and enables B at block 1, yet A is still asked at all five blocks and B never
// is.
TEST_F(ScanTest, HandlerEnabledStateIsFixedAtTheStart) {
  Source(5);
  ScriptedContentHandler& a = Handler("A");
  ScriptedContentHandler& b = Handler("B");
  b.SetEnabled(false);
  a.onCall = [&b](ScriptedContentHandler& self, const HandlerCall& call) {
    if (call.block == 1) {
      self.SetEnabled(false);
      b.SetEnabled(true);
    }
  };
  EXPECT_TRUE(Scan());
  EXPECT_EQ(StartBlocks(a), (Blocks{0, 1, 2, 3, 4}));
  EXPECT_TRUE(b.calls.empty());
}

// end is the exclusive end A reports for its file at block 2; blocksOfA holds the blocks at which
// A, and also B, are expected to be asked.
struct FullFileCase {
  std::int64_t end;
  Blocks blocksOfA;
};

class FullFileJump : public ScanTest, public testing::WithParamInterface<FullFileCase> {};

TEST_P(FullFileJump, ScanGoesOnAfterTheBlockHoldingTheLastByte) {
  Source(10);
  ScriptedContentHandler& a = Handler("A");
  ScriptedContentHandler& b = Handler("B");
  const std::int64_t end = GetParam().end;
  // Start 1100 lies inside block 2 (1024 to 1535); end is exclusive, so the last byte is end − 1.
  a.starts[2] = {true, true, 1100, end};
  EXPECT_TRUE(Scan());
  EXPECT_EQ(StartBlocks(a), GetParam().blocksOfA);
  EXPECT_EQ(StartBlocks(b), GetParam().blocksOfA)
      << "B is asked at the block where A found a file past its first byte, and finds none";
  ASSERT_EQ(Recovered().size(), 1u);
  EXPECT_EQ(Recovered()[0].extra, source->Slice(1100, end));
  EXPECT_EQ(Recovered()[0].b, 0) << "the window arrives at position 0";
  EXPECT_TRUE(HasLine("2:Block 2 recognized by A"));
  EXPECT_TRUE(HasLine("2:A found full file - delivering immediately"));
  // The size is end − 1100, e.g. 2561 − 1100 = 1461.
  EXPECT_TRUE(HasLine("2:Delivering file recovered by A - Size " + std::to_string(end - 1100)));
}

// With end 2561 the last byte 2560 lies in block 5 (2560 / 512 = 5), so the scan resumes at block
// 6; with end 2560 the last byte 2559 is in block 4, so it resumes at block 5.
INSTANTIATE_TEST_SUITE_P(Ends, FullFileJump,
                         testing::Values(FullFileCase{5 * 512 + 1, {0, 1, 2, 6, 7, 8, 9}},
                                         FullFileCase{5 * 512, {0, 1, 2, 5, 6, 7, 8, 9}}));

struct OpenScanCase {
  const char* name;
  int maxSizeKiB;
  // Scripted answers to A's FindEnd calls, used in order; an empty deque means no answer finds an
  // end.
  std::deque<WindowAnswer> ends;
  std::vector<std::int64_t> windowEnds;  // absolute ends of the FindEnd windows
  // The exclusive absolute end of the file A delivers.
  std::int64_t deliveredEnd;
  Lines lines;  // between "Block 4 recognized by B" and B's delivery line
  // A's FindEnd reads its window whole (else it reads nothing, and its
  // windows are not checked).
  bool readsWindows = true;
};

class OpenScanInLoop : public ScanTest, public testing::WithParamInterface<OpenScanCase> {};

// A reports only a start at block 1; B recognises a full file at block 4,
// which first finishes A's open scan.
TEST_P(OpenScanInLoop, IsFinishedAtTheNextRecognition) {
  const OpenScanCase& c = GetParam();
  Source(16);
  ScriptedContentHandler& a = Handler("A", c.maxSizeKiB);
  ScriptedContentHandler& b = Handler("B");
  // An end of -1 leaves A's file open from byte 600 until a later recognition finishes it.
  a.starts[1] = {true, true, 600, -1};
  a.ends = c.ends;
  a.captureWindows = c.readsWindows;
  // Block 4 spans bytes 2048 to 2559, so A's first FindEnd window runs from 600 to 2048.
  b.starts[4] = {true, true, 2100, 2300};
  EXPECT_TRUE(Scan());

  std::vector<HandlerCall> searches = a.CallsOf("FindEnd");
  // Each FindEnd call corresponds to one window end, so the count of searches is checked before
  // their bytes.
  ASSERT_EQ(searches.size(), c.windowEnds.size());
  for (std::size_t n = 0; n < searches.size() && c.readsWindows; ++n)
    EXPECT_EQ(searches[n].bytes, source->Slice(600, c.windowEnds[n])) << "window " << n;
  ASSERT_EQ(Recovered().size(), 2u);
  EXPECT_EQ(Recovered()[0].text, "A");
  // FindEnd answers count from the window start: in "found", 600 + 100 = 700.
  EXPECT_EQ(Recovered()[0].extra, source->Slice(600, c.deliveredEnd));
  EXPECT_EQ(Recovered()[1].text, "B");
  EXPECT_EQ(Recovered()[1].extra, source->Slice(2100, 2300));

  Lines log = CoreLog();
  auto from = std::find(log.begin(), log.end(), "2:Block 4 recognized by B");
  auto to = std::find(log.begin(), log.end(), "2:Delivering file recovered by B - Size 200");
  ASSERT_NE(from, log.end());
  ASSERT_NE(to, log.end());
  EXPECT_EQ(Lines(from + 1, to), c.lines);
  // B is asked at every one of the 16 blocks, block 1 included, since A's open scan makes no jump.
  EXPECT_EQ(StartBlocks(b), (Blocks{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}))
      << "B is asked at the block where A's file starts past its first byte, and finds none";
  // The finishing line appears once, so the open scan is not finished again at the scan's end.
  EXPECT_EQ(std::count(log.begin(), log.end(), "2:Finishing open scan at 600 using A"), 1)
      << "nothing is pending at the end";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, OpenScanInLoop,
    testing::Values(
        OpenScanCase{"found",
                     131072,
                     {{true, 100}},
                     {2048},
                     700,
                     {"2:Finishing open scan at 600 using A", "2:Delivering file recovered by A - Size 100",
                      "2:B found full file - delivering immediately"}},
        OpenScanCase{"found_in_retry",
                     4,
                     {{false, 5}, {true, 3000}},
                     {2048, 6144},
                     3600,
                     {"2:Finishing open scan at 600 using A",
                      "2:A couldn't find end of file at 600 - trying with stream size 5544",
                      "2:Delivering file recovered by A - Size 3000",
                      "2:B found full file - delivering immediately"}},
        OpenScanCase{"retry_cut_at_stream_end",
                     131072,
                     {{true, -1}, {true, 50}},
                     {2048, 8192},
                     650,
                     {"2:Finishing open scan at 600 using A",
                      "2:A couldn't find end of file at 600 - trying with stream size 7592",
                      "2:Delivering file recovered by A - Size 50",
                      "2:B found full file - delivering immediately"}},
        // An end past "MaxSize" that A's search read up to is the medium's
        // and stands; one it did not read (a length a header claims) is
        // cut at "MaxSize".
        OpenScanCase{"found_past_max_size",
                     2,
                     {{false, 5}, {true, 3000}},
                     {2048, 4096},
                     3600,
                     {"2:Finishing open scan at 600 using A",
                      "2:A couldn't find end of file at 600 - trying with stream size 3496",
                      "2:A file at 600 ends past its MaxSize at 3600, an end its search read",
                      "2:Delivering file recovered by A - Size 3000",
                      "2:B found full file - delivering immediately"}},
        OpenScanCase{"claimed_past_max_size",
                     2,
                     {{false, 5}, {true, 3000}},
                     {2048, 4096},
                     2648,
                     {"2:Finishing open scan at 600 using A",
                      "2:A couldn't find end of file at 600 - trying with stream size 3496",
                      "2:A file at 600 ends at its MaxSize, 2648",
                      "2:Delivering file recovered by A - Size 2048",
                      "2:B found full file - delivering immediately"},
                     false},
        OpenScanCase{"not_found",
                     2,
                     {},
                     {2048, 4096},
                     2048,
                     {"2:Finishing open scan at 600 using A",
                      "2:A couldn't find end of file at 600 - trying with stream size 3496",
                      "2:A still couldn't find end of file at 600 - using current position 2048 as "
                      "end of file",
                      "2:Delivering file recovered by A - Size 1448",
                      "2:B found full file - delivering immediately"}},
        OpenScanCase{"not_found_within_max_size",
                     1,
                     {},
                     {2048, 3072},
                     1624,
                     {"2:Finishing open scan at 600 using A",
                      "2:A couldn't find end of file at 600 - trying with stream size 2472",
                      "2:A still couldn't find end of file at 600 - using current position 2048 as "
                      "end of file",
                      "2:A file at 600 ends at its MaxSize, 1624",
                      "2:Delivering file recovered by A - Size 1024",
                      "2:B found full file - delivering immediately"}}),
    [](const testing::TestParamInfo<OpenScanCase>& info) { return std::string(info.param.name); });

TEST_F(ScanTest, HandlerWithoutMaxSizeRetriesWith32MiB) {
  Source(16);
  ScriptedContentHandler& a = Handler("A");
  // With the property erased, the retry takes its width from the 32 MiB default.
  a.IntProps.erase("MaxSize");
  ScriptedContentHandler& b = Handler("B");
  a.starts[1] = {true, true, 600, -1};
  b.starts[4] = {true, true, 2100, 2300};
  EXPECT_TRUE(Scan());
  // 2048 + 32 MiB lies past the 8192-byte stream: the retry covers the rest.
  EXPECT_TRUE(HasLine("2:A couldn't find end of file at 600 - trying with stream size 7592"));
}

// A negative "MaxSize" (a stored value outside the handler's own range)
// counts as 0 wherever the scan reads it: the retry searches the same window
// as the first search, never a shorter or an empty one, and the file, cut at
// its start, is not delivered.
TEST_F(ScanTest, NegativeMaxSizeCountsAsZero) {
  Source(16);
  // -2 is passed as the MaxSize in KiB.
  ScriptedContentHandler& a = Handler("A", -2);
  ScriptedContentHandler& b = Handler("B");
  a.starts[1] = {true, true, 600, -1};
  b.starts[4] = {true, true, 2100, 2300};
  EXPECT_TRUE(Scan());
  std::vector<HandlerCall> searches = a.CallsOf("FindEnd");
  ASSERT_EQ(searches.size(), 2u);
  // A width of 0 makes the retry window end at 2048 again, the same as the first search, hence the
  // stream size 2048 − 600 = 1448.
  for (const HandlerCall& search : searches) EXPECT_EQ(search.bytes, source->Slice(600, 2048));
  EXPECT_TRUE(HasLine("2:A couldn't find end of file at 600 - trying with stream size 1448"));
  // Cut at 600 + 0 = 600, A's file is empty and only B's file is delivered.
  EXPECT_TRUE(HasLine("2:A file at 600 ends at its MaxSize, 600"));
  ASSERT_EQ(Recovered().size(), 1u);
  EXPECT_EQ(Recovered()[0].text, "B");
}

TEST_F(ScanTest, OpenScanStillPendingAtTheEndIsSearchedOnceWithoutRetry) {
  for (bool found : {false, true}) {
    SCOPED_TRACE(found);
    handlers.clear();
    Source(10);
    // MaxSize 1 KiB bounds the file to 3700 + 1024 = 4724.
    ScriptedContentHandler& a = Handler("A", 1);
    // 3700 lies in block 7 (3584 to 4095); nothing recognised later finishes the scan, so it is
    // still open at the end.
    a.starts[7] = {true, true, 3700, -1};
    if (found) a.ends = {{true, 100}};
    EXPECT_TRUE(Scan());
    std::vector<HandlerCall> searches = a.CallsOf("FindEnd");
    ASSERT_EQ(searches.size(), 1u);
    // The end-of-scan search covers everything from the start to the end of the 10 blocks, byte
    // 5120, with no wider retry.
    EXPECT_EQ(searches[0].bytes, source->Slice(3700, 5120));
    ASSERT_EQ(Recovered().size(), 1u);
    // Found: 3700 + 100 = 3800; not found: position 5120 is cut to 4724.
    EXPECT_EQ(Recovered()[0].extra, source->Slice(3700, found ? 3800 : 4724))
        << "no further than MaxSize (1 KiB) from its start";
    Lines expected{"2:End of scan - cleaning up", "2:Finishing open scan at 3700 using A"};
    if (!found) {
      expected.push_back("2:A couldn't find end of file at 3700 - Using current position 5120");
      expected.push_back("2:A file at 3700 ends at its MaxSize, 4724");
    }
    const std::string size = found ? "100" : "1024";
    expected.push_back("2:Delivering file recovered by A - Size " + size);
    expected.push_back("FileRecovered:A:" + size);
    expected.push_back("ScanFinished:10");
    expected.push_back("3:Scan completed - returning 1");
    Lines all = Events();
    // Only the tail of the event list is compared, as many lines are the expected count back from
    // its end.
    EXPECT_EQ(Lines(all.end() - static_cast<long>(expected.size()), all.end()), expected);
  }
}

// A file open from the medium's start whose end is sought only at the
// scan's end (a picture whose handler tells no end at its start) holds
// what its save may take, its "MaxSize", and not the medium read behind
// it: the whole medium went to the store's temporary file (62 of 64 MiB).
TEST_F(ScanTest, AFileOpenFromTheStartHoldsItsMaxSizeNotTheMedium) {
  // 8 MiB of MaxSize on a 64 MiB source of 131072 blocks; the handler takes the value in KiB,
  // 8192.
  constexpr std::int64_t kMaxSize = 8 << 20;
  Source((64 << 20) / kBs);
  ScriptedContentHandler& a = Handler("A", static_cast<int>(kMaxSize >> 10));
  // A's searches read nothing, so only the store holds the medium read past the file's start.
  a.captureWindows = false;
  a.starts[0] = {true, true, 0, -1};
  // The record keeps each delivered file's bytes in extra.
  events.captureFiles = true;
  EXPECT_TRUE(Scan());
  ASSERT_EQ(Recovered().size(), 1u);
  // Compared with == inside EXPECT_TRUE, so a failure does not print two 8 MiB strings.
  EXPECT_TRUE(Recovered()[0].extra == source->Slice(0, kMaxSize)) << "saved as read";
  // Past the memory (the scan cache's 2 MiB) the store says what it held.
  const std::string told = "2:Blocks read ahead of the scan held: at most ";
  long long held = -1, inFile = -1;
  for (const std::string& l : CoreLog())
    if (l.rfind(told, 0) == 0)
      std::sscanf(l.c_str() + told.size(), "%lld bytes, %lld", &held, &inFile);
  ASSERT_GT(held, 0) << "the store held nothing past its memory";
  EXPECT_LE(held, kMaxSize);
  // What went to the file is at most MaxSize less the 2 MiB kept in memory, 6 MiB.
  EXPECT_LE(inFile, kMaxSize - (2 << 20));
}

TEST_F(ScanTest, EndOnlyAnswerBeforeAnyDeliverySearchesFromTheStart) {
  Source(8);
  ScriptedContentHandler& a = Handler("A");
  // Start -1 with end 1900 at block 3 (1536 to 2047) is an end-only answer.
  a.starts[3] = {true, true, -1, 1900};
  a.missingStarts = {{true, 100}};
  EXPECT_TRUE(Scan());
  std::vector<HandlerCall> searches = a.CallsOf("FindMissingStart");
  ASSERT_EQ(searches.size(), 1u);
  // No file was delivered before, so the start search covers 0 to the end of block 3, 2048.
  EXPECT_EQ(searches[0].bytes, source->Slice(0, 2048));
  ASSERT_EQ(Recovered().size(), 1u);
  // The answer 100 counts from the window start 0, giving the file 100 to 1900.
  EXPECT_EQ(Recovered()[0].extra, source->Slice(100, 1900));
  EXPECT_TRUE(HasLine("2:A didn't report start of file - retrying with last files end pos"));
  EXPECT_EQ(StartBlocks(a), (Blocks{0, 1, 2, 3, 4, 5, 6, 7})) << "no jump after an end-only file";
}

TEST_F(ScanTest, TwoEndOnlyAnswersAtOneBlockChainTheirBases) {
  Source(8);
  ScriptedContentHandler& a = Handler("A");
  ScriptedContentHandler& b = Handler("B");
  a.starts[3] = {true, true, -1, 1700};
  a.missingStarts = {{true, 1000}};
  b.starts[3] = {true, true, -1, 1900};
  b.missingStarts = {{true, 10}};
  EXPECT_TRUE(Scan());
  ASSERT_EQ(b.CallsOf("FindMissingStart").size(), 1u);
  // B's window starts at A's end 1700, not at 0, and runs to 2048.
  EXPECT_EQ(b.CallsOf("FindMissingStart")[0].bytes, source->Slice(1700, 2048));
  ASSERT_EQ(Recovered().size(), 2u);
  EXPECT_EQ(Recovered()[0].extra, source->Slice(1000, 1700));
  // B's answer 10 counts from its window start: 1700 + 10 = 1710.
  EXPECT_EQ(Recovered()[1].extra, source->Slice(1710, 1900));
}

class MissingStartNotFound : public ScanTest, public testing::WithParamInterface<std::int64_t> {};

// A full file [0, lastEnd) at block 0, then B reports only an end at block 2
// and finds no start: the file starts at lastEnd rounded up to a block.
TEST_P(MissingStartNotFound, StartsAtTheLastEndAlignedToTheNextBlock) {
  // 1000 or 1024; the file from A is [0, lastEnd).
  const std::int64_t lastEnd = GetParam();
  Source(8);
  ScriptedContentHandler& a = Handler("A");
  ScriptedContentHandler& b = Handler("B");
  a.starts[0] = {true, true, 0, lastEnd};
  // 1400 lies in block 2 (1024 to 1535); B has no missing-start answers, so its search finds none.
  b.starts[2] = {true, true, -1, 1400};
  EXPECT_TRUE(Scan());
  ASSERT_EQ(b.CallsOf("FindMissingStart").size(), 1u);
  // The search window runs from lastEnd to the end of block 2, 1536.
  EXPECT_EQ(b.CallsOf("FindMissingStart")[0].bytes, source->Slice(lastEnd, 1536));
  ASSERT_EQ(Recovered().size(), 2u);
  // Rounding up to a block gives 1024 for 1000 and keeps 1024 for 1024, so B's file is 1024 to
  // 1400 in both cases.
  EXPECT_EQ(Recovered()[1].extra, source->Slice(1024, 1400));
  EXPECT_TRUE(HasLine("2:B couldn't find start of file ending at 1400 - Using last files end position " +
                      std::to_string(lastEnd) + " aligned to next block"));
}

INSTANTIATE_TEST_SUITE_P(LastEnds, MissingStartNotFound, testing::Values(1000, 1024));

TEST_F(ScanTest, RecognitionWithoutStartOrEndIsLoggedAndTheNextHandlerAsked) {
  Source(4);
  ScriptedContentHandler& a = Handler("A");
  ScriptedContentHandler& b = Handler("B");
  // True with neither start nor end yields no file and no jump.
  a.starts[2] = {true, true, -1, -1};
  EXPECT_TRUE(Scan());
  // Level 4, the level of the abort lines, unlike the level-2 per-file lines.
  EXPECT_TRUE(HasLine("4:CH A recognized data at 2 but didn't indicate start or end"));
  EXPECT_EQ(StartBlocks(b), (Blocks{0, 1, 2, 3}));
  EXPECT_TRUE(Recovered().empty());
}

TEST_F(ScanTest, FalseFromFindStartDiscardsWhatTheHandlerWrote) {
  Source(4);
  ScriptedContentHandler& a = Handler("A");
  // The start and end written alongside false are ignored.
  a.starts[2] = {false, true, 100, 200};
  EXPECT_TRUE(Scan());
  EXPECT_TRUE(Recovered().empty());
  EXPECT_FALSE(HasLine("2:Block 2 recognized by A"));
}

TEST_F(ScanTest, CancelAtTheFirstProgressPointAsksNoHandler) {
  Source(10);
  ScriptedContentHandler& a = Handler("A");
  a.starts[0] = {true, true, 0, 100};
  events.cancelWhen = [](const EventRecord& r) { return r.op == "ScanProgress"; };
  EXPECT_FALSE(Scan());
  EXPECT_TRUE(a.calls.empty());
  // "ScanFinished:01" is a = 0, b = 1, and the scan returns 0.
  EXPECT_EQ(Events(), (Lines{"3:Starting scan of mem", "ScanProgress:0",
                             "3:Scan of mem cancelled in ScanProgress while selecting next block",
                             "2:End of scan - cleaning up", "ScanFinished:01",
                             "3:Scan completed - returning 0"}));
  // A cancelled scan still releases its read lock.
  EXPECT_EQ(source->readLocksReleased, 1);
}

TEST_F(ScanTest, CancelAfterFinishingAnOpenScanLeavesTheBlock) {
  Source(10);
  ScriptedContentHandler& a = Handler("A");
  ScriptedContentHandler& b = Handler("B");
  a.starts[1] = {true, true, 600, -1};
  a.ends = {{true, 100}};
  b.starts[4] = {true, true, 2100, 2300};
  // The first delivered file, A's, finished when B recognises block 4, sets the cancel.
  events.onFileRecovered = [this](CContentHandler*, CDataStream*) { events.cancelAll = true; };
  EXPECT_FALSE(Scan());
  ASSERT_EQ(Recovered().size(), 1u) << "B's answer is not acted on after the cancel";
  EXPECT_TRUE(HasLine("3:Scan of mem cancelled in ScanProgress after completing open scan"));
  // b = 1 marks the scan as cancelled, as in the other cancel tests.
  EXPECT_EQ(events.Of("ScanFinished")[0].b, 1);
}

struct CancelPointCase {
  const char* name;
  // Compared with each HandlerCall's op.
  const char* cancelAfter;  // the handler call after which the user cancels
  int nthCall;              // ... the n-th such call (from 1)
  // Expected log text after "Scan of mem".
  const char* line;
};

class CancelPoint : public ScanTest, public testing::WithParamInterface<CancelPointCase> {};

// A starts an open scan at block 1 that B's end-only answer at block 4
// finishes; the user cancels right after one of the searches. A file left
// open by the cancel is not finished but named.
TEST_P(CancelPoint, EndsTheScanThereWithNothingMoreDelivered) {
  const CancelPointCase& c = GetParam();
  Source(16);
  ScriptedContentHandler& a = Handler("A", 1);
  ScriptedContentHandler& b = Handler("B");
  a.starts[1] = {true, true, 600, -1};
  // The first FindEnd finds nothing and the retry finds 100.
  a.ends = {{false, -1}, {true, 100}};
  b.starts[4] = {true, true, -1, 2300};
  // B reports only an end, 2300, and its start search answers 0.
  b.missingStarts = {{true, 0}};
  bool cancelled = false;
  int calls = 0;
  // The one counter covers both handlers' calls, so nthCall counts across A and B.
  for (ScriptedContentHandler* h : {&a, &b})
    h->onCall = [&](ScriptedContentHandler&, const HandlerCall& call) {
      if (call.op == c.cancelAfter && ++calls == c.nthCall) cancelled = true;
    };
  // The cancel takes effect at the next progress event after the chosen call.
  events.cancelWhen = [&cancelled](const EventRecord& r) {
    return cancelled && r.op == "ScanProgress";
  };
  EXPECT_FALSE(Scan());
  EXPECT_TRUE(HasLine(std::string("3:Scan of mem") + c.line));
  const int delivered = static_cast<int>(Recovered().size());
  // Only the FindMissingStart case delivers a file: A's open scan had already been finished.
  EXPECT_EQ(delivered, std::string(c.cancelAfter) == "FindMissingStart" ? 1 : 0);
  // A's last FindStart is at block 4, where B's end-only answer came.
  EXPECT_EQ(StartBlocks(a).back(), 4) << "no handler is asked again";
  // A's file, still open, is named: no file found is lost without a word.
  EXPECT_EQ(HasLine("3:A file from byte 600, whose end was still to be sought, not saved: the "
                    "scan was cancelled"),
            delivered == 0);
  Lines all = Events();
  Lines tail{"2:End of scan - cleaning up", "ScanFinished:01", "3:Scan completed - returning 0"};
  // The tail shows no "Finishing open scan" line after the end of scan.
  EXPECT_EQ(Lines(all.end() - 3, all.end()), tail) << "the open scan is not finished at the end";
}

INSTANTIATE_TEST_SUITE_P(
    Points, CancelPoint,
    testing::Values(
        CancelPointCase{"finishing", "FindEnd", 1, " cancelled in ScanProgress while finishing open scan"},
        CancelPointCase{"retrying", "FindEnd", 2,
                        " cancelled in ScanProgress while retrying open scan completion"},
        CancelPointCase{"missing_start", "FindMissingStart", 1,
                        " cancelled in ScanProgress after searching for start of file"}),
    [](const testing::TestParamInfo<CancelPointCase>& info) { return std::string(info.param.name); });

TEST_F(ScanTest, LostDriveEndsTheScanWithoutFinishingTheOpenScan) {
  // A failed read makes the scan look again, and the medium is gone.
  MemoryDataSource& src = Source(100);
  // Block 40 fails to read, and the refresh that follows finds the medium lost.
  src.badBlocks = {40};
  src.loseOnRefresh = true;
  ScriptedContentHandler& a = Handler("A");
  a.starts[5] = {true, true, 2600, -1};
  EXPECT_FALSE(Scan());
  // The scan stops at block 40, and A's open scan from byte 2600 is never searched for an end.
  EXPECT_EQ(StartBlocks(a).back(), 40);
  EXPECT_TRUE(a.CallsOf("FindEnd").empty());
  Lines all = Events();
  // ScanFinished a = 0, b = 0, yet the result is 1.
  Lines tail{"4:Lost drive mem - scan aborted", "2:End of scan - cleaning up", "ScanFinished:00",
             "3:Scan completed - returning 1"};
  EXPECT_EQ(Lines(all.end() - 4, all.end()), tail);
  // Exactly one lock release, even on this path.
  EXPECT_EQ(source->readLocksReleased, 1);
}

TEST_F(ScanTest, ReadErrorsGiveZerosAndAnIncompleteButSuccessfulScan) {
  MemoryDataSource& src = Source(10);
  src.badBlocks = {3, 6};
  ScriptedContentHandler& a = Handler("A");
  // 1500 to 1700 crosses from block 2 into bad block 3 (1536 to 2047).
  a.starts[2] = {true, true, 1500, 1700};
  std::string delivered;
  std::int64_t result = -1;
  events.captureFiles = false;  // this test's own read is the first of block 3
  events.onFileRecovered = [&](CContentHandler*, CDataStream* file) {
    // Filled with 'x' first, so the zeros in the result come from the read.
    delivered.assign(static_cast<std::size_t>(file->GetSize()), 'x');
    file->SetPosition(0);
    result = file->Read(file->GetSize(), delivered.data());
  };
  EXPECT_TRUE(Scan());
  // 1536 − 1500 = 36 bytes are read, and the other 200 − 36 = 164 are zeros.
  EXPECT_EQ(delivered, source->Slice(1500, 1536) + std::string(164, '\0')) << "block 3 reads as zeros";
  // The read reports 36, the bytes before the bad block, not the 200 it was asked for.
  EXPECT_EQ(result, 36);
  // The last byte 1699 lies in block 3, so the scan resumes at block 4; block 6 is still asked.
  EXPECT_EQ(StartBlocks(a), (Blocks{0, 1, 2, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(events.Of("ScanFinished")[0].a, 0);
  EXPECT_EQ(events.Of("ScanFinished")[0].b, 0);
  // Block 6 fails under FindStart: the source is refreshed, is still ready,
  // and the scan goes on without a word.
  EXPECT_EQ(src.refreshes, 1);
  // No line is logged for either read error.
  EXPECT_EQ(CoreLog().size(), 6u);
}

TEST_F(ScanTest, WithoutEventHandlerFilesAreOnlyLogged) {
  Source(4);
  ScriptedContentHandler& a = Handler("A");
  a.starts[1] = {true, true, 512, 600};
  // Set after SetUp, so the recording handler is detached for this scan.
  engine.SetEventHandler(nullptr);
  events.Clear();
  // Called on the engine directly, as Scan() would clear the record anyway.
  EXPECT_TRUE(engine.Scan(source.get()));
  // The last byte 599 of A's file is in block 1, so all four blocks are still asked.
  EXPECT_EQ(StartBlocks(a), (Blocks{0, 1, 2, 3}));
  EXPECT_TRUE(events.events.empty());
}

}  // namespace
}  // namespace zvtest
