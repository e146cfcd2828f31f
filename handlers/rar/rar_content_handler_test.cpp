// The RAR handler on archives built in code: the marker opens a file, the
// block chain ends it.
#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>
#include <span>
#include <string>

#include "core/zorvanta.h"
#include "rar5_walk.h"
#include "rar_content_handler.h"
#include "tests/support/handler_checks.h"

namespace {

using zvtest::Bytes;

const Bytes kMarker = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};

void AppendBlock(Bytes& b, std::uint8_t type, std::uint16_t flags, std::uint16_t headSize) {
  const std::size_t at = b.size();
  zvtest::AppendU16LE(b, 0x9090);  // CRC, not checked
  b.push_back(type);
  zvtest::AppendU16LE(b, flags);
  zvtest::AppendU16LE(b, headSize);
  b.resize(at + headSize, 0);
}

// A file block: a 32-byte head with the name, the packed size as the
// additional size, then that many bytes of data.
void AppendFile(Bytes& b, const std::string& name, std::uint32_t packed) {
  const std::size_t at = b.size();
  AppendBlock(b, 0x74, 0x8000, static_cast<std::uint16_t>(32 + name.size()));
  for (int k = 0; k < 4; ++k) b[at + 7 + k] = static_cast<std::uint8_t>(packed >> (8 * k));
  std::copy(name.begin(), name.end(), b.begin() + at + 32);
  b.resize(b.size() + packed, 0x77);
}

// Marker, archive header, the files and, when closed, the end block.
Bytes BuildRar(const std::vector<std::uint32_t>& files, bool closed = true) {
  Bytes b = kMarker;
  AppendBlock(b, 0x73, 0, 13);
  for (std::size_t i = 0; i < files.size(); ++i) AppendFile(b, "file" + std::to_string(i), files[i]);
  if (closed) AppendBlock(b, 0x7B, 0x4000, 7);
  return b;
}

// An archive, what follows it, and the end the walk must give.
struct EndCase {
  const char* what;
  Bytes archive;
  Bytes after;
  std::int64_t end;
};

void ExpectEnds(CRARContentHandler& handler, std::span<const EndCase> cases) {
  for (const EndCase& c : cases)
    EXPECT_EQ(zvtest::ShiftedFindEnd(handler, c.archive, c.after),
              (zvtest::SearchAnswer{true, false, -1, c.end}))
        << c.what;
}

class RarTest : public testing::Test {
 protected:
  CRARContentHandler handler{nullptr};
};

TEST_F(RarTest, TheMarkerOpensAFile) {
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, BuildRar({10})),
            (zvtest::SearchAnswer{true, true, 0, -1}));
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00}),
            (zvtest::SearchAnswer{true, true, 0, -1}));
  for (const Bytes& other : {Bytes{0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x01},
                             Bytes{0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x02, 0x00},
                             Bytes{0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01}})
    EXPECT_EQ(zvtest::ShiftedFindStart(handler, other), zvtest::SearchAnswer{});
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, Bytes(kMarker.begin(), kMarker.end() - 1)),
            zvtest::SearchAnswer{});
}

TEST_F(RarTest, TheBlockChainGivesTheEnd) {
  const Bytes closed = BuildRar({100, 5000});
  const Bytes open = BuildRar({100}, false);
  Bytes shortHead = open;
  AppendBlock(shortHead, 0x7A, 0, 7);
  shortHead[shortHead.size() - 2] = 5;  // a head size below 7
  const EndCase cases[] = {
      {"an end block", closed, Bytes(300, 0x7B), static_cast<std::int64_t>(closed.size())},
      {"foreign data after the last block", open, Bytes(300, 0x20),
       static_cast<std::int64_t>(open.size())},
      {"the marker and foreign data", kMarker, Bytes(300, 0x20), 7},
      {"a head size below 7", shortHead, Bytes(300, 0x20), static_cast<std::int64_t>(open.size())},
  };
  ExpectEnds(handler, cases);
  EXPECT_FALSE(zvtest::ShiftedFindEnd(handler, Bytes(kMarker.begin(), kMarker.end() - 1)).result);
}

TEST_F(RarTest, DamagedSizesEndTheWalkQuickly) {
  for (std::uint32_t packed : {0x7FFFFFFFu, 0xFFFFFFFFu}) {
    Bytes archive = BuildRar({0});
    // The file block's packed size (marker 7 + archive header 13 + 7), without the bytes it claims.
    for (int k = 0; k < 4; ++k) archive[27 + k] = static_cast<std::uint8_t>(packed >> (8 * k));
    // 8 MiB hold 128 of the walk's 64 KiB pieces: a walk that read the claimed
    // bytes instead of stepping past them would take far more than 4 reads.
    const zvtest::ReadCounts reads = zvtest::CountSearchReads(handler, archive, 8 << 20);
    EXPECT_LE(reads.findEnd, 4) << packed;
  }
  // Many empty blocks one after another are read in few pieces.
  Bytes many = kMarker;
  for (int i = 0; i < 100000; ++i) AppendBlock(many, 0x7A, 0, 7);
  EXPECT_LE(zvtest::CountSearchReads(handler, many, 8 << 20).findEnd, 20);
}

// RAR 5: a vint of value.
void AppendVint(Bytes& b, std::uint64_t value) {
  do {
    const std::uint8_t low = value & 0x7F;
    value >>= 7;
    b.push_back(static_cast<std::uint8_t>(low | (value != 0 ? 0x80 : 0)));
  } while (value != 0);
}

// A RAR 5 block: CRC, header size, type, flags, the data size when given,
// `rest` bytes of other header fields, then `area` bytes of data (not
// written when dataSize claims more than the archive holds).
void AppendBlock5(Bytes& b, std::uint64_t type, std::int64_t dataSize = -1, std::size_t rest = 2,
                  std::size_t area = 0) {
  Bytes header;
  AppendVint(header, type);
  AppendVint(header, dataSize >= 0 ? 0x02 : 0x00);
  if (dataSize >= 0) AppendVint(header, static_cast<std::uint64_t>(dataSize));
  header.resize(header.size() + rest, 0x11);
  Bytes covered;
  AppendVint(covered, header.size());
  covered.insert(covered.end(), header.begin(), header.end());
  const std::uint32_t crc = rar5::Crc32(covered);
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(crc >> (8 * k)));
  b.insert(b.end(), covered.begin(), covered.end());
  b.resize(b.size() + area, 0x66);
}

const Bytes kMarker5 = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};

// Marker, main header, files of the given sizes and, when closed, the end.
Bytes BuildRar5(const std::vector<std::size_t>& files, bool closed = true) {
  Bytes b = kMarker5;
  AppendBlock5(b, 1);
  for (std::size_t size : files) AppendBlock5(b, 2, static_cast<std::int64_t>(size), 30, size);
  if (closed) AppendBlock5(b, 5, -1, 1);
  return b;
}

TEST(Rar5, TheCrcIsTheZipOne) {
  const std::string check = "123456789";
  EXPECT_EQ(rar5::Crc32(Bytes(check.begin(), check.end())), 0xCBF43926u);
}

TEST_F(RarTest, Version5HeadersWithTheirCrcsGiveTheEnd) {
  const Bytes closed = BuildRar5({100, 5000});
  const Bytes open = BuildRar5({100}, false);
  const auto size = [](const Bytes& b) { return static_cast<std::int64_t>(b.size()); };
  Bytes badCrc = open;
  AppendBlock5(badCrc, 2, 10, 30, 10);
  badCrc[open.size()] ^= 1;
  Bytes unknown = open;
  AppendBlock5(unknown, 9, 10, 30, 10);
  Bytes zeroType = open;
  AppendBlock5(zeroType, 0);
  Bytes bigHeader = open;
  AppendBlock5(bigHeader, 3, -1, 70000);
  const EndCase cases[] = {
      {"an end block", closed, Bytes(300, 0x05), size(closed)},
      {"foreign data after the last block", open, Bytes(300, 0x20), size(open)},
      {"zeros after the last block", open, Bytes(300, 0), size(open)},
      {"a header whose CRC does not match", badCrc, {}, size(open)},
      {"a header of an unknown type", unknown, {}, size(open)},
      {"a header of type 0", zeroType, {}, size(open)},
      {"a header larger than the buffer", bigHeader, {}, size(open)},
      {"the marker and foreign data", kMarker5, Bytes(300, 0x20), 8},
  };
  ExpectEnds(handler, cases);
  // A data area past the window's end goes on past it, whatever its size.
  for (const std::int64_t data : {std::int64_t{1} << 20, std::numeric_limits<std::int64_t>::max()}) {
    Bytes past = open;
    AppendBlock5(past, 2, data, 30, 0);
    EXPECT_EQ(zvtest::ShiftedFindEnd(handler, past, Bytes(100, 0x66)), zvtest::SearchAnswer{})
        << data;
  }
}

TEST_F(RarTest, Version5WalksEndQuickly) {
  Bytes huge = BuildRar5({}, false);
  AppendBlock5(huge, 2, std::int64_t{1} << 40, 30, 0);
  EXPECT_LE(zvtest::CountSearchReads(handler, huge, 8 << 20).findEnd, 4);
  Bytes many = BuildRar5({}, false);
  for (int i = 0; i < 100000; ++i) AppendBlock5(many, 3, -1, 0);
  EXPECT_LE(zvtest::CountSearchReads(handler, many, 8 << 20).findEnd, 20);
}

// Archives the window's end cuts inside a block: the walk read blocks of
// the archive up to there and the block it stands in goes on, so the window
// holds no end (where it ends with the medium, the scan tells the archive
// cut).
std::vector<std::pair<const char*, Bytes>> CutInsideABlock() {
  const Bytes closed = BuildRar({100, 5000});
  const Bytes closed5 = BuildRar5({100, 5000});
  const auto cut = [](const Bytes& b, std::size_t bytes) {
    return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(bytes));
  };
  // The second file block's head begins 20 + 32 + 5 + 100 bytes in.
  const std::size_t secondHead = 7 + 13 + 37 + 100;
  return {
      {"inside a file's data", cut(closed, closed.size() - 2000)},
      {"inside the end block's head", cut(closed, closed.size() - 3)},
      {"inside a file block's head", cut(closed, secondHead + 4)},
      {"inside a file block's additional size", cut(closed, secondHead + 9)},
      {"version 5, inside a file's data", cut(closed5, closed5.size() - 2000)},
      {"version 5, inside the end header", cut(closed5, closed5.size() - 2)},
      {"version 5, one byte short", cut(closed5, closed5.size() - 1)},
  };
}

TEST_F(RarTest, ABlockTheWindowCutsGivesNoEnd) {
  for (const auto& [what, archive] : CutInsideABlock())
    EXPECT_EQ(zvtest::ShiftedFindEnd(handler, archive), zvtest::SearchAnswer{}) << what;
  // The same archives whole give their end.
  const Bytes closed = BuildRar({100, 5000});
  EXPECT_EQ(zvtest::ShiftedFindEnd(handler, closed).end, static_cast<std::int64_t>(closed.size()));
}

TEST(RarScan, ArchivesComeBackBetweenOtherData) {
  ZV::CZorvanta engine;
  CRARContentHandler handler(&engine);
  const Bytes a = BuildRar({100});
  const Bytes b = BuildRar({100, 5000});
  const Bytes c = BuildRar5({100, 3000});
  const auto files = zvtest::ScanFixtures(engine, {{1024, a}, {8192, b}, {20480, c}}, 64);
  const std::string mime = "application/x-rar-compressed";
  EXPECT_EQ(files, (std::vector<zvtest::Delivered>{
                       {1024, 1024 + static_cast<std::int64_t>(a.size()), mime, "RAR"},
                       {8192, 8192 + static_cast<std::int64_t>(b.size()), mime, "RAR"},
                       {20480, 20480 + static_cast<std::int64_t>(c.size()), mime, "RAR"}}));
}

}  // namespace
