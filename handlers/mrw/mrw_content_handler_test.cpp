// The Minolta raw handler: its header test, the size it computes and the
// size limits.
#include "mrw_content_handler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "mrw_fixture.h"
#include "tests/support/handler_checks.h"
#include "tests/support/memory_stream.h"

namespace {

using mrwtest::BuildMrw;
using mrwtest::Bytes;
using mrwtest::MrwLayout;
using zvtest::ShiftedFindStart;

using MinoltaRaw = zvtest::HandlerTest<CMRWContentHandler>;

// Each case sets its own limits and puts streamBytes - fixture.size() zero bytes behind its
// fixture; a reported end is 8 + L + ceil(H * W * B / 8).
TEST_F(MinoltaRaw, ReportsTheSizeItsHeaderClaims) {
  struct Case {
    const char* name;
    Bytes fixture;
    std::int64_t streamBytes;  // fixture and what follows it
    int maxSizeKiB;
    int minSizeKiB;
    std::int64_t end;  // -1: not reported
  };
  // Claims 8 + 40960 + 2000 * 3000 * 12 / 8 = 9040968 bytes, the stream size of the first cases.
  const MrwLayout camera{.headerBlock = 40960, .height = 2000, .width = 3000, .bits = 12};
  const Bytes header = BuildMrw(camera);
  // Copies the bytes and overwrites one of them; offset 41 turns the "TTW" name that
  // WithSecondBlock writes at 40 into "TtW", and offsets 0 and 3 break the 00 "MRM" signature.
  const auto with = [](Bytes b, std::size_t at, std::uint8_t value) {
    b[at] = value;
    return b;
  };
  // 8830 KiB are 9041920 bytes and admit 9040968, while 8829 KiB are 9040896 and do not; "at
  // MinSize" claims 8 + 524271 + 9 = 524288 bytes, exactly 512 KiB, so a size equal to MinSize is
  // admitted.
  const std::vector<Case> cases = {
      {"L 40960, 2000 x 3000 x 12 bits", header, 9040968, 65536, 0, 9040968},
      {"the same with MaxSize 4096", header, 9040968, 4096, 0, -1},
      // 9040968 bytes are 8829.07 KiB.
      {"MaxSize 8830 KiB", header, 9040968, 8830, 0, 9040968},
      {"MaxSize 8829 KiB", header, 9040968, 8829, 0, -1},
      // Cut by the medium's end: the size the header claims, past the end,
      // where a block follows "PRD"; the header alone is no file.
      {"the medium ends one byte early", mrwtest::WithSecondBlock(header, camera), 9040967, 65536,
       0, 9040968},
      {"the medium ends one byte early, nothing behind PRD", header, 9040967, 65536, 0, -1},
      {"the medium ends one byte early, no block name behind PRD",
       with(mrwtest::WithSecondBlock(header, camera), 41, 't'), 9040967, 65536, 0, -1},
      {"B = 0: no raw data", BuildMrw({.headerBlock = 100, .bits = 0}), 4096, 65536, 0, 108},
      {"H x W x B = 9 bits: 2 bytes", BuildMrw({.headerBlock = 100, .height = 1, .width = 1,
                                                 .bits = 9}),
       4096, 65536, 0, 110},
      {"H = 0: no raw data", BuildMrw({.headerBlock = 100, .height = 0}), 4096, 65536, 0, 108},
      {"L = 0, B = 0: the 33 bytes read are longer than the claim",
       BuildMrw({.headerBlock = 0, .bits = 0}), 4096, 65536, 0, 8},
      {"below MinSize", BuildMrw({.headerBlock = 100}), 1 << 20, 65536, 512, -1},
      {"at MinSize", BuildMrw({.headerBlock = 524288 - 17}), 1 << 20, 65536, 512, 524288},
      {"largest fields: far beyond MaxSize",
       BuildMrw({.headerBlock = 0xFFFFFFFF, .height = 0xFFFF, .width = 0xFFFF, .bits = 0xFF}),
       4096, 524288, 0, -1},
      {"MRm", with(header, 3, 'm'), 9040968, 65536, 0, -1},
      {"a non-zero first byte", with(header, 0, 0x01), 9040968, 65536, 0, -1},
      {"32 bytes: no bits per sample", zvtest::Truncated(header, 32), 32, 65536, 0,
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetSizes takes the minimum first, the reverse of the order of the fields in Case.
    SetSizes(c.minSizeKiB, c.maxSizeKiB);
    const Bytes after(static_cast<std::size_t>(c.streamBytes) - c.fixture.size(), 0);
    zvtest::ExpectWholeFile(ShiftedFindStart(handler, c.fixture, after), c.end);
  }
  // No case writes a log line, whether its file is reported or refused.
  EXPECT_TRUE(events.Of("Log").empty());
}

TEST_F(MinoltaRaw, ReadsOnceAndOnlyTheHeader) {
  // The fixture has 4096 bytes, far more than the 33 that hold 00 "MRM", L and the PRD fields up
  // to B at offset 32.
  zvtest::MemoryStream stream(BuildMrw({.headerBlock = 100}, 4096));
  bool found = false;
  std::int64_t start = -1, end = -1;
  EXPECT_TRUE(handler.FindStart(&stream, 512, &found, &start, &end));
  EXPECT_EQ(stream.reads, 1);
  EXPECT_LE(stream.furthestRead, 33);

  // -7 shows that out stays unwritten; reads starts again at 0, so the two refusals must read
  // nothing at all.
  std::int64_t out = -7;
  stream.reads = 0;
  EXPECT_FALSE(handler.FindEnd(&stream, 512, &out));
  EXPECT_FALSE(handler.FindMissingStart(&stream, 512, &out));
  EXPECT_EQ(out, -7);
  EXPECT_EQ(stream.reads, 0);
}

}  // namespace
