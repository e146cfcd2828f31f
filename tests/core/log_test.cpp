/*
 * Tests how the engine's Log reaches its two outputs, the debug sink and the event handler, and
 * how scan settings and seek notifications use that same handler. The sink gets one "[category]
 * text" line per call and runs first; the handler then gets the category, level and text as
 * separate values. Each test builds its own engine, so handlers and settings never carry over from
 * one test to the next.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/zorvanta.h"
#include "tests/support/fake_plugins.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_event_handler.h"

namespace {

using zvtest::DebugOutputCapture;
using zvtest::RecordingEventHandler;

TEST(Log, SinkGetsTheLineThenTheHandlerTheParts) {
  ZV::CZorvanta engine;
  RecordingEventHandler events;
  std::vector<std::string> order;
  // The capture is in place before the first Log call; its collected lines are read back through
  // sink.lines.
  DebugOutputCapture sink;
  engine.SetEventHandler(&events);

  engine.Log("ZVCORE", 4, "x");
  // An empty category still gets its brackets, so the line comes out as "[] empty category".
  engine.Log("", 2, "empty category");
  ASSERT_EQ(sink.lines, (std::vector<std::string>{"[ZVCORE] x", "[] empty category"}));
  ASSERT_EQ(events.events.size(), 2u);
  EXPECT_EQ(events.events[0].category, "ZVCORE");
  EXPECT_EQ(events.events[0].level, 4);
  EXPECT_EQ(events.events[0].text, "x");
}

TEST(Log, TheSinkRunsBeforeTheHandler) {
  ZV::CZorvanta engine;
  std::vector<std::string> order;
  // The previous sink is kept so it can be put back once the call has been logged; this lambda
  // only records that the sink ran.
  plat::DebugSink previous = plat::SetDebugSink([&](std::string_view) { order.push_back("sink"); });
  // Overriding Log makes the handler write its turn into the shared order vector instead of
  // recording an event.
  struct Handler : RecordingEventHandler {
    std::vector<std::string>* order;
    void Log(const char*, int, const char*) override { order->push_back("handler"); }
  } handler;
  handler.order = &order;
  engine.SetEventHandler(&handler);
  engine.Log("C", 1, "t");
  plat::SetDebugSink(previous);
  EXPECT_EQ(order, (std::vector<std::string>{"sink", "handler"}));
}

TEST(Log, WithoutHandlerOnlyTheSink) {
  ZV::CZorvanta engine;
  DebugOutputCapture sink;
  // No handler is set, so the sink line is the only output.
  engine.Log("A", 3, "b");
  EXPECT_EQ(sink.lines, (std::vector<std::string>{"[A] b"}));
}

TEST(Log, WindowsErrorLines) {
  ZV::CZorvanta engine;
  RecordingEventHandler events;
  engine.SetEventHandler(&events);
  // A null description is written as "<no data>", and a negative code is printed signed, as -1.
  engine.LogWindowsError(5, nullptr);
  engine.LogWindowsError(-1, "bad");
  EXPECT_EQ(events.LogLines(),
            (std::vector<std::string>{"[ZVCORE] Windows error 5: <no data>", "[ZVCORE] Windows error -1: bad"}));
  EXPECT_EQ(events.events[0].level, 1);
}

// Read-ahead values below 16384 are raised to 16384, while larger ones up to the 32-bit maximum
// are kept. Cache size accepts any value, 0 included. Stored values are compared as int64, so
// 4294967295 must come back positive and not as -1.
TEST(ScanSettings, ReadAheadHasAFloorAndCacheSizeIsUnsigned) {
  struct Case {
    bool readAhead;
    std::uint32_t given;
    std::int64_t stored;
    const char* line;
  } cases[] = {
      {true, 100, 16384, "Setting ScanReadAhead to 16384"},
      {true, 0, 16384, "Setting ScanReadAhead to 16384"},
      {true, 16384, 16384, "Setting ScanReadAhead to 16384"},
      {true, 20000, 20000, "Setting ScanReadAhead to 20000"},
      {true, 4294967295u, 4294967295LL, "Setting ScanReadAhead to 4294967295"},
      {false, 0, 0, "Setting ScanCacheSize to 0"},
      {false, 4294967295u, 4294967295LL, "Setting ScanCacheSize to 4294967295"},
  };
  for (const Case& c : cases) {
    // A fresh engine for each case means each setter call produces exactly one log event to count.
    ZV::CZorvanta engine;
    RecordingEventHandler events;
    engine.SetEventHandler(&events);
    if (c.readAhead) {
      engine.SetScanReadAhead(c.given);
      EXPECT_EQ(engine.ScanReadAhead(), c.stored) << c.given;
    } else {
      engine.SetScanCacheSize(c.given);
      EXPECT_EQ(engine.ScanCacheSize(), c.stored) << c.given;
    }
    ASSERT_EQ(events.events.size(), 1u);
    EXPECT_EQ(events.events[0].text, c.line);
    EXPECT_EQ(events.events[0].level, 1);
    EXPECT_EQ(events.events[0].category, "ZVCORE");
  }
}

TEST(Seeks, ForwardedOnlyWithAHandler) {
  ZV::CZorvanta engine;
  zvtest::FakeDataSource source(&engine, "s");
  bool cancel = false;
  // With no handler there is nobody to ask, so cancel keeps the caller's false through both seeks.
  engine.DSSeek(&source, 512, &cancel);
  engine.StreamSeek(&source, 1024, &cancel);
  EXPECT_FALSE(cancel) << "without a handler the caller's false stays";

  RecordingEventHandler events;
  // cancelAll makes the recording handler set cancel to true on every seek.
  events.cancelAll = true;
  engine.SetEventHandler(&events);
  engine.DSSeek(&source, 512, &cancel);
  EXPECT_TRUE(cancel);
  // cancel is reset so that StreamSeek must set it itself, rather than passing on the true left by
  // DSSeek.
  cancel = false;
  engine.StreamSeek(&source, 1024, &cancel);
  EXPECT_TRUE(cancel);
  ASSERT_EQ(events.events.size(), 2u);
  EXPECT_EQ(events.events[0].op, "DSSeek");
  EXPECT_EQ(events.events[0].a, 512);
  EXPECT_EQ(events.events[0].object, &source);
  EXPECT_EQ(events.events[1].op, "StreamSeek");
  EXPECT_EQ(events.events[1].a, 1024);
}

}  // namespace
