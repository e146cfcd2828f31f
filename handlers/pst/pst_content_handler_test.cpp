// The PST handler on headers built in code: the size at offset 168 of an
// ANSI store, or the 64-bit size at 184 of a Unicode one, gives the end.
#include <gtest/gtest.h>

#include <string>

#include "core/zorvanta.h"
#include "pst_content_handler.h"
#include "tests/support/handler_checks.h"

namespace {

using zvtest::Bytes;

// A 512-byte "!BDN" header with the version and the size, where that
// version keeps it (a Unicode store's 168 holds other data).
Bytes Header(std::uint16_t version, std::uint64_t size) {
  Bytes b(512, 0);
  const std::string sig = "!BDN";
  std::copy(sig.begin(), sig.end(), b.begin());
  b[8] = 'S';
  b[9] = 'M';
  b[10] = static_cast<std::uint8_t>(version);
  b[11] = static_cast<std::uint8_t>(version >> 8);
  if (version >= 23) {
    for (int k = 0; k < 8; ++k) b[184 + k] = static_cast<std::uint8_t>(size >> (8 * k));
    for (int k = 0; k < 4; ++k) b[168 + k] = 0x5A;
  } else {
    for (int k = 0; k < 4; ++k) b[168 + k] = static_cast<std::uint8_t>(size >> (8 * k));
  }
  return b;
}

// The header followed by the store's first allocation map page (at 0x4400),
// whose trailer repeats the page type 0x84: what a store the medium's end
// cut shows beyond its header.
Bytes WithMapPage(Bytes header, std::uint16_t version) {
  header.resize(0x4600, 0);
  const std::size_t trailer = 0x4400 + (version >= 23 ? 496 : 500);
  header[trailer] = header[trailer + 1] = 0x84;
  return header;
}

class PstTest : public testing::Test {
 protected:
  CPSTContentHandler handler{nullptr};
};

TEST_F(PstTest, TheHeaderGivesStartAndEnd) {
  struct Case {
    const char* what;
    Bytes header;
    std::int64_t end;  // -1: not reported
  };
  const Case cases[] = {
      {"an ANSI store", Header(14, 200000), 200000},
      {"version 15", Header(15, 4096), 4096},
      {"size 0", Header(14, 0), -1},
      // A store the medium's end cut: its size, past the stream's end,
      // where its first map page follows the header; a header alone (other
      // bytes where that page lies, or a size that does not reach it) is no
      // store.
      {"a size beyond the stream", WithMapPage(Header(14, 300001), 14), 300001},
      {"a size beyond the stream, no map page", Header(14, 300001), -1},
      {"a size beyond the stream, a map page of the other layout",
       WithMapPage(Header(14, 300001), 23), -1},
      {"a Unicode store", Header(23, 200000), 200000},
      {"a later Unicode version", Header(36, 4096), 4096},
      {"a Unicode size beyond the stream", WithMapPage(Header(23, 300001), 23), 300001},
      {"a Unicode size beyond the stream, no map page", Header(23, 300001), -1},
      {"a Unicode size of 2^63", Header(23, std::uint64_t{1} << 63), -1},
      {"a Unicode size of 2^64 - 1", Header(23, ~std::uint64_t{0}), -1},
      {"a Unicode size 0", Header(23, 0), -1},
  };
  for (const Case& c : cases) {
    const Bytes after(300000 - c.header.size(), 0x22);  // 300000 bytes from the header on
    const zvtest::SearchAnswer a = zvtest::ShiftedFindStart(handler, c.header, after);
    if (c.end < 0) {
      EXPECT_EQ(a, zvtest::SearchAnswer{}) << c.what;
    } else {
      EXPECT_EQ(a, (zvtest::SearchAnswer{true, true, 0, c.end})) << c.what;
    }
  }
  const Bytes other = {'!', 'B', 'D', 'M'};
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, other, Bytes(600, 0)), zvtest::SearchAnswer{});
}

TEST_F(PstTest, SizeLimitsBoundTheStore) {
  ASSERT_TRUE(handler.SetIntProp("MinSize", 16384));
  const Bytes header = Header(14, 16384 * 1024 - 1);
  EXPECT_FALSE(zvtest::ShiftedFindStart(handler, header, Bytes(16384 * 1024, 0)).found);
  ASSERT_TRUE(handler.SetIntProp("MinSize", 0));
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, header, Bytes(16384 * 1024, 0)).end, 16384 * 1024 - 1);
}

TEST(PstScan, StoresComeBackBetweenOtherData) {
  ZV::CZorvanta engine;
  CPSTContentHandler handler(&engine);
  const auto files = zvtest::ScanFixtures(
      engine, {{1024, Header(14, 3000)}, {8192, Header(23, 3000)}, {16384, Header(15, 5000)}}, 64);
  EXPECT_EQ(files, (std::vector<zvtest::Delivered>{
                       {1024, 1024 + 3000, "application/x-oe-pst", "PST"},
                       {8192, 8192 + 3000, "application/x-oe-pst", "PST"},
                       {16384, 16384 + 5000, "application/x-oe-pst", "PST"}}));
}

}  // namespace
