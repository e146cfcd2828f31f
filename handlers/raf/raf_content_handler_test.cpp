// The Fuji raw handler: its header test and the whole-file rule.
#include "raf_content_handler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "raf_fixture.h"
#include "tests/support/handler_checks.h"
#include "tests/support/memory_stream.h"

namespace {

using raftest::BuildRaf;
using raftest::BuildTwoSensorRaf;
using raftest::Bytes;
using zvtest::ShiftedFindStart;

using FujiRaw = zvtest::HandlerTest<CRAFContentHandler>;

TEST_F(FujiRaw, ReportsTheWholeFileTheHeaderNames) {
  struct Case {
    const char* name;
    Bytes fixture;
    std::int64_t streamBytes;  // fixture and what follows it
    std::int64_t end;          // -1: not reported
  };
  const auto with = [](Bytes b, std::size_t at, std::uint8_t value) {
    b[at] = value;
    return b;
  };
  const std::int64_t mib = 1024 * 1024;
  const Bytes header = BuildRaf(2048, 10485760);
  const std::vector<Case> cases = {
      {"offset 2048, length 10485760", header, 10487808, 10487808},
      {"a larger medium behind it", header, 11 * mib, 10487808},
      // 20 MiB, above the default "MaxSize" of 16 MiB: a current camera's size.
      {"beyond MaxSize, within the stream", BuildRaf(20 * mib, 4096), 21 * mib, 20 * mib + 4096},
      // The medium's end cut the file: its end, past the stream's, within
      // "MaxSize"; numbers beyond it are damage. The header alone, with no
      // preview where it names one, is no file.
      {"end one byte beyond the stream", raftest::WithPreview(header), 10487807, 10487808},
      {"end one byte beyond the stream, no preview", header, 10487807, -1},
      {"end one byte beyond the stream, no JPEG at the preview's offset",
       with(raftest::WithPreview(header), 0x95, 0xD9), 10487807, -1},
      {"both numbers at their largest", BuildRaf(0xFFFFFFFF, 0xFFFFFFFF), 4096, -1},
      {"offset and length 0: an empty file", BuildRaf(0, 0), 4096, -1},
      {"a tab instead of the space", with(header, 15, '\t'), 10487808, -1},
      {"signature in lower case", with(header, 0, 'f'), 10487808, -1},
      {"only 104 bytes: no length", zvtest::Truncated(header, 104), 104, -1},
      {"107 bytes", zvtest::Truncated(header, 107), 107, -1},
      {"only the 16-byte signature", zvtest::Truncated(header, 16), 16, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes after(static_cast<std::size_t>(c.streamBytes) - c.fixture.size(), 0);
    zvtest::ExpectWholeFile(ShiftedFindStart(handler, c.fixture, after), c.end);
  }
  EXPECT_TRUE(events.Of("Log").empty());
}

// Cameras with two sensors store the second one's data right behind the
// first's and name it at 128 and 132; the file ends behind it.
TEST_F(FujiRaw, ASecondSensorsDataRightBehindTheFirstEndsTheFile) {
  struct Case {
    const char* name;
    Bytes fixture;
    std::int64_t streamBytes;
    std::int64_t end;  // -1: not reported
  };
  const std::vector<Case> cases = {
      {"second data right behind the first", BuildTwoSensorRaf(38408, 22, 38430, 22), 40000, 38452},
      {"second data of 0 bytes", BuildTwoSensorRaf(38408, 22, 38430, 0), 40000, 38430},
      {"second data elsewhere: not the second sensor's", BuildTwoSensorRaf(38408, 22, 30000, 22),
       40000, 38430},
      {"second data one byte after the first", BuildTwoSensorRaf(38408, 22, 38431, 22), 40000,
       38430},
      // The medium's end cut the second data: its end, past the stream's.
      {"second data past the stream",
       raftest::WithPreview(BuildTwoSensorRaf(38408, 22, 38430, 4000)), 40000, 42430},
      {"second length at its largest, past MaxSize: the first's end",
       BuildTwoSensorRaf(38408, 22, 38430, 0xFFFFFFFF), 40000, 38430},
      {"130 header bytes, zeros behind",
       zvtest::Truncated(BuildTwoSensorRaf(38408, 22, 38430, 22), 130), 40000, 38430},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes after(static_cast<std::size_t>(c.streamBytes) - c.fixture.size(), 0);
    zvtest::ExpectWholeFile(ShiftedFindStart(handler, c.fixture, after), c.end);
  }
}

TEST_F(FujiRaw, MaxSizeDoesNotBoundTheFile) {
  ASSERT_TRUE(handler.SetIntProp("MaxSize", 2048));
  zvtest::ExpectWholeFile(ShiftedFindStart(handler, BuildRaf(2048, 10485760, 10487808)), 10487808);
}

TEST_F(FujiRaw, SearchesOnlyReportWholeFiles) {
  zvtest::MemoryStream window(BuildRaf(2048, 1000, 4096));
  std::int64_t out = -7;
  EXPECT_FALSE(handler.FindEnd(&window, 512, &out));
  EXPECT_FALSE(handler.FindMissingStart(&window, 512, &out));
  EXPECT_EQ(out, -7);
  EXPECT_EQ(window.reads, 0);
}

}  // namespace
