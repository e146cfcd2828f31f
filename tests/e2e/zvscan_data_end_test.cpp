// zvscan on a disk image whose data ends before the size it is opened with
// (a file system that claims more than it holds), and on one whose size is
// not a whole number of blocks. The image's last byte is the medium's last
// byte: its end is told once, the image is given up there as a drive that
// answers no read (whatever the size it claimed), nothing past it is
// scanned, and a file that runs on past it is saved up to it, told cut,
// never with zeros for bytes the image does not have.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/made_files.h"
#include "tests/e2e/zvscan_run.h"
#include "tests/scan/image_files.h"
#include "tests/support/failing_device.h"

namespace {

constexpr std::int64_t kSector = 512;
constexpr std::int64_t kMiB = std::int64_t{1} << 20;

// The head of a PDF cut before its trailer: a header and then random
// bytes, up to the end of the data. Its handler finds no end: the file
// runs to the medium's end.
std::string CutPdf(std::size_t bytes, unsigned seed) {
  std::string pdf = "%PDF-1.4\n1 0 obj\n<< /Length 99999 >>\nstream\n";
  std::mt19937 random(seed);
  while (pdf.size() < bytes) pdf.push_back(static_cast<char>(random() & 0xFF));
  pdf.resize(bytes);
  return pdf;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// The medium's bytes: zeros with a cut PDF from sector pdfSector up to
// data bytes.
std::string Medium(std::int64_t data, std::int64_t pdfSector) {
  std::string bytes(static_cast<std::size_t>(data), '\0');
  const std::string pdf = CutPdf(static_cast<std::size_t>(data - pdfSector * kSector), 3);
  bytes.replace(static_cast<std::size_t>(pdfSector * kSector), pdf.size(), pdf);
  return bytes;
}

// The one saved file is the PDF, whole up to the data's end, told cut and
// holding no zeros in place of bytes the image does not have.
void ExpectThePdfEndsWithTheData(const zvtest::ZvscanRun& run, const std::string& folder,
                                 const std::string& medium, std::int64_t pdfBytes) {
  const std::vector<std::string> saved = zvtest::SavedByNumber(folder);
  ASSERT_EQ(saved.size(), 1u) << run.errors;
  EXPECT_EQ(saved[0].size(), static_cast<std::size_t>(pdfBytes));
  EXPECT_TRUE(saved[0] == medium.substr(medium.size() - static_cast<std::size_t>(pdfBytes)))
      << "not the image's bytes";
  ASSERT_FALSE(run.lines.empty());
  EXPECT_NE(run.lines[0].find(" cut, no end found"), std::string::npos) << run.lines[0];
  EXPECT_EQ(run.lines[0].find("incomplete"), std::string::npos) << run.lines[0];
}

// Where the data ends less than the 16 MiB a drive is given up after, the
// tail was scanned as zeros and the PDF cut there saved with a MiB of them
// (told incomplete); further from the size, the end was told three times.
// Each data end: a MiB boundary, inside a read-ahead run, inside a block.
TEST(DataEnd, AnImageWhoseDataEndsBeforeItsSizeEndsThere) {
  const struct Case {
    const char* what;
    std::int64_t data;
    std::int64_t claimed;
  } cases[] = {
      {"4 MiB of data in 5 MiB", 4 * kMiB, 5 * kMiB},
      {"data ending inside a run, 12 MiB short", 4 * kMiB + 37 * kSector, 16 * kMiB},
      {"data ending inside a block, 3 MiB short", 4 * kMiB + 37 * kSector + 100, 7 * kMiB},
      {"4 MiB of data in 24 MiB", 4 * kMiB, 24 * kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zvtest::ImageFolder folder;
    const std::int64_t pdfSector = c.data / kSector - 780;
    const std::string medium = Medium(c.data, pdfSector);
    zvtest::FailingDevice device(folder.Path(""), std::vector<std::uint8_t>(medium.begin(), medium.end()),
                                 {}, zvtest::FailingDevice::Serves::kFileOnly, c.claimed);
    if (!device.Ok()) GTEST_SKIP() << device.Error();
    const zvtest::ZvscanRun run =
        zvtest::RunZvscan({"--handlers", "CH_PDFDOC", device.ImagePath(), folder.Path("out")});
    EXPECT_EQ(run.status, 1);
    const std::int64_t last = (c.data + kSector - 1) / kSector - 1;
    EXPECT_NE(run.errors.find(" answered no read for a long stretch; the last sector it "
                              "delivered is " +
                              std::to_string(last) + "\n"),
              std::string::npos)
        << run.errors;
    EXPECT_EQ(run.errors.find("scanned as zeros"), std::string::npos) << run.errors;
    EXPECT_LE(Count(run.errors, "Reached the end of the file"), 1u) << run.errors;
    ExpectThePdfEndsWithTheData(run, folder.Path("out"), medium, c.data - pdfSector * kSector);
  }
}

// An image whose size is not a whole number of blocks: its last block
// reads as its last bytes and zeros, but a file running to its end ends
// with its last byte (a PDF was saved with 384 zeros behind it, not told).
TEST(DataEnd, AFileRunningToAnImagesOddEndEndsWithItsLastByte) {
  for (const std::int64_t size : {std::int64_t{400000}, std::int64_t{400001}, 400000 + kSector - 1}) {
    SCOPED_TRACE(std::to_string(size) + " bytes");
    zvtest::ImageFolder folder;
    const std::string medium = Medium(size, 586);
    const std::int64_t pdf = size - 586 * kSector;
    const std::string path = folder.Write("odd.img", medium);
    const zvtest::ZvscanRun run =
        zvtest::RunZvscan({"--handlers", "CH_PDFDOC", path, folder.Path("out")});
    EXPECT_EQ(run.status, 0) << run.errors;
    ExpectThePdfEndsWithTheData(run, folder.Path("out"), medium, pdf);
  }
}

}  // namespace
