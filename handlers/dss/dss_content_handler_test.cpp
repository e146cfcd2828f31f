// The DSS handler on headers built in code: the signature, and the size from
// the length count and the factor selector.
#include "dss_content_handler.h"

#include <gtest/gtest.h>

#include "core/zorvanta.h"
#include "tests/support/handler_checks.h"

namespace {

using zvtest::Bytes;

// Fills the 1024 bytes with 0x11, then writes the signature's first four bytes at 0, the count
// little-endian at 512 to 515 and the selector at 676, the offsets the handler reads.
Bytes Header(std::uint32_t count, std::uint8_t selector,
             const char* signature =
                 "\x02"
                 "dss") {
  Bytes b(1024, 0x11);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(signature[i]);
  b[512] = static_cast<std::uint8_t>(count);
  b[513] = static_cast<std::uint8_t>(count >> 8);
  b[514] = static_cast<std::uint8_t>(count >> 16);
  b[515] = static_cast<std::uint8_t>(count >> 24);
  b[676] = selector;
  return b;
}

class Dss : public testing::Test {
 protected:
  CDSSContentHandler handler{nullptr};
};

TEST_F(Dss, TheHeaderGivesTheWholeFile) {
  struct Case {
    std::uint32_t count;
    std::uint8_t selector;
    std::int64_t size;
  };
  // Worked sizes: count 1000 with selector 0 gives 1728 by factor A, (1728 + 511) / 256 * 256 =
  // 2048, plus the 1024-byte header = 3072; with selector 1 it gives 809, rounded to 1280, so
  // 2304. Any nonzero selector, 0xFF too, takes factor B; count 0 still rounds 511 up to one
  // 256-byte unit, giving 1280.
  const Case cases[] = {
      {1000, 0, 3072}, {1000, 1, 2304}, {1000, 0xFF, 2304}, {0, 0, 1280}, {100000, 0, 174336}};
  for (const Case& c : cases) {
    EXPECT_EQ(CDSSContentHandler::FileSize(c.count, c.selector), c.size) << c.count;
    // The body fills out the computed size, so the file's end lies exactly at the end of the
    // supplied data and is expected at c.size.
    const Bytes body(static_cast<std::size_t>(c.size) - 1024, 0x22);
    EXPECT_EQ(zvtest::ShiftedFindStart(handler, Header(c.count, c.selector), body),
              (zvtest::SearchAnswer{true, true, 0, c.size}))
        << c.count << " " << int(c.selector);
  }
}

TEST_F(Dss, OnlyItsSignatureWithAWholeHeaderIsRecognised) {
  EXPECT_EQ(zvtest::ShiftedFindStart(handler,
                                     Header(0, 0,
                                            "\x03"
                                            "dss"),
                                     Bytes(300)),
            zvtest::SearchAnswer{});
  EXPECT_EQ(zvtest::ShiftedFindStart(handler,
                                     Header(0, 0,
                                            "\x02"
                                            "DSS"),
                                     Bytes(300)),
            zvtest::SearchAnswer{});
  // 1023 bytes: the signature matches but the 1020 bytes behind it cannot all be read, so
  // FindStart reports nothing.
  Bytes cut = Header(0, 0);
  cut.resize(1023);
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, cut), zvtest::SearchAnswer{});
}

TEST_F(Dss, AnEndPastTheMediumOrMaxSizeIsRefused) {
  // n = 0xFFFFFFFF claims about 7 GiB.
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, Header(0xFFFFFFFF, 0), Bytes(4096)),
            zvtest::SearchAnswer{});
  // 40 MiB is above the default "MaxSize" of 32 MiB: a count read from the
  // data behind a header stub, not a recording. Raised to the largest value,
  // "MaxSize" takes it.
  const std::uint32_t count = 24000000;
  // Count 24000000 with factor A gives about 41.5 million bytes; with the whole body supplied,
  // only the 32768 KiB default limit refuses it, and 131072 KiB admits it.
  const std::int64_t size = CDSSContentHandler::FileSize(count, 0);
  ASSERT_GT(size, 32LL << 20);
  const Bytes body(static_cast<std::size_t>(size) - 1024, 0);
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, Header(count, 0), body), zvtest::SearchAnswer{});
  ASSERT_TRUE(handler.SetIntProp("MaxSize", 131072));
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, Header(count, 0), body),
            (zvtest::SearchAnswer{true, true, 0, size}));
}

TEST_F(Dss, ABlockWithoutTheSignatureCostsOneSmallRead) {
  Bytes random(4096, 0xA7);
  // Bytes of 0xA7 fail the 4-byte signature read, one read; a matching header adds the read of its
  // remaining 1020 bytes.
  EXPECT_EQ(zvtest::CountSearchReads(handler, random, 4096).findStart, 1);
  EXPECT_EQ(zvtest::CountSearchReads(handler, Header(5, 0), 4096).findStart, 2);
}

TEST(DssScan, RecordingsComeBackBetweenOtherData) {
  ZV::CZorvanta engine;
  CDSSContentHandler handler(&engine);
  // Each fixture is cut to its own FileSize, 3072 and 1280 bytes, so the delivered ranges match
  // the placed data exactly.
  Bytes a = Header(1000, 0);
  a.resize(3072, 0x33);
  Bytes b = Header(0, 1);
  b.resize(1280, 0x44);
  const auto files = zvtest::ScanFixtures(engine, {{512, a}, {10240, b}}, 64);
  EXPECT_EQ(files, (std::vector<zvtest::Delivered>{{512, 512 + 3072, "audio/dss", "DSS"},
                                                   {10240, 10240 + 1280, "audio/dss", "DSS"}}));
}

}  // namespace
