// The Leica raw handler: header recognition, the end rounded up to 512
// bytes, the parse kept between searches, and the reader's log lines.
#include "leica_content_handler.h"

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

// A TIFF fixture with the Leica magic number in place of 42.
Bytes AsLeica(Bytes tiff) {
  tifffix::SetMagic(tiff, CLeicaContentHandler::kMagic);
  return tiff;
}

// The end a search should answer: the file's size rounded up to the next multiple of 512, so 700
// bytes gives (700 + 511) / 512 * 512 = 1024, while 512 stays 512.
std::int64_t Rounded(const Bytes& file) {
  return (static_cast<std::int64_t>(file.size()) + 511) / 512 * 512;
}

using LeicaHandlerTest = zvtest::HandlerTest<CLeicaContentHandler>;

TEST_F(LeicaHandlerTest, OnlyLeicaHeadersAreRecognisedAndTheStartIsAlwaysWritten) {
  tifffix::CheckHeaderRecognition(handler, tifffix::HeaderFamily::kLeica);
}

TEST_F(LeicaHandlerTest, TheEndIsTheExtentRoundedUpTo512Bytes) {
  // Each case pairs a TIFF extent with its expected end: exact multiples such as 512 stay, 513
  // becomes 1024, and even 8 takes a full block of 512.
  const struct {
    std::uint32_t extent;
    std::int64_t end;
  } cases[] = {{8, 512}, {512, 512}, {513, 1024}, {1000, 1024}, {1025, 1536}};
  // Both byte orders, II and MM, must round the same way.
  for (bool big : {false, true}) {
    for (const auto& c : cases) {
      Bytes file = AsLeica(tifffix::MakeExtentTiff(big, c.extent));
      zvtest::SearchAnswer a = zvtest::ShiftedFindEnd(handler, file);
      EXPECT_TRUE(a.result) << "extent " << c.extent << (big ? " MM" : " II");
      EXPECT_EQ(a.end, c.end) << "extent " << c.extent << (big ? " MM" : " II");
    }
  }
}

TEST_F(LeicaHandlerTest, WholeFilesAreMeasuredAsTiffsWhateverFollowsThem) {
  for (bool big : {false, true}) {
    Bytes file = AsLeica(tifffix::MakeStripTiff(big, 3, 700, 9));
    // Noise appended behind the file must not move the end, which is the TIFF's own size rounded
    // up.
    zvtest::SearchAnswer a = zvtest::ShiftedFindEnd(handler, file, tifffix::Noise(1500, 3));
    EXPECT_TRUE(a.result);
    EXPECT_EQ(a.end, Rounded(file));
  }
}

TEST_F(LeicaHandlerTest, AFailedSearchKeepsNoReaderAndTheNextOneWorks) {
  tifffix::CheckFailedSearchKeepsNothing(handler, AsLeica(tifffix::MakeStripTiff(false, 2, 300)),
                                         1024);
}

TEST_F(LeicaHandlerTest, ReaderLinesGoToTheLogUnderThePluginIdWithoutEntryTrace) {
  zvtest::MemoryStream whole(AsLeica(tifffix::MakeStripTiff(true, 2, 300)));
  std::int64_t end = -1;
  ASSERT_TRUE(handler.FindEnd(&whole, 512, &end));
  // A successful read writes no line under the plugin id, so there is no trace per directory
  // entry.
  EXPECT_TRUE(tifffix::LogTextsOf(events, CLeicaContentHandler::kPluginId).empty())
      << "no line per directory entry";

  // The first directory lies past the data.
  zvtest::MemoryStream broken(Bytes{'I', 'I', 0x55, 0x00, 0x00, 0x10, 0x00, 0x00, 1, 2});
  // The header points the first directory at 00 10 00 00, little-endian 4096, in a ten-byte
  // stream, so the entry count read and the directory read both fail and each logs one line.
  EXPECT_FALSE(handler.FindEnd(&broken, 512, &end));
  EXPECT_EQ(tifffix::LogTextsOf(events, CLeicaContentHandler::kPluginId),
            (std::vector<std::string>{"Read error reading EntryCount at 4096",
                                      "Read error reading Directory at 4096"}));
}

TEST_F(LeicaHandlerTest, TheMimeTypeIsLeicaForAnyStream) {
  // The MIME type and extension come from the constructor's SetTypes, whatever the stream holds.
  EXPECT_EQ(tifffix::TypeOfAnyStream(handler),
            (std::pair<std::string, std::string>{"image/x-leica-raw", "RAW"}));
}

TEST_F(LeicaHandlerTest, AScanDeliversEachFileWithItsRoundedEnd) {
  Bytes first = AsLeica(tifffix::MakeStripTiff(false, 3, 500, 1));
  Bytes second = AsLeica(tifffix::MakeTiledTiff(true, 2, 700, 2));
  Bytes tiff = tifffix::MakeStripTiff(false, 1, 100, 3);
  // The plain TIFF at 8192 keeps magic 42 and must be passed over, so only the two Leica files are
  // delivered, each ending at its offset plus its rounded size.
  std::vector<zvtest::Delivered> got =
      zvtest::ScanFixtures(engine, {{1024, first}, {8192, tiff}, {16384, second}}, 48);
  std::vector<zvtest::Delivered> expected = {
      {1024, 1024 + Rounded(first), "image/x-leica-raw", "RAW"},
      {16384, 16384 + Rounded(second), "image/x-leica-raw", "RAW"},
  };
  EXPECT_EQ(got, expected);
}

}  // namespace
