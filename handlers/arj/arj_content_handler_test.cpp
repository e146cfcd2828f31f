// The ARJ handler on archives built in code: the walk from the main header
// over the file headers to the end-of-archive header gives start and end.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "arj_content_handler.h"
#include "core/zorvanta.h"
#include "tests/support/handler_checks.h"

namespace {

using zvtest::Bytes;

struct Member {
  std::string name;
  std::uint32_t compressed;
  std::uint16_t extended = 0;  // size of one extended header after it
};

// A header: id, basic header size, a basic header of basicSize bytes (file
// type and compressed size set), its CRC and the extended header.
void AppendHeader(Bytes& b, std::uint32_t basicSize, std::uint8_t fileType,
                  std::uint32_t compressed, std::uint16_t extended) {
  zvtest::AppendU16LE(b, 0xEA60);
  zvtest::AppendU16LE(b, basicSize);
  const std::size_t at = b.size();
  b.resize(at + basicSize, 0);
  b[at] = 30;  // first header size
  b[at + 6] = fileType;
  for (int k = 0; k < 4; ++k) b[at + 12 + k] = static_cast<std::uint8_t>(compressed >> (8 * k));
  zvtest::AppendU32LE(b, static_cast<std::uint32_t>(crc32(0, b.data() + at, basicSize)));
  zvtest::AppendU16LE(b, extended);
  if (extended != 0) {
    b.resize(b.size() + extended, 0x45);
    zvtest::AppendU32LE(b, 0xC1C1C1C1);
  }
}

Bytes BuildArj(const std::vector<Member>& members, std::uint32_t mainSize = 43,
               std::uint8_t mainType = 2) {
  Bytes b;
  AppendHeader(b, mainSize, mainType, 0, 0);
  for (const Member& m : members) {
    AppendHeader(b, static_cast<std::uint32_t>(30 + m.name.size() + 2), 0, m.compressed, m.extended);
    b.resize(b.size() + m.compressed, 0x33);
  }
  zvtest::AppendU16LE(b, 0xEA60);
  zvtest::AppendU16LE(b, 0);
  return b;
}

class ArjTest : public testing::Test {
 protected:
  CARJContentHandler handler{nullptr};
};

TEST_F(ArjTest, TheWalkGivesTheArchivesEnd) {
  struct Case {
    const char* what;
    Bytes archive;
    std::int64_t end;  // -1: not recognised
  };
  const Bytes several = BuildArj({{"a.txt", 100}, {"b.bin", 3000, 12}, {"c", 0}});
  Bytes cut = several;
  cut.resize(cut.size() - 2);
  // Cut inside the second file's data: the header that declares that data is
  // all the walk read of it, and its CRC tells it from a copy of another size.
  const std::size_t secondData = 43 + 10 + 4 + 37 + 6 + 100 + 4 + 37 + 6 + 12 + 4;
  const Bytes inData(several.begin(), several.begin() + secondData + 1000);
  Bytes otherSize = inData;
  otherSize[43 + 10 + 4 + 37 + 6 + 100 + 4 + 12 + 1] ^= 0x01;
  Bytes foreign = several;
  foreign[foreign.size() - 4] = 0x61;  // another id where the end header should be
  const Case cases[] = {
      {"no files", BuildArj({}), 43 + 14},
      {"one file", BuildArj({{"a.txt", 100}}), 43 + 10 + 4 + 37 + 6 + 100 + 4},
      {"several files, one with an extended header", several,
       static_cast<std::int64_t>(several.size())},
      {"basic header size 32", BuildArj({}, 32), -1},
      {"basic header size 2601", BuildArj({}, 2601), -1},
      {"file type 1", BuildArj({}, 43, 1), -1},
      // The medium's end cut the archive inside its end header: reported
      // with that header's end, past the stream's.
      {"cut inside its end header", cut, static_cast<std::int64_t>(several.size())},
      {"cut inside a file's data", inData, static_cast<std::int64_t>(secondData) + 3000},
      {"cut inside a file's data, its header's CRC not its own", otherSize, -1},
      {"another id where the end header should be", foreign, -1},
  };
  for (const Case& c : cases) {
    const bool cutByTheEnd = c.archive == cut || c.archive == inData || c.archive == otherSize;
    const Bytes after = cutByTheEnd ? Bytes{} : Bytes(500, 0x60);
    const zvtest::SearchAnswer a = zvtest::ShiftedFindStart(handler, c.archive, after);
    if (c.end < 0) {
      EXPECT_EQ(a, zvtest::SearchAnswer{}) << c.what;
    } else {
      EXPECT_EQ(a, (zvtest::SearchAnswer{true, true, 0, c.end})) << c.what;
    }
  }
}

TEST_F(ArjTest, SizeLimitsBoundTheArchive) {
  const Bytes big = BuildArj({{"big", 3 * 1024 * 1024}});
  ASSERT_TRUE(handler.SetIntProp("MaxSize", 2048));
  EXPECT_FALSE(zvtest::ShiftedFindStart(handler, big).found);
  ASSERT_TRUE(handler.SetIntProp("MaxSize", 4096));
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, big).end, static_cast<std::int64_t>(big.size()));
  ASSERT_TRUE(handler.SetIntProp("MinSize", 4096));
  EXPECT_FALSE(zvtest::ShiftedFindStart(handler, big).found);
}

TEST_F(ArjTest, DamagedSizesEndTheWalkQuickly) {
  for (std::uint32_t size : {0x7FFFFFFFu, 0xFFFFFFFFu}) {
    Bytes archive = BuildArj({{"a", 0}, {"b", 0}});
    // The first member's compressed size: main header (53 bytes) + 16.
    for (int k = 0; k < 4; ++k) archive[53 + 16 + k] = static_cast<std::uint8_t>(size >> (8 * k));
    // 8 MiB hold 128 of the walk's 64 KiB pieces: a walk that read the claimed
    // bytes instead of stepping past them would take far more than 4 reads.
    const zvtest::ReadCounts reads = zvtest::CountSearchReads(handler, archive, 8 << 20);
    EXPECT_LE(reads.findStart, 4) << size;
  }
  // Many empty members are read in few pieces.
  std::vector<Member> members(5000, Member{"m", 0});
  EXPECT_LE(zvtest::CountSearchReads(handler, BuildArj(members), 8 << 20).findStart, 20);
}

TEST(ArjScan, ArchivesComeBackBetweenOtherData) {
  ZV::CZorvanta engine;
  CARJContentHandler handler(&engine);
  const Bytes a = BuildArj({});
  const Bytes b = BuildArj({{"a.txt", 100}, {"b.bin", 3000, 12}});
  const auto files = zvtest::ScanFixtures(engine, {{1024, a}, {8192, b}}, 64);
  const std::string mime = "application/x-arj-compressed";
  EXPECT_EQ(files, (std::vector<zvtest::Delivered>{
                       {1024, 1024 + static_cast<std::int64_t>(a.size()), mime, "ARJ"},
                       {8192, 8192 + static_cast<std::int64_t>(b.size()), mime, "ARJ"}}));
}

}  // namespace
