#pragma once
// Checks that every format handler's tests share.
//
// - ShiftedFindStart / ShiftedFindEnd run a search on a fixture at offset 0,
//   behind an odd-length prefix, and straddling a block boundary, and expect
//   every answer to be the same with each reported position moved by exactly
//   the shift. They return the answer at offset 0.
// - ScanFixtures puts fixtures on a MemoryDataSource between zero blocks,
//   scans it through the engine with the handlers registered there, and
//   answers every delivered file as (start, end, MIME type, extension).
// - CountSearchReads runs FindStart at 0 and FindEnd on the fixture and
//   counts the stream reads of each, so a walk over damaged size fields can
//   be shown to end within a bound.
// - HandlerTest is a test fixture holding a handler registered in an engine
//   whose events (log lines among them) are recorded.
// - ExpectWholeFileAt and ExpectNoOpenFiles state the answers of a handler
//   that reports whole files from FindStart.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/zorvanta.h"
#include "plugin/content_handler.h"
#include "tests/support/recording_event_handler.h"

namespace zvtest {

using Bytes = std::vector<std::uint8_t>;

struct SearchAnswer {
  bool result = false;
  bool found = false;
  std::int64_t start = -1;
  std::int64_t end = -1;
  bool operator==(const SearchAnswer&) const = default;
};
std::ostream& operator<<(std::ostream& out, const SearchAnswer& a);
// The answer of a FindEnd, which leaves found and start alone.
inline SearchAnswer EndAnswer(bool result, std::int64_t end) { return {result, false, -1, end}; }

// The prefixes the shift checks place before the fixture: none, 37 bytes,
// and 512 - 5 bytes (the fixture then crosses the first block boundary).
inline constexpr std::int64_t kShifts[] = {0, 37, 507};

// FindStart with the stream positioned at the fixture's first byte; the
// fixture is followed by after (then the stream ends). Positions of the
// answers at the other shifts are compared after subtracting the shift.
SearchAnswer ShiftedFindStart(CContentHandler& handler, const Bytes& fixture,
                              const Bytes& after = {});
// FindEnd on a window that starts at the fixture's first byte and runs to
// the end of fixture + after; the end is a length, the same at every shift.
SearchAnswer ShiftedFindEnd(CContentHandler& handler, const Bytes& fixture,
                            const Bytes& after = {});

// Expectations on an answer of ShiftedFindStart: an open start at 0 when
// found (no end), nothing otherwise; a whole file [0, end) from a handler
// that reports both, nothing when end is -1.
void ExpectOpenStart(const SearchAnswer& a, bool found);
void ExpectWholeFile(const SearchAnswer& a, std::int64_t end);

struct Placement {
  std::int64_t offset = 0;
  Bytes bytes;
};
struct Delivered {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::string mime;
  std::string extension;
  bool operator==(const Delivered&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Delivered& d);

// Scans a zero-filled medium of blockCount blocks of blockSize bytes holding
// the placements, with every handler registered in engine.
// cut, when given, receives for each delivered file whether the engine told
// it cut (CZorvanta::FileRecoveredCut).
std::vector<Delivered> ScanFixtures(ZV::CZorvanta& engine, const std::vector<Placement>& fixtures,
                                    std::int64_t blockCount, std::int64_t blockSize = 512,
                                    std::vector<bool>* cut = nullptr);

struct ReadCounts {
  int findStart = 0;
  int findEnd = 0;
};
// The fixture lies at offset 0 of a stream of streamSize bytes (zeros after
// it; at least the fixture's size).
ReadCounts CountSearchReads(CContentHandler& handler, const Bytes& fixture,
                            std::int64_t streamSize);

// FindStart on the fixture (then after) through the shift check: a whole
// file [0, end) when end >= 0; no answer (false) when end < 0.
void ExpectWholeFileAt(CContentHandler& handler, const Bytes& fixture, const Bytes& after,
                       std::int64_t end);

// FindEnd and FindMissingStart of a handler that reports whole files from
// FindStart: both answer false, write nothing and read nothing.
void ExpectNoOpenFiles(CContentHandler& handler, const Bytes& fixture);

// Helpers to build fixtures.
// The first n bytes of a fixture (a file cut short).
Bytes Truncated(Bytes bytes, std::size_t n);
void Append(Bytes& out, const std::string& text);
void AppendU16LE(Bytes& out, std::uint32_t v);
void AppendU16BE(Bytes& out, std::uint32_t v);
void AppendU32LE(Bytes& out, std::uint32_t v);
void AppendU32BE(Bytes& out, std::uint32_t v);

// Expects the recorded log to hold exactly one line "[category] text" at
// level for each shift of the shift checks (no line at all when text is
// empty), and clears it.
void ExpectShiftedLog(RecordingEventHandler& events, const std::string& category, int level,
                      const std::string& text);

template <typename Handler>
class HandlerTest : public testing::Test {
 protected:
  HandlerTest() { engine.SetEventHandler(&events); }
  // Sets "MinSize" and "MaxSize" (KiB); both must be accepted.
  void SetSizes(int minSizeKb, int maxSizeKb) {
    ASSERT_TRUE(handler.SetIntProp("MinSize", minSizeKb));
    ASSERT_TRUE(handler.SetIntProp("MaxSize", maxSizeKb));
  }
  ZV::CZorvanta engine;
  RecordingEventHandler events;
  Handler handler{&engine};
};

}  // namespace zvtest
