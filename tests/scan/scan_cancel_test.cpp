// A cancel is a cancel whichever callback carries it. The program answers its
// cancel flag on every DSSeek, so a cancel often arrives as a data source's
// transfer that fails with error code 0 in the middle of a file's read: no
// zeros may then be delivered as the medium's bytes, nor cached as them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ds_stream.h"
#include "tests/scan/scan_fixture.h"

namespace zvtest {
namespace {

using Lines = std::vector<std::string>;

// From the nth DSSeek on every DSSeek answers cancel, as the program's flag
// stays set once the user has pressed Cancel.
void CancelFromDSSeek(RecordingEventHandler& events, int nth, bool* armed) {
  auto seen = std::make_shared<int>(0);
  events.cancelWhen = [seen, nth, armed](const EventRecord& r) {
    if (r.op != "DSSeek" || !*armed) return false;
    return ++*seen >= nth;
  };
}

class DSSeekCancel : public ScanTest {
 protected:
  void SetUp() override {
    ScanTest::SetUp();
    // Runs of 32 blocks and room for two: a window reaching back over the
    // medium is read from it again.
    engine.SetScanReadAhead(16384);
    engine.SetScanCacheSize(32768);
    Source(400);
  }
};

TEST_F(DSSeekCancel, InTheMiddleOfASearchedFileDeliversNothing) {
  struct Case {
    const char* what;
    int nth;  // DSSeek of the FindEnd read that cancels: before or after a run
  } cases[] = {{"first report of a run", 3}, {"report after a run's transfer", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    handlers.clear();
    ScriptedContentHandler& a = Handler("A");
    a.starts[2] = {true, true, 1024, -1};
    a.starts[300] = {true, true, 300 * kBs, -1};
    a.ends = {{true, 100000}};
    // Its starts read nothing: the end search's window is read from the
    // medium (what the scan read of an open file it holds for the search).
    a.readBlock = false;
    bool armed = false;
    a.onCall = [&armed](ScriptedContentHandler&, const HandlerCall& call) {
      if (call.op == "FindEnd") armed = true;
    };
    CancelFromDSSeek(events, c.nth, &armed);
    EXPECT_FALSE(Scan());
    EXPECT_TRUE(Recovered().empty());
    ASSERT_EQ(a.CallsOf("FindEnd").size(), 1u);
    EXPECT_TRUE(HasLine("3:Scan of mem cancelled in DSSeek"));
    EXPECT_FALSE(HasLine("4:Lost drive mem - scan aborted"));
    ASSERT_EQ(events.Of("ScanFinished").size(), 1u);
    EXPECT_EQ(events.Of("ScanFinished")[0].a, 0);
    EXPECT_EQ(events.Of("ScanFinished")[0].b, 1);
    Lines all = Events();
    EXPECT_EQ(all.back(), "3:Scan completed - returning 0");
  }
}

TEST_F(DSSeekCancel, DuringTheEventHandlersCopyEndsTheScanAfterThatFile) {
  ScriptedContentHandler& a = Handler("A");
  a.starts[4] = {true, true, 4 * kBs, 200 * kBs};
  a.starts[250] = {true, true, 250 * kBs, 260 * kBs};
  bool armed = false;
  // The copy of the first file starts at block 4; its third report cancels.
  a.onCall = [&armed](ScriptedContentHandler&, const HandlerCall& call) {
    if (call.block == 4) armed = true;
  };
  CancelFromDSSeek(events, 3, &armed);
  EXPECT_FALSE(Scan());
  ASSERT_EQ(Recovered().size(), 1u) << "nothing is delivered after the cancel";
  const std::string& got = events.recoveredBytes[0];
  // What the copy got is the medium's bytes, cut short: never zeros in
  // place of bytes the medium has.
  EXPECT_LT(got.size(), static_cast<std::size_t>(196 * kBs));
  EXPECT_EQ(got, source->Slice(4 * kBs, 4 * kBs + static_cast<std::int64_t>(got.size())));
  EXPECT_TRUE(HasLine("3:Scan of mem cancelled in DSSeek"));
  EXPECT_EQ(events.Of("ScanFinished")[0].b, 1);
}

// The stream itself: which failures are a cancel, what is retried and what
// is kept.
TEST_F(DSSeekCancel, AStreamTellsACancelledTransferFromAFailedOne) {
  struct Case {
    const char* what;
    bool cancel;    // DSSeek answers cancel from the second run on
    bool badBlock;  // block 40 is unreadable (error 23)
    bool notReady;  // the source stops being ready after the first run
  } cases[] = {
      {"cancel", true, false, false},
      {"bad block", false, true, false},
      {"not ready", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Source(400);
    if (c.badBlock) source->badBlocks = {40};
    if (c.notReady) source->loseAfterReads = 1;
    bool armed = true;
    events.cancelWhen = {};
    if (c.cancel) CancelFromDSSeek(events, 3, &armed);
    ZV::CZVDSStream stream(&engine, source.get(), 32768, 16384);
    std::string bytes(100 * kBs, 'x');
    const std::int64_t got = stream.Read(100 * kBs, bytes.data());
    EXPECT_LT(got, 100 * kBs);
    EXPECT_EQ(stream.CancelSeen(), c.cancel);
    EXPECT_EQ(stream.CancelledInDSSeek(), c.cancel);
    if (c.cancel) {
      // The second run was cancelled: not retried block by block, and
      // nothing read after it.
      EXPECT_EQ(source->reads.size(), 2u);
      EXPECT_EQ(got, 32 * kBs);
      // A later read gets no bytes at all, not cached zeros.
      events.cancelWhen = {};
      std::string again(kBs, 'x');
      stream.SetPosition(40 * kBs);
      EXPECT_EQ(stream.Read(kBs, again.data()), 0);
    }
    if (c.badBlock) {
      EXPECT_EQ(got, 99 * kBs);
      EXPECT_EQ(bytes.substr(40 * kBs, kBs), std::string(kBs, '\0'));
      EXPECT_EQ(bytes.substr(41 * kBs), source->Slice(41 * kBs, 100 * kBs));
    }
  }
}

}  // namespace
}  // namespace zvtest
