// The rules of scan driving without the window: handler selection, the
// engine's byte counts, the throttle, the gauge and the end texts.
#include "gui/scan/scan_rules.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "gui/config/language.h"
#include "gui/scan/tick_clock.h"
#include "plugin/copy_cancel.h"
#include "tests/support/fake_plugins.h"
#include "tests/support/list_engine.h"

namespace {

// The table expects a cancel to be answered at once outside a copy, held back during a copy, and
// to cut a copy only with the stop signal, which also sets the copy's cancelled flag.
TEST(ScanRules, ACancelDuringACopyWaitsForTheFileUnlessTheProgramMustStop) {
  struct Case {
    const char* what;
    bool copying, cancelRequested, stopNow;
    bool answer, copyCancelled;
  } cases[] = {
      {"no cancel", true, false, true, false, false},
      {"cancel outside a copy", false, true, false, true, false},
      {"cancel during a copy waits", true, true, false, false, false},
      {"stop signal during a copy cuts it", true, true, true, true, true},
      {"stop signal outside a copy", false, true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CCopyCancel gate;
    // Only copying cases open a copy before asking.
    if (c.copying) gate.BeginCopy();
    EXPECT_EQ(gate.Answer(c.cancelRequested, c.stopNow), c.answer);
    EXPECT_EQ(gate.Cancelled(), c.copyCancelled);
    EXPECT_EQ(*gate.CancelledFlag(), c.copyCancelled);
    // The next copy starts without the last one's cancel.
    gate.EndCopy();
    gate.BeginCopy();
    EXPECT_FALSE(gate.Cancelled());
  }
}

// Handlers come back in the engine's order, each once; an empty list and a trailing ";" give no
// empty type to match.
TEST(ScanRules, HandlersServingACheckedType) {
  zvtest::ListEngine engine;
  zvtest::FakeContentHandler jpeg(&engine, "CH_J", "image/jpeg;image/pjpeg", "jpg;jpg");
  zvtest::FakeContentHandler tiff(&engine, "CH_T", "image/tiff;image/x-nikon-nef;", "tif;nef");
  zvtest::FakeContentHandler none(&engine, "CH_N", "", "");
  engine.handlers = {&jpeg, &tiff, &none};
  struct Case {
    const char* what;
    std::set<std::string> checked;
    std::vector<CContentHandler*> handlers;
  } cases[] = {
      {"first type", {"image/jpeg"}, {&jpeg}},
      {"only the second part", {"image/pjpeg"}, {&jpeg}},
      {"list ending in a semicolon", {"image/x-nikon-nef"}, {&tiff}},
      {"no empty part from the trailing semicolon", {""}, {}},
      {"both", {"image/tiff", "image/jpeg"}, {&jpeg, &tiff}},
      {"nothing checked", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HandlerSelection selection =
        SelectHandlers(&engine, [&](const std::string& type) { return c.checked.count(type) > 0; });
    EXPECT_EQ(selection.handlers, c.handlers);
    EXPECT_EQ(selection.any, !c.handlers.empty());
  }
}

// Cases cover the 4095 MiB cap, half of 2 GiB memory giving 1024 MiB, unknown memory and negative
// input.
TEST(ScanRules, CacheAndReadAheadFitThirtyTwoBits) {
  constexpr std::uint64_t GiB = 1ull << 30;
  struct Case {
    std::int64_t megabytes;
    std::uint64_t memory;
    std::uint32_t bytes;
    bool clamped;
  } cases[] = {
      {64, 8 * GiB, 64u << 20, false},
      {4095, 16 * GiB, 4095u << 20, false},
      {4096, 16 * GiB, 4095u << 20, true},   // would wrap to 0
      {5000, 16 * GiB, 4095u << 20, true},
      {5000, 2 * GiB, 1024u << 20, true},    // half the memory
      {5000, 0, 4095u << 20, true},          // memory unknown
      {0, 8 * GiB, 0, false},
      {-3, 8 * GiB, 0, true},
      {INT64_MAX, 8 * GiB, 4095u << 20, true},
  };
  for (const Case& c : cases) {
    // Starting from the opposite value proves the function writes the flag in every case.
    bool clamped = !c.clamped;
    EXPECT_EQ(ScanCacheBytes(c.megabytes, c.memory, &clamped), c.bytes) << c.megabytes;
    EXPECT_EQ(clamped, c.clamped) << c.megabytes;
  }
  bool clamped = true;
  // 1024 KiB is 1 MiB, within 32 bits and not clamped.
  EXPECT_EQ(ScanReadAheadBytes(1024, &clamped), 1u << 20);
  EXPECT_FALSE(clamped);
  // 4194304 KiB is exactly 2^32 bytes, one past the 32-bit maximum.
  EXPECT_EQ(ScanReadAheadBytes(4194304, &clamped), 0xFFFFFFFFu);
  EXPECT_TRUE(clamped);
  EXPECT_EQ(ScanReadAheadBytes(INT64_MAX, &clamped), 0xFFFFFFFFu);
  EXPECT_TRUE(clamped);
}

TEST(ScanRules, SettingKeys) {
  EXPECT_STREQ(CacheSizeKey(0), "DefaultBelow64");
  EXPECT_STREQ(CacheSizeKey(4), "Default512Above");
  EXPECT_STREQ(ReadAheadKey(0), "DefaultHDD");
  EXPECT_STREQ(ReadAheadKey(4), "DefaultFile");
  EXPECT_STREQ(ReadAheadKey(5), "DefaultOthers");
  EXPECT_STREQ(ReadAheadKey(-1), "DefaultOthers");
}

// With the stamp starting at 0, tick 49 is too soon and 50 is due.
TEST(ScanRules, ThrottleAnswersOncePerFiftyMillisecondsAcrossTheWrap) {
  CTickThrottle throttle;
  EXPECT_FALSE(throttle.Due(49));  // the first timestamp is 0
  EXPECT_TRUE(throttle.Due(50));
  EXPECT_FALSE(throttle.Due(99));
  EXPECT_TRUE(throttle.Due(100));
  CTickThrottle wrapping;
  // The first call is due because 0xFFFFFFF0 minus 0 is far past 50.
  EXPECT_TRUE(wrapping.Due(0xFFFFFFF0u));
  // 0x1F minus 0xFFFFFFF0 wraps to 47, under 50; 0x22 gives 50, which is due.
  EXPECT_FALSE(wrapping.Due(0x0000001Fu));  // 47 ms later, across the wrap
  EXPECT_TRUE(wrapping.Due(0x00000022u));
}

TEST(ScanRules, CallGateLetsOneCallInEveryIntervalThrough) {
  // With interval 4, calls 4, 8 and 12 pass.
  CCallGate gate(4);
  std::string passed;
  for (int call = 1; call <= 12; ++call) passed += gate.Pass() ? 'P' : '.';
  EXPECT_EQ(passed, "...P...P...P");
  // With an interval of 1, every call passes.
  CCallGate every(1);
  EXPECT_TRUE(every.Pass());
  EXPECT_TRUE(every.Pass());
}

TEST(ScanRules, TheReplacedClockIsTheOneRead) {
  // The lambda must capture nothing to convert to a function pointer, so it reads a static.
  static std::uint32_t now = 1234;
  const TickSource previous = SetTickSource([] { return now; });
  EXPECT_EQ(GetTickCount(), 1234u);
  now = 5;
  EXPECT_EQ(GetTickCount(), 5u);
  // The previous clock is put back so later tests read the real one.
  SetTickSource(previous);
}

TEST(ScanRules, GaugeAndSector) {
  EXPECT_EQ(ProgressPercent(0, 100), 0);
  // 100 / 3 truncates to 33.
  EXPECT_EQ(ProgressPercent(1, 3), 33);
  EXPECT_EQ(ProgressPercent(99, 100), 99);
  EXPECT_EQ(ProgressPercent(100, 100), 100);
  EXPECT_EQ(ProgressPercent(5, 0), 0);
  // The 128-bit product keeps a near-maximum count from overflowing.
  EXPECT_EQ(ProgressPercent(INT64_MAX / 2, INT64_MAX), 49);  // no overflow
  // Offset 524295 in 512-byte blocks truncates to sector 1024.
  EXPECT_EQ(SectorOfOffset(1024 * 512 + 7, 512), 1024);
  EXPECT_EQ(SectorOfOffset(100, 0), 0);
}

// All cases share 49152 blocks; a scan aborted at block 34800 shows 3480000 / 49152, truncated to
// 70, not the stale 68 on screen.
TEST(ScanRules, TheGaugeAtTheEndShowsWhereAnAbortedScanStopped) {
  const struct {
    const char* what;
    bool cancelled;
    bool aborted;
    int shown;
    std::int64_t lastBlock;
    int gauge;
  } cases[] = {
      {"ran to the end", false, false, 97, 49151, 100},
      {"ran to the end with read errors, its last block skipped", false, false, 90, 44000, 100},
      {"cancelled", true, false, 37, 18000, 37},
      {"cancelled while the drive was given up", true, true, 37, 18000, 37},
      {"drive given up at 70 %", false, true, 68, 34800, 70},
      {"drive lost before any block", false, true, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScanEndGauge(c.cancelled, c.aborted, c.shown, c.lastBlock, 49152), c.gauge) << c.what;
  }
}

// Cancelling keeps the furthest block even with a given-up sector; a given-up drive reports its
// sector even past furthestBlock.
TEST(ScanRules, TheSectorAtTheEndIsWhereTheScanEnded) {
  const struct {
    const char* what;
    bool cancelled;
    bool aborted;
    std::optional<std::int64_t> givenUpAfter;
    std::int64_t furthestBlock;
    std::int64_t sector;
  } cases[] = {
      {"ran to the end", false, false, std::nullopt, 49151, 49151},
      {"ran to the end, its last blocks in a claim it jumped over", false, false, std::nullopt,
       40000, 49151},
      {"cancelled", true, false, std::nullopt, 18000, 18000},
      {"cancelled while the drive was given up", true, true, 2047, 18000, 18000},
      {"drive given up", false, true, 2047, 34800, 2047},
      {"drive given up before it delivered a sector", false, true, -1, 34800, -1},
      {"drive lost", false, true, std::nullopt, 12000, 12000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScanEndSector(c.cancelled, c.aborted, c.givenUpAfter, c.furthestBlock, 49152),
              c.sector)
        << c.what;
  }
  // With 0 blocks, the last block is -1.
  EXPECT_EQ(ScanEndSector(false, false, std::nullopt, 0, 0), -1) << "no blocks";
}

// The templates use $(KEY) placeholders filled from the parameter lines.
TEST(ScanRules, EndTexts) {
  CLanguage language;
  language.SetText("MainForm.ScanCompleted", "Done $(SOURCE): $(FILES)");
  language.SetText("MainForm.ScanCancelled", "Cancelled $(SOURCE): $(FILES)");
  language.SetText("MainForm.ScanCompletedErrors", "Errors $(SOURCE): $(FILES)");
  language.SetText("MainForm.ScanFilesNotSaved", "$(COUNT) not saved: $(REASON).");
  language.SetText("MainForm.ScanDriveUnresponsive", "Gave up $(SOURCE) after $(SECTOR): $(FILES)");
  language.SetText("MainForm.ScanFilesFolder", "In $(FOLDER).");
  language.SetText("MainForm.MessageScanNotStarted", "No scan of $(SOURCE): $(REASON)");
  // Where the files are follows their count whenever some were saved.
  EXPECT_EQ(ScanEndText(language, true, false, "/img", 3, 0, "", "/home/u/Saved"),
            "Done /img: 3 In /home/u/Saved.");
  EXPECT_EQ(ScanEndText(language, false, true, "/img", 3, 0, "", "/s"), "Cancelled /img: 3 In /s.");
  // Cancelled wins over completed.
  EXPECT_EQ(ScanEndText(language, true, true, "/img", 3, 0, "", "/s"), "Cancelled /img: 3 In /s.");
  // Nothing saved: no folder sentence.
  EXPECT_EQ(ScanEndText(language, true, false, "/img", 0, 0, "", "/s"), "Done /img: 0");
  // "Recovered" counts the files saved: the files in the folder.
  EXPECT_EQ(ScanEndText(language, false, false, "/img", 3, 2, "Disk full", "/s"),
            "Errors /img: 1 In /s.\n\n2 not saved: Disk full.");
  EXPECT_EQ(ScanEndText(language, true, false, "/img", 15, 15, "Permission denied", "/s"),
            "Done /img: 0\n\n15 not saved: Permission denied.");
  // A drive the engine gave up: which drive and the last sector it delivered,
  // unless the scan was cancelled.
  EXPECT_EQ(ScanEndText(language, false, false, "/dev/sdz", 4, 0, "", "/s", 2047),
            "Gave up /dev/sdz after 2047: 4 In /s.");
  // A sector of -1 is shown as "-".
  EXPECT_EQ(ScanEndText(language, false, false, "/dev/sdz", 4, 1, "Disk full", "/s", -1),
            "Gave up /dev/sdz after -: 3 In /s.\n\n1 not saved: Disk full.");
  // Cancelling hides the given-up drive's sector.
  EXPECT_EQ(ScanEndText(language, false, true, "/dev/sdz", 4, 0, "", "/s", 2047),
            "Cancelled /dev/sdz: 4 In /s.");
  EXPECT_EQ(ScanNotStartedText(language, "/dev/sdz", "In use."), "No scan of /dev/sdz: In use.");
}

}  // namespace
