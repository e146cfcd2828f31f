// Stretches of repeated or crossing headers laid before or amid the shared
// corpus laid out raw, scanned through zvscan with every built content
// handler: the copies and the over-long claims take the output's share, and
// every corpus file the scan gives back without them still comes back byte
// for byte. zvscan says on standard error how many found files were set
// aside, and why. Skipped with a message where ../shared is absent.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "handlers/bmp/bitmap_fixture.h"
#include "tests/e2e/made_medium.h"
#include "tests/e2e/zvscan_run.h"
#include "tests/scan/image_files.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSector = 512;

std::string ReadAll(const fs::path& path) { return zvtest::ReadWholeFile(path); }

void Le32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
void Be32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * (3 - i)));
}

// A Windows bitmap header of 16 x 16 pixels whose file size is claim.
std::string BitmapHeader(std::uint32_t claim) {
  const bmpfix::Bytes b = bmpfix::Windows(claim, 40, 0, kSector);
  return std::string(b.begin(), b.end());
}

// A dictation header whose length count is count (0: a stub of 1 KiB).
std::string DictationHeader(std::uint32_t count) {
  std::string s(1024, '\0');
  s[0] = 0x02;
  s[1] = 'd';
  s[2] = 's';
  s[3] = 's';
  Le32(s, 512, count);
  return s;
}

// A RealMedia file header and data chunk claiming bytes in all.
std::string RealMediaClaiming(std::uint32_t bytes) {
  std::string s(kSector, '\0');
  s.replace(0, 4, ".RMF");
  Be32(s, 4, 18);
  s[17] = 0x02;
  s.replace(18, 4, "DATA");
  Be32(s, 22, bytes - 18);
  return s;
}

// A RIFF AVI header claiming bytes in all.
std::string RiffAviClaiming(std::uint32_t bytes) {
  std::string s(kSector, '\0');
  s.replace(0, 4, "RIFF");
  Le32(s, 4, bytes - 8);
  s.replace(8, 4, "AVI ");
  return s;
}

// The first sector after [at, at + size).
std::size_t SectorAfter(std::size_t at, std::size_t size) {
  return (at + size + kSector - 1) / kSector * kSector;
}

struct Stretch {
  const char* what;
  std::size_t at;     // where it is laid into the medium
  std::string bytes;  // a whole number of sectors
};

// The stretches, laid into body (the corpus medium); empty bytes when a
// corpus file a stretch needs is missing.
std::vector<Stretch> Stretches(const fs::path& corpus, const std::string& body) {
  std::vector<Stretch> out;
  const std::string minolta = ReadAll(corpus / "exiftool" / "Minolta.mrw");
  const std::size_t mrw = minolta.empty() ? std::string::npos : body.find(minolta);
  {
    // The raw's header claims some 12 MB: the files behind lie inside the
    // claim, and the bitmap copies fill the share up to its end.
    Stretch s{"4 MiB of a bitmap header claiming 256 KiB at every sector, behind a Minolta raw "
              "whose header claims 12 MB",
              mrw == std::string::npos ? 0 : SectorAfter(mrw, minolta.size()),
              ""};
    if (mrw != std::string::npos)
      while (s.bytes.size() < (4u << 20)) s.bytes += BitmapHeader(256 * 1024);
    out.push_back(s);
  }
  {
    // A cut file's first sector repeated: no end is found before the next
    // copy, and none after it.
    const std::string tiff = ReadAll(corpus / "exiftool" / "GeoTiff.tif");
    Stretch s{"2,048 copies of the first sector of a TIFF, before the files", 0, ""};
    if (tiff.size() >= kSector)
      for (int i = 0; i < 2048; ++i) s.bytes += tiff.substr(0, kSector);
    out.push_back(s);
  }
  {
    // Stubs every 4 KiB; three of them hold a count claiming over 9 MB, the
    // later two inside the first one's claim.
    Stretch s{"1 MiB of dictation stubs every 4 KiB, three claiming 28 MB between them", 0, ""};
    for (int i = 0; s.bytes.size() < (1u << 20); ++i) {
      std::string stub = DictationHeader(i == 10 || i == 100 || i == 200 ? 5400000 : 0);
      stub.resize(4096, '\0');
      s.bytes += stub;
    }
    out.push_back(s);
  }
  {
    // A RealMedia file to the medium's end, then RIFF AVI headers each
    // claiming the rest of it.
    const auto size = static_cast<std::uint32_t>((1u << 20) + body.size());
    Stretch s{"a RealMedia header and 1 MiB of RIFF AVI headers, each claiming the rest of the "
              "medium, before the files",
              0, RealMediaClaiming(size)};
    while (s.bytes.size() < (1u << 20))
      s.bytes += RiffAviClaiming(size - static_cast<std::uint32_t>(s.bytes.size()));
    out.push_back(s);
  }
  return out;
}

TEST(CopiesNearRealFiles, EveryCorpusFileComesBackBesideAStretchOfCopiesOrCrossingClaims) {
  zvtest::ImageFolder folder;
  const zvtest::RawCorpusMedium plain = zvtest::ScanRawCorpusMedium(folder.Path(""));
  if (!plain.skip.empty()) GTEST_SKIP() << plain.skip;
  ASSERT_EQ(plain.failure, "");
  for (const Stretch& s : Stretches(plain.corpus, plain.body)) {
    if (s.bytes.empty()) {
      ADD_FAILURE() << s.what << ": a corpus file it needs is missing from " << plain.corpus;
      continue;
    }
    const std::string out = folder.Path("out");
    fs::remove_all(out);
    const std::string medium = plain.body.substr(0, s.at) + s.bytes + plain.body.substr(s.at);
    const std::string image = folder.Write("stretch.img", medium);
    const zvtest::ZvscanRun scan = zvtest::RunZvscan({image, out});
    ASSERT_EQ(scan.status, 0) << s.what << ": " << scan.errors;
    const std::multiset<std::string> outputs = zvtest::SavedFiles(out);
    std::uintmax_t written = 0;
    for (const auto& entry : fs::directory_iterator(out)) written += entry.file_size();
    EXPECT_LE(written, 4 * medium.size()) << s.what;
    std::vector<std::size_t> lost;
    for (const std::string& sample : plain.samples)
      if (outputs.count(sample) == 0) lost.push_back(medium.find(sample));
    if (lost.empty()) continue;
    std::string where;
    for (std::size_t at : lost) where += " " + std::to_string(at);
    ADD_FAILURE() << s.what << ": " << lost.size() << " of " << plain.samples.size()
                  << " corpus files given back without it are lost (at" << where << ")\n"
                  << scan.errors;
  }
}

// zvscan tells on standard error how many found files were set aside and
// why, in one line, and the scan still counts as completed.
TEST(CopiesNearRealFiles, ZvscanTellsHowManyFoundFilesWereSetAsideAndWhy) {
  std::string medium;
  while (medium.size() < (1u << 20)) medium += BitmapHeader(64 * 1024);
  zvtest::ImageFolder folder;
  const std::string out = folder.Path("out");
  const zvtest::ZvscanRun scan = zvtest::RunZvscan({folder.Write("copies.img", medium), out});
  EXPECT_EQ(scan.status, 0) << scan.errors;
  const std::string tell = " found files set aside, not saved: ";
  const std::size_t at = scan.errors.find(tell);
  ASSERT_NE(at, std::string::npos) << scan.errors;
  const std::size_t line = scan.errors.rfind('\n', at) == std::string::npos
                               ? 0
                               : scan.errors.rfind('\n', at) + 1;
  const std::string text = scan.errors.substr(line, scan.errors.find('\n', at) - line);
  long long all = -1;
  long long claimed = -1;
  long long underOwn = -1;
  long long held = -1;
  long long ceiling = -1;
  long long search = -1;
  ASSERT_EQ(std::sscanf(text.substr(text.find(']') + 2).c_str(),
                        "%lld found files set aside, not saved: %lld past twice the medium "
                        "holding another file's start, %lld past twice the medium over more "
                        "than 4 saved files of their kind, %lld past three times the medium "
                        "holding other files, %lld past four times the medium, "
                        "%lld found by searches cut for reading the same bytes over and over",
                        &all, &claimed, &underOwn, &held, &ceiling, &search),
            6)
      << text;
  EXPECT_EQ(all, claimed + underOwn + held + ceiling + search) << text;
  // A header is saved or set aside at most once (those near the end claim
  // past it and are no file); once the headers saved hold twice the medium,
  // the others are set aside, each claiming the next ones.
  EXPECT_LE(static_cast<long long>(scan.lines.size()) - 1 + all,
            static_cast<long long>(medium.size() / kSector))
      << text;
  EXPECT_GT(claimed, static_cast<long long>(medium.size() / kSector / 2)) << text;
  EXPECT_EQ(scan.errors.find(tell, at + 1), std::string::npos) << "told twice:\n" << scan.errors;
  // Each one set aside is named by where it lies, so that it can be found,
  // in the form zvscan's help gives.
  std::size_t named = 0;
  for (std::size_t p = scan.errors.find(" - set aside, not saved\n"); p != std::string::npos;
       p = scan.errors.find(" - set aside, not saved\n", p + 1)) {
    ++named;
    const std::size_t begin = scan.errors.rfind('\n', p) + 1;
    char handler[64] = "";
    long long from = -1, to = -1, bytes = -1;
    int read = 0;
    EXPECT_EQ(std::sscanf(scan.errors.c_str() + begin,
                          "[ZVCORE] %63s file from byte %lld to byte %lld (%lld bytes): %n",
                          handler, &from, &to, &bytes, &read),
              4)
        << scan.errors.substr(begin, p - begin);
    EXPECT_GT(read, 0);
    EXPECT_EQ(to - from, bytes);
  }
  EXPECT_EQ(static_cast<long long>(named), all) << text;
}

}  // namespace
