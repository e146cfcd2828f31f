// The RIFF handler: the header's size on fixtures built here (each at offset
// 0, behind an odd prefix and across a block boundary), the size limits, the
// type from the form type, and a scan through the engine.
#include "riff_content_handler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/zorvanta.h"
#include "riff_fixture.h"
#include "tests/support/handler_checks.h"
#include "tests/support/memory_stream.h"

namespace {

using zvtest::Bytes;

using namespace rifffix;

class RiffHandler : public testing::Test {
 protected:
  ZV::CZorvanta engine;
};

TEST_F(RiffHandler, IdentityAndNoOpenFiles) {
  CRIFFContentHandler handler(&engine);
  EXPECT_STREQ(handler.GetName(), "CH_QUENNL_VIDEO_RIFF");
  EXPECT_STREQ(handler.GetMimeTypes(), "video/avi;audio/wav;audio/x-rmid");
  zvtest::ExpectNoOpenFiles(handler, Riff("RIFF", 36, "WAVE", 32));
}

struct StartCase {
  const char* what;
  Bytes fixture;
  std::size_t after;  // bytes that follow it before the stream ends
  std::int64_t end;   // -1: not reported
};

TEST_F(RiffHandler, TheHeaderGivesTheEnd) {
  CRIFFContentHandler handler(&engine);
  // A sound of 44 bytes: its "fmt " chunk of 16 bytes, then an empty "data".
  Bytes wave = Riff("RIFF", 36, "WAVE", 0);
  zvtest::Append(wave, "fmt ");
  zvtest::AppendU32LE(wave, 16);
  wave.insert(wave.end(), 16, 0x01);
  zvtest::Append(wave, "data");
  zvtest::AppendU32LE(wave, 0);
  // The same chunks in a file that says it holds 1000 bytes.
  Bytes longer = wave;
  longer[4] = 0xE8;
  longer[5] = 0x03;
  // Files of 1008 bytes the source's end cuts in their first chunk: a
  // "data" chunk (its header all there is), a "LIST" whose chunks follow
  // its type, and one with other bytes behind its type.
  Bytes dataFirst = Riff("RIFF", 1000, "WAVE", 0);
  zvtest::Append(dataFirst, "data");
  zvtest::AppendU32LE(dataFirst, 988);
  dataFirst.insert(dataFirst.end(), 40, 0x01);
  Bytes listFirst = Riff("RIFF", 1000, "AVI ", 0);
  zvtest::Append(listFirst, "LIST");
  zvtest::AppendU32LE(listFirst, 900);
  zvtest::Append(listFirst, "hdrlavih");
  zvtest::AppendU32LE(listFirst, 8);
  listFirst.insert(listFirst.end(), 8, 0x01);
  zvtest::Append(listFirst, "JUNK");
  zvtest::AppendU32LE(listFirst, 800);
  listFirst.insert(listFirst.end(), 20, 0x01);
  Bytes listOfOther = listFirst;
  listOfOther[24] = 0x01;
  const StartCase cases[] = {
      {"a sound cut inside its first chunk, \"data\"", dataFirst, 0, -1},
      {"a movie cut inside its first chunk, a list of chunks", listFirst, 0, 1008},
      {"a movie cut inside its first chunk, a list of other bytes", listOfOther, 0, -1},
      {"RIFF, n = 36, WAVE", Riff("RIFF", 36, "WAVE", 32), 100, 44},
      {"RIFX, n = 36 big-endian", Riff("RIFX", 36, "WAVE", 32), 100, 44},
      {"n = 0: the 8-byte header alone", Riff("RIFF", 0, "", 0), 100, 8},
      {"an end exactly at the source end", Riff("RIFF", 36, "AVI ", 32), 0, 44},
      // The medium's end cut the file: its end, past the source's, where
      // its first chunk lies inside its size; any other bytes behind the
      // form type are no file.
      {"a sound the source's end cuts", zvtest::Truncated(wave, 40), 0, 44},
      {"a sound cut inside its first chunk's header", zvtest::Truncated(wave, 18), 0, -1},
      {"an end one byte past the source end, no chunk behind the form type",
       Riff("RIFF", 36, "AVI ", 31), 0, -1},
      // Its chunks stop before the source's end, other bytes behind them: a
      // shorter file whose size is wrong, not one the end cut.
      {"a sound whose chunks stop before the source's end", longer, 20, -1},
      {"n = 0xFFFFFFFF", Riff("RIFF", 0xFFFFFFFF, "AVI ", 32), 100, -1},
      {"another form type is still a file", Riff("RIFF", 36, "CDXA", 32), 0, 44},
      {"riff in lower case", Riff("riff", 36, "WAVE", 32), 100, -1},
      {"RIFX in lower case", Riff("rifx", 36, "WAVE", 32), 100, -1},
      {"a header cut by the source end", Bytes{'R', 'I', 'F', 'F', 36, 0, 0}, 0, -1},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.what);
    zvtest::ExpectWholeFileAt(handler, c.fixture, Bytes(c.after, 0x42), c.end);
  }
}

TEST_F(RiffHandler, FilesOutsideTheSizeLimitsAreRefusedWhole) {
  CRIFFContentHandler handler(&engine);
  // "MaxSize" at its minimum, 2048 KiB: a file of exactly that size passes,
  // one byte more is refused.
  ASSERT_TRUE(handler.SetIntProp("MaxSize", 2048));
  const std::uint32_t limit = 2048 * 1024;
  zvtest::MemoryStream at(Riff("RIFF", limit - 8, "AVI ", limit - 12));
  bool found = false;
  std::int64_t start = -1, end = -1;
  EXPECT_TRUE(handler.FindStart(&at, 512, &found, &start, &end));
  EXPECT_EQ(end, limit);
  zvtest::MemoryStream over(Riff("RIFF", limit - 7, "AVI ", limit - 11));
  found = false;
  EXPECT_FALSE(handler.FindStart(&over, 512, &found, &start, &end));
  EXPECT_FALSE(found);

  ASSERT_TRUE(handler.SetIntProp("MinSize", 1024));
  zvtest::MemoryStream small(Riff("RIFF", 1024 * 1024 - 9, "WAVE", 1024 * 1024 - 13));
  EXPECT_FALSE(handler.FindStart(&small, 512, &found, &start, &end)) << "one byte below MinSize";
  zvtest::MemoryStream enough(Riff("RIFF", 1024 * 1024 - 8, "WAVE", 1024 * 1024 - 12));
  EXPECT_TRUE(handler.FindStart(&enough, 512, &found, &start, &end));
}

TEST_F(RiffHandler, TypeComesFromTheFormType) {
  CRIFFContentHandler handler(&engine);
  struct TypeCase {
    const char* form;
    const char* mime;  // null: GetMimeType answers false
    const char* extension;
  };
  const TypeCase cases[] = {
      {"AVI ", "video/avi", "AVI"}, {"WAVE", "audio/wav", "WAV"}, {"RMID", "audio/x-rmid", "MID"},
      {"CDXA", nullptr, nullptr},   {"AVI\0", nullptr, nullptr},  {"wave", nullptr, nullptr},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.form);
    Bytes file = Riff("RIFF", 36, std::string(c.form, 4), 32);
    zvtest::MemoryStream stream(file);
    char buffer[1024] = "untouched";
    EXPECT_EQ(handler.GetMimeType(&stream, buffer), c.mime != nullptr);
    if (c.mime == nullptr) {
      EXPECT_STREQ(buffer, "untouched");
      continue;
    }
    EXPECT_STREQ(buffer, c.mime);
    char extension[1024] = {};
    EXPECT_TRUE(handler.GetExtension(buffer, extension));
    EXPECT_STREQ(extension, c.extension);
  }
  zvtest::MemoryStream cut(Bytes{'R', 'I', 'F', 'F', 3, 0, 0, 0, 'W', 'A', 'V'});
  char buffer[1024] = "untouched";
  EXPECT_FALSE(handler.GetMimeType(&cut, buffer));
  EXPECT_STREQ(buffer, "untouched");
}

TEST_F(RiffHandler, ScanDeliversEachFileWithItsType) {
  CRIFFContentHandler handler(&engine);
  const auto files = zvtest::ScanFixtures(engine,
                                          {{512, Riff("RIFF", 36, "WAVE", 32)},
                                           {2048, Riff("RIFX", 1000, "AVI ", 996)},
                                           {4096, Riff("RIFF", 100, "RMID", 96)},
                                           {6144, Riff("RIFF", 20, "CDXA", 16)}},
                                          16);
  const std::vector<zvtest::Delivered> expected = {
      {512, 556, "audio/wav", "WAV"},
      {2048, 3056, "video/avi", "AVI"},
      {4096, 4204, "audio/x-rmid", "MID"},
      {6144, 6172, "", ""},
  };
  EXPECT_EQ(files, expected);
}

}  // namespace
