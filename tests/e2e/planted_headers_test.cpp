// Random bytes with ZIP local headers planted at sector starts (headers as a
// writer makes them: version 2.0, deflated, a file name; with their sizes, or
// streamed with the sizes in a descriptor), cut at points drawn with a fixed
// seed: a header whose data runs on past the medium's end has nothing behind
// it but random bytes, which no member's data decodes to, so zvscan tells no
// file cut. One header, then a hundred.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/placed_scan.h"
#include "tests/e2e/zvscan_run.h"
#include "tests/scan/image_files.h"

namespace {

constexpr std::size_t kSector = 512;
constexpr std::size_t kMedium = 12u << 20;
constexpr int kCuts = 20;

void Put16(std::string& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<char>(v);
  b[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

// A local header at `at`: streamed (flag bit 3, sizes 0) or with a
// compressed size of up to 16 MiB.
void PlantHeader(std::string& medium, std::size_t at, bool streamed, std::mt19937& random) {
  const std::string name = "word/document" + std::to_string(at % 1000) + ".xml";
  const std::uint32_t size = streamed ? 0 : 1 + random() % (16u << 20);
  Put32(medium, at, 0x04034B50);
  Put16(medium, at + 4, 20);
  Put16(medium, at + 6, streamed ? 0x08 : 0);
  Put16(medium, at + 8, 8);
  Put32(medium, at + 18, size);
  Put32(medium, at + 22, 3 * size);
  Put16(medium, at + 26, static_cast<std::uint16_t>(name.size()));
  Put16(medium, at + 28, 0);
  medium.replace(at + 30, name.size(), name);
}

TEST(PlantedZipHeaders, OverRandomBytesCutAnywhereAreNoCutFile) {
  for (const int headers : {1, 100}) {
    std::mt19937 random(8600 + headers);
    std::string medium = zvtest::RandomBytes(kMedium, 86);
    // The one header lies early, so that most cuts fall behind it.
    for (int i = 0; i < headers; ++i) {
      const std::size_t sector = headers == 1 ? 2048 : random() % (kMedium / kSector - 1);
      PlantHeader(medium, sector * kSector, i % 2 == 0, random);
    }
    for (int k = 0; k < kCuts; ++k) {
      const std::size_t cut = kMedium / 4 + random() % (kMedium - kMedium / 4);
      SCOPED_TRACE(std::to_string(headers) + " headers, cut at " + std::to_string(cut));
      zvtest::ImageFolder folder;
      const std::string image = folder.Write("planted.img", medium.substr(0, cut));
      const zvtest::ZvscanRun run =
          zvtest::RunZvscan({"--handlers", "CH_ZIPARC", image, folder.Path("out")});
      ASSERT_EQ(run.status, 0) << run.errors;
      for (const std::string& line : run.lines)
        EXPECT_EQ(line.find(" cut"), std::string::npos) << line;
    }
  }
}

}  // namespace
