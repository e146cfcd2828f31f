// The RAR handler on archives built in code: the marker opens a file, the
// block chain ends it.
#include <gtest/gtest.h>

#include <string>

#include "core/zorvanta.h"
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

class RarTest : public testing::Test {
 protected:
  CRARContentHandler handler{nullptr};
};

TEST_F(RarTest, TheMarkerOpensAFile) {
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, BuildRar({10})),
            (zvtest::SearchAnswer{true, true, 0, -1}));
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00}),
            zvtest::SearchAnswer{});
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, Bytes(kMarker.begin(), kMarker.end() - 1)),
            zvtest::SearchAnswer{});
}

TEST_F(RarTest, TheBlockChainGivesTheEnd) {
  struct Case {
    const char* what;
    Bytes archive;
    Bytes after;
    std::int64_t end;
  };
  const Bytes closed = BuildRar({100, 5000});
  const Bytes open = BuildRar({100}, false);
  Bytes cut = BuildRar({100, 5000}, false);
  const std::int64_t cutAt = static_cast<std::int64_t>(cut.size()) - 2000;
  cut.resize(cutAt);
  Bytes shortHead = open;
  AppendBlock(shortHead, 0x7A, 0, 7);
  shortHead[shortHead.size() - 2] = 5;  // a head size below 7
  const Case cases[] = {
      {"an end block", closed, Bytes(300, 0x7B), static_cast<std::int64_t>(closed.size())},
      {"cut inside a file's data", cut, {}, cutAt},
      {"foreign data after the last block", open, Bytes(300, 0x20),
       static_cast<std::int64_t>(open.size())},
      {"the marker and foreign data", kMarker, Bytes(300, 0x20), 7},
      {"a head size below 7", shortHead, Bytes(300, 0x20), static_cast<std::int64_t>(open.size())},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zvtest::ShiftedFindEnd(handler, c.archive, c.after),
              (zvtest::SearchAnswer{true, false, -1, c.end}))
        << c.what;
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

TEST(RarScan, ArchivesComeBackBetweenOtherData) {
  ZV::CZorvanta engine;
  CRARContentHandler handler(&engine);
  const Bytes a = BuildRar({100});
  const Bytes b = BuildRar({100, 5000});
  const auto files = zvtest::ScanFixtures(engine, {{1024, a}, {8192, b}}, 64);
  const std::string mime = "application/x-rar-compressed";
  EXPECT_EQ(files, (std::vector<zvtest::Delivered>{
                       {1024, 1024 + static_cast<std::int64_t>(a.size()), mime, "RAR"},
                       {8192, 8192 + static_cast<std::int64_t>(b.size()), mime, "RAR"}}));
}

}  // namespace
