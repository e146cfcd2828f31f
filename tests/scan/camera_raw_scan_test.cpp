// The camera raw handlers of Canon, Fuji, Minolta and Sigma in one scan: a
// medium with one file of each, on blocks of a disk and of an optical drive.
// The open Canon file is ended where the Fuji file is recognised, the Fuji
// and Minolta files are reported whole, the Sigma file is ended when the
// scan reaches the medium's end. A header with no end at every block costs
// reads in proportion to the medium.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/zorvanta.h"
#include "handlers/crw/crw_content_handler.h"
#include "handlers/crw/crw_fixture.h"
#include "handlers/mrw/mrw_content_handler.h"
#include "handlers/mrw/mrw_fixture.h"
#include "handlers/raf/raf_content_handler.h"
#include "handlers/raf/raf_fixture.h"
#include "handlers/x3f/x3f_content_handler.h"
#include "handlers/x3f/x3f_fixture.h"
#include "tests/support/handler_checks.h"
#include "tests/support/memory_data_source.h"
#include "tests/support/recording_event_handler.h"

namespace {

using zvtest::Delivered;
using zvtest::Placement;

TEST(CameraRawScan, DeliversEachFileWithItsTypes) {
  ZV::CZorvanta engine;
  CCanonRawContentHandler canon(&engine);
  CRAFContentHandler fuji(&engine);
  CMRWContentHandler minolta(&engine);
  CX3FContentHandler sigma(&engine);

  // Offsets that are block starts for both block sizes.
  const std::int64_t crwAt = 2048, rafAt = 16384, mrwAt = 32768, x3fAt = 40960;
  const zvtest::Bytes crw =
      crwtest::BuildCrw({.size = 6000, .makerAt = 1000, .values = {{5000, 476}}});
  const zvtest::Bytes raf = raftest::BuildRaf(2048, 952, 3000);
  const mrwtest::MrwLayout mrwLayout{.headerBlock = 100, .height = 4, .width = 4, .bits = 12};
  const zvtest::Bytes mrw = mrwtest::BuildMrw(mrwLayout, 132);
  const zvtest::Bytes x3f = x3ftest::BuildX3f(1464, {1456});
  const std::vector<Placement> fixtures = {
      {crwAt, crw}, {rafAt, raf}, {mrwAt, mrw}, {x3fAt, x3f}};
  const std::vector<Delivered> expected = {
      {crwAt, crwAt + 5008, "image/x-crw", "CRW"},
      {rafAt, rafAt + 3000, "image/x-raf", "RAF"},
      {mrwAt, mrwAt + mrwtest::ClaimedSize(mrwLayout), "image/x-minolta-raw", "MRW"},
      {x3fAt, x3fAt + 1464, "image/x-x3f", "X3F"},
  };
  for (std::int64_t blockSize : {512, 2048}) {
    SCOPED_TRACE(blockSize);
    EXPECT_EQ(zvtest::ScanFixtures(engine, fixtures, 65536 / blockSize, blockSize), expected);
  }
}


struct RepeatedHeader {
  const char* name;
  std::vector<std::uint8_t> header;  // at every block: no end of its file follows
};

class HeaderWithNoEndAtEveryBlock : public testing::TestWithParam<RepeatedHeader> {};

// Each header starts a file whose end is found nowhere, and the next block's
// header finishes it: the rest of the medium is searched for its end once,
// not again from every block, and the medium is read in proportion to its
// size. Every header comes back as a file of one block.
TEST_P(HeaderWithNoEndAtEveryBlock, IsReadInProportionToTheMedium) {
  constexpr std::int64_t kBlocks = 8 * 2048;  // 8 MiB, four times the scan's cache
  ZV::CZorvanta engine;
  zvtest::RecordingEventHandler events;
  engine.SetEventHandler(&events);
  CCanonRawContentHandler canon(&engine);
  CX3FContentHandler sigma(&engine);
  zvtest::MemoryDataSource medium(&engine, "card", 512, kBlocks);
  for (std::int64_t b = 0; b < kBlocks; ++b) medium.Put(b * 512, GetParam().header);
  EXPECT_TRUE(engine.Scan(&medium));
  std::int64_t blocksRead = 0;
  for (const auto& [first, count] : medium.reads) blocksRead += count;
  EXPECT_LE(blocksRead, 4 * kBlocks);
  EXPECT_EQ(events.recoveredBytes.size(), static_cast<std::size_t>(kBlocks));
}

INSTANTIATE_TEST_SUITE_P(
    CanonAndSigma, HeaderWithNoEndAtEveryBlock,
    testing::Values(RepeatedHeader{"canon", {'I', 'I', 0x1A, 0, 0, 0, 'H', 'E', 'A', 'P', 'C', 'C',
                                             'D', 'R'}},
                    RepeatedHeader{"sigma", {'F', 'O', 'V', 'b', 0, 0, 2, 0}}),
    [](const testing::TestParamInfo<RepeatedHeader>& info) {
      return std::string(info.param.name);
    });

}  // namespace
