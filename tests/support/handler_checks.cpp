/*
 * Implements the shared handler checks. For each entry of kShifts the shift checks rebuild the
 * input (zero bytes, then the fixture, then after), run the search at that offset and compare each
 * answer with the one at shift 0, which they return. ScanFixtures swaps a recording event handler
 * in around one engine scan of an in-memory medium, then restores the previous handler.
 * CountSearchReads reads MemoryStream's read counter after each search on a zero-padded copy. The
 * rest are expectations over SearchAnswer and byte-append helpers for building fixtures.
 */
#include "tests/support/handler_checks.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/subset_stream.h"
#include "tests/support/memory_data_source.h"
#include "tests/support/memory_stream.h"
#include "tests/support/recording_event_handler.h"

namespace zvtest {

std::ostream& operator<<(std::ostream& out, const SearchAnswer& a) {
  return out << "{result " << a.result << ", found " << a.found << ", start " << a.start
             << ", end " << a.end << "}";
}

std::ostream& operator<<(std::ostream& out, const Delivered& d) {
  return out << "{" << d.start << ", " << d.end << ", " << d.mime << ", " << d.extension << "}";
}

namespace {

Bytes Placed(std::int64_t shift, const Bytes& fixture, const Bytes& after) {
  // With shift 37, a 10-byte fixture and 3 after bytes this gives 50 bytes, with the fixture at 37
  // to 46.
  Bytes bytes(static_cast<std::size_t>(shift), 0);
  bytes.insert(bytes.end(), fixture.begin(), fixture.end());
  bytes.insert(bytes.end(), after.begin(), after.end());
  return bytes;
}

// The answer with its positions moved back by shift (-1 stays -1).
SearchAnswer Unshifted(SearchAnswer a, std::int64_t shift) {
  if (a.start >= 0) a.start -= shift;
  if (a.end >= 0) a.end -= shift;
  return a;
}

}  // namespace

SearchAnswer ShiftedFindStart(CContentHandler& handler, const Bytes& fixture, const Bytes& after) {
  SearchAnswer first;
  // kShifts begins with 0, so first is set before any later shift is compared with it.
  for (std::int64_t shift : kShifts) {
    MemoryStream stream(Placed(shift, fixture, after));
    stream.SetPosition(shift);
    SearchAnswer a;
    a.result = handler.FindStart(&stream, 512, &a.found, &a.start, &a.end);
    if (shift == 0) {
      first = a;
    } else {
      // FindStart answers positions in the whole stream, so they are moved back first: a start of
      // 37 at shift 37 compares as 0.
      EXPECT_EQ(Unshifted(a, shift), first) << "FindStart behind " << shift << " bytes";
    }
  }
  return first;
}

SearchAnswer ShiftedFindEnd(CContentHandler& handler, const Bytes& fixture, const Bytes& after) {
  SearchAnswer first;
  for (std::int64_t shift : kShifts) {
    MemoryStream parent(Placed(shift, fixture, after));
    // The window begins at the fixture, so the handler sees it at position 0 and its end, a
    // length, is compared unchanged.
    ZV::CSubsetStream window(&parent, shift, parent.GetSize());
    SearchAnswer a;
    a.result = handler.FindEnd(&window, 512, &a.end);
    if (shift == 0) {
      first = a;
    } else {
      EXPECT_EQ(a, first) << "FindEnd on a window " << shift << " bytes into the medium";
    }
  }
  return first;
}

void ExpectOpenStart(const SearchAnswer& a, bool found) {
  EXPECT_EQ(a.result, found);
  EXPECT_EQ(a.found, found);
  EXPECT_EQ(a.start, found ? 0 : -1);
  EXPECT_EQ(a.end, -1) << "an open start reports no end";
}

void ExpectWholeFile(const SearchAnswer& a, std::int64_t end) {
  const bool reported = end >= 0;
  EXPECT_EQ(a.result, reported);
  EXPECT_EQ(a.found, reported);
  EXPECT_EQ(a.start, reported ? 0 : -1);
  EXPECT_EQ(a.end, end);
}

std::vector<Delivered> ScanFixtures(ZV::CZorvanta& engine, const std::vector<Placement>& fixtures,
                                    std::int64_t blockCount, std::int64_t blockSize,
                                    std::vector<bool>* cut) {
  RecordingEventHandler events;
  events.captureFiles = false;
  std::vector<Delivered> delivered;
  events.onFileRecovered = [&](CContentHandler* handler, CDataStream* file) {
    Delivered d;
    // Only window streams carry medium positions; any other stream leaves start and end at 0.
    if (auto* window = dynamic_cast<ZV::CSubsetStream*>(file)) {
      d.start = window->Start();
      d.end = window->End();
    }
    // Zeroed buffers leave an empty text when a handler writes nothing. GetExtension is handed the
    // MIME text even when GetMimeType answered false.
    char mime[1024] = {};
    char extension[1024] = {};
    if (handler->GetMimeType(file, mime)) d.mime = mime;
    if (handler->GetExtension(mime, extension)) d.extension = extension;
    delivered.push_back(d);
    // This keeps cut parallel to the returned list, one entry per delivery, read while the engine
    // is still inside that delivery.
    if (cut != nullptr) cut->push_back(engine.FileRecoveredCut());
  };
  // Restored after the scan, so the caller's engine keeps its own event handler.
  CEventHandler* previous = engine.EventHandler();
  engine.SetEventHandler(&events);
  {
    MemoryDataSource medium(&engine, "fixtures", blockSize, blockCount);
    for (const Placement& p : fixtures) medium.Put(p.offset, p.bytes);
    EXPECT_TRUE(engine.Scan(&medium));
  }
  engine.SetEventHandler(previous);
  return delivered;
}

ReadCounts CountSearchReads(CContentHandler& handler, const Bytes& fixture,
                            std::int64_t streamSize) {
  Bytes bytes = fixture;
  // Pads with zeros up to streamSize; a fixture longer than streamSize is kept whole.
  bytes.resize(std::max<std::size_t>(bytes.size(), static_cast<std::size_t>(streamSize)), 0);
  ReadCounts counts;
  {
    MemoryStream stream(bytes);
    bool found = false;
    std::int64_t start = -1, end = -1;
    handler.FindStart(&stream, 512, &found, &start, &end);
    counts.findStart = stream.reads;
  }
  {
    MemoryStream stream(bytes);
    std::int64_t end = -1;
    handler.FindEnd(&stream, 512, &end);
    counts.findEnd = stream.reads;
  }
  return counts;
}

void ExpectShiftedLog(RecordingEventHandler& events, const std::string& category, int level,
                      const std::string& text) {
  // One line per shift (three for the current kShifts), since the shift checks run the handler
  // once at each.
  const std::size_t lines = text.empty() ? 0 : std::size(kShifts);
  EXPECT_EQ(events.LogLines(), std::vector<std::string>(lines, "[" + category + "] " + text));
  EXPECT_EQ(events.LogTexts(level).size(), lines);
  events.Clear();
}

Bytes Truncated(Bytes bytes, std::size_t n) {
  bytes.resize(std::min(bytes.size(), n));
  return bytes;
}

void ExpectWholeFileAt(CContentHandler& handler, const Bytes& fixture, const Bytes& after,
                       std::int64_t end) {
  const SearchAnswer a = ShiftedFindStart(handler, fixture, after);
  if (end < 0) {
    EXPECT_FALSE(a.result) << a;
    return;
  }
  // In order: result, found, start 0, end.
  const SearchAnswer whole{true, true, 0, end};
  EXPECT_EQ(a, whole);
}

void ExpectNoOpenFiles(CContentHandler& handler, const Bytes& fixture) {
  MemoryStream stream(fixture);
  // 7 is a sentinel that shows any write to out by either search.
  std::int64_t out = 7;
  EXPECT_FALSE(handler.FindEnd(&stream, 512, &out));
  EXPECT_FALSE(handler.FindMissingStart(&stream, 512, &out));
  EXPECT_EQ(out, 7) << "nothing written";
  EXPECT_EQ(stream.reads, 0) << "nothing read";
}

void Append(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }
// Only the low 16 bits are written, low byte first; higher bits of v are dropped.
void AppendU16LE(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void AppendU16BE(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
// Low half first, so 0x12345678 becomes 78 56 34 12.
void AppendU32LE(Bytes& out, std::uint32_t v) {
  AppendU16LE(out, v & 0xFFFF);
  AppendU16LE(out, v >> 16);
}
// High half first, so 0x12345678 becomes 12 34 56 78.
void AppendU32BE(Bytes& out, std::uint32_t v) {
  AppendU16BE(out, v >> 16);
  AppendU16BE(out, v & 0xFFFF);
}

}  // namespace zvtest
