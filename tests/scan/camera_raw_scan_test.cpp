// The camera raw handlers of Canon, Fuji, Minolta and Sigma in one scan: a
// medium with one file of each, on blocks of a disk and of an optical drive.
// The open Canon file is ended where the Fuji file is recognised, the Fuji
// and Minolta files are reported whole, the Sigma file is ended when the
// scan reaches the medium's end.
#include <gtest/gtest.h>

#include <cstdint>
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

}  // namespace
