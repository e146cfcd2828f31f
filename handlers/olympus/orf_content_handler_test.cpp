// The Olympus raw handler: header recognition (two magic numbers), the end
// at the extent, the parse kept between searches, and the reader's log lines.
#include "orf_content_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/zorvanta.h"
#include "tests/support/handler_checks.h"
#include "tests/support/memory_stream.h"
#include "tests/support/recording_event_handler.h"
#include "tiff_raw_checks.h"

namespace {

using zvtest::Bytes;

// A TIFF fixture with an Olympus magic number in place of 42.
Bytes AsOlympus(Bytes tiff, std::uint16_t magic = CORFContentHandler::kMagicOR) {
  // Only the magic number changes, so the fixture's byte order and directories stay as built.
  tifffix::SetMagic(tiff, magic);
  return tiff;
}

// Converts a fixture's length to the signed type that search ends are compared with.
std::int64_t SizeOf(const Bytes& b) { return static_cast<std::int64_t>(b.size()); }

using OrfHandlerTest = zvtest::HandlerTest<CORFContentHandler>;

TEST_F(OrfHandlerTest, OnlyOlympusHeadersAreRecognisedAndTheStartIsAlwaysWritten) {
  tifffix::CheckHeaderRecognition(handler, tifffix::HeaderFamily::kOlympus);
}

// Both byte orders and both magic numbers are tried; extents 513 and 1000 are not multiples of
// 512, so an end rounded up to a block would fail here.
TEST_F(OrfHandlerTest, TheEndIsTheExtentUnrounded) {
  for (bool big : {false, true}) {
    for (std::uint16_t magic : {CORFContentHandler::kMagicOR, CORFContentHandler::kMagicSR}) {
      for (std::uint32_t extent : {8u, 512u, 513u, 1000u}) {
        Bytes file = AsOlympus(tifffix::MakeExtentTiff(big, extent), magic);
        zvtest::SearchAnswer a = zvtest::ShiftedFindEnd(handler, file);
        EXPECT_TRUE(a.result) << "extent " << extent;
        EXPECT_EQ(a.end, extent) << "extent " << extent;
      }
    }
  }
}

TEST_F(OrfHandlerTest, AFailedSearchKeepsNoReaderAndTheNextOneWorks) {
  Bytes good = AsOlympus(tifffix::MakeStripTiff(true, 2, 300));
  // The whole fixture's size is the end expected from the search that follows the failed one.
  tifffix::CheckFailedSearchKeepsNothing(handler, good, SizeOf(good));
}

TEST_F(OrfHandlerTest, ReaderLinesGoToTheLogUnderThePluginIdWithoutEntryTrace) {
  zvtest::MemoryStream whole(AsOlympus(tifffix::MakeRaw(tifffix::RawKind::kNEF, false)));
  std::int64_t end = -1;
  // A well-formed file searched with 512-byte blocks must leave the log empty.
  ASSERT_TRUE(handler.FindEnd(&whole, 512, &end));
  EXPECT_TRUE(tifffix::LogTextsOf(events, CORFContentHandler::kPluginId).empty())
      << "no line per directory entry";

  // A directory that claims more entries than a directory may hold.
  Bytes tooMany = {'M', 'M', 'O', 'R', 0, 0, 0, 8, 0x01, 0x00};
  // Zero padding gives the stream 64 bytes in all, far short of a 256-entry directory.
  tooMany.resize(64, 0);
  zvtest::MemoryStream broken(tooMany);
  EXPECT_FALSE(handler.FindEnd(&broken, 512, &end));
  // Both lines are expected in this order, filed under the plugin id.
  EXPECT_EQ(tifffix::LogTextsOf(events, CORFContentHandler::kPluginId),
            (std::vector<std::string>{"EntryCount 256 higher than MaxEntriesPerDirectory 128",
                                      "Read error reading Directory at 8"}));
}

TEST_F(OrfHandlerTest, TheMimeTypeIsOlympusForAnyStream) {
  EXPECT_EQ(tifffix::TypeOfAnyStream(handler),
            (std::pair<std::string, std::string>{"image/x-olympus-raw", "ORF"}));
}

TEST_F(OrfHandlerTest, AScanDeliversEachFileExactly) {
  Bytes first = AsOlympus(tifffix::MakeStripTiff(false, 3, 500, 1), CORFContentHandler::kMagicSR);
  Bytes second = AsOlympus(tifffix::MakeRaw(tifffix::RawKind::kDNG, true, 2));
  Bytes tiff = tifffix::MakeStripTiff(false, 1, 100, 3);
  // The plain TIFF at 8192 keeps the magic number 42, so this handler must deliver nothing for it.
  std::vector<zvtest::Delivered> got =
      zvtest::ScanFixtures(engine, {{1024, first}, {8192, tiff}, {16384, second}}, 48);
  // Each Olympus file ends exactly at its own size, with no rounding to a block.
  std::vector<zvtest::Delivered> expected = {
      {1024, 1024 + SizeOf(first), "image/x-olympus-raw", "ORF"},
      {16384, 16384 + SizeOf(second), "image/x-olympus-raw", "ORF"},
  };
  EXPECT_EQ(got, expected);
}

}  // namespace
