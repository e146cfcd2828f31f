// Real files where the scan's searches read far ahead, through zvscan with
// every built content handler: photos of the shared corpus, each followed by
// the first bytes of a trailer that photos may carry behind their end of
// image (so the JPEG search reads on from every photo for the rest of it),
// and the corpus laid out behind a prefix of headers claiming far more than
// they hold. Every photo, and every corpus file the scan gives back without
// the prefix, comes back byte for byte. Skipped with a message where
// ../shared is absent.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/zvscan_run.h"
#include "tests/scan/image_files.h"
#include "tests/e2e/made_medium.h"
#include "tests/support/shared_corpus.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBlock = 512;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes of every file zvscan saved into folder.
std::multiset<std::string> Outputs(const std::string& folder) {
  std::multiset<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.insert(ReadAll(entry.path()));
  return out;
}

void Append32Le(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}
void Append32Be(std::string& s, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// The first twelve bytes of trailers whose end the JPEG handler searches
// forward for: nothing behind them closes them.
std::string SefBlockStart() {
  std::string s("\0\0\x01\x0a", 4);  // 00 00, a block type
  Append32Le(s, 4);                  // name length
  return s + "Info";
}
std::string MieStart() { return std::string("~\x10\x04\0" "0MIE" "~\x10\x04\0", 12); }
std::string VivoStart() { return "vivo{\"mode\":"; }

// Photos of the corpus up to 64 KiB (a medium of 16 MiB holds each of them
// many times).
std::vector<std::string> SmallPhotos(const fs::path& corpus) {
  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    std::string ext = entry.path().extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (entry.is_regular_file() && (ext == ".jpg" || ext == ".jpeg") &&
        entry.file_size() <= 64 * 1024)
      paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> photos;
  for (const fs::path& p : paths) photos.push_back(ReadAll(p));
  return photos;
}

// A trailer's first bytes behind every photo of a 16 MiB medium: each photo
// at a block start, then those bytes, random bytes to the next block start
// and 0 to 7 blocks of random bytes more.
TEST(ReadAheadMedia, EveryPhotoComesBackWhenEachIsFollowedByATrailersFirstBytes) {
  const fs::path corpus = zvtest::SharedCorpus(ZV_SOURCE_ROOT);
  if (corpus.empty()) GTEST_SKIP() << "no sample corpus (../shared/corpus): medium not built";
  const std::vector<std::string> photos = SmallPhotos(corpus);
  if (photos.empty()) GTEST_SKIP() << "no photo of up to 64 KiB in " << corpus;
  struct Case {
    const char* trailer;
    std::string start;
  } cases[] = {{"SEF data block", SefBlockStart()},
               {"MIE group", MieStart()},
               {"vivo JSON", VivoStart()}};
  for (const Case& c : cases) {
    std::mt19937 random(20261215);
    std::string medium;
    std::map<std::string, int> placed;
    for (std::size_t i = 0;; ++i) {
      const std::string& photo = photos[i % photos.size()];
      std::string unit = photo + c.start;
      std::size_t fill = (kBlock - unit.size() % kBlock) % kBlock + kBlock * (random() % 8);
      if (medium.size() + unit.size() + fill > (16u << 20)) break;
      for (std::size_t k = 0; k < fill; ++k) unit.push_back(static_cast<char>(random()));
      medium += unit;
      ++placed[photo];
    }
    medium.resize(16u << 20, '\0');
    zvtest::ImageFolder folder;
    const std::string out = folder.Path("out");
    const zvtest::ZvscanRun scan = zvtest::RunZvscan({folder.Write("photos.img", medium), out});
    ASSERT_EQ(scan.status, 0) << c.trailer << ": " << scan.errors;
    const std::multiset<std::string> outputs = Outputs(out);
    int total = 0;
    int back = 0;
    for (const auto& [photo, count] : placed) {
      total += count;
      back += static_cast<int>(std::min<std::size_t>(outputs.count(photo), count));
    }
    EXPECT_EQ(back, total) << c.trailer << ": photos of " << photos.size()
                           << " samples placed, each behind its trailer's first bytes";
  }
}

// Headers claiming far more than they hold, before the corpus laid out raw.
std::string RealMediaToTheEnd(std::uint32_t mediumSize) {
  std::string s(".RMF", 4);
  Append32Be(s, 18);
  s += std::string("\0\0\0\0\0\0\0\0\0\x02", 10);
  s += "DATA";
  Append32Be(s, mediumSize - 18);
  s.resize(kBlock, '\0');
  return s;
}
std::string RiffAviClaiming(std::uint32_t bytes) {
  std::string s("RIFF", 4);
  Append32Le(s, bytes - 8);
  s += "AVI ";
  s.resize(kBlock, '\0');
  return s;
}

// A directory with one entry, SubIFDs: an array filling the block that
// points at the directories of the next blocks (offsets count from each
// copy's own start, so every copy reaches on over those behind it).
std::string TiffReachingOn() {
  std::string s("II*\0", 4);
  Append32Le(s, 8);
  s += std::string("\x01\0\x4a\x01\x04\0", 6);  // one entry: SubIFDs, LONG
  const std::uint32_t array = 8 + 2 + 12 + 4;
  const std::uint32_t count = (kBlock - array) / 4;
  Append32Le(s, count);
  Append32Le(s, array);
  Append32Le(s, 0);  // no next directory
  for (std::uint32_t i = 0; i < count; ++i) Append32Le(s, (i + 1) * kBlock + 8);
  s.resize(kBlock, '\0');
  return s;
}
TEST(ReadAheadMedia, ALyingPrefixCostsNoCorpusFileBehindIt) {
  zvtest::ImageFolder folder;
  // The corpus files the scan gives back byte for byte without a prefix.
  const zvtest::RawCorpusMedium plain = zvtest::ScanRawCorpusMedium(folder.Path(""));
  if (!plain.skip.empty()) GTEST_SKIP() << plain.skip;
  ASSERT_EQ(plain.failure, "");
  const std::string& body = plain.body;
  const std::vector<std::string>& samples = plain.samples;

  struct Case {
    const char* prefix;
    std::string bytes;
  };
  std::vector<Case> cases;
  {
    const auto size = static_cast<std::uint32_t>((1u << 20) + body.size());
    std::string p = RealMediaToTheEnd(size);
    while (p.size() < (1u << 20)) p += RiffAviClaiming(256 * 1024);
    cases.push_back({"a RealMedia file to the medium's end, then RIFF AVI headers of 256 KiB", p});
  }
  {
    std::string p;
    while (p.size() < (8u << 20)) p += TiffReachingOn();
    cases.push_back({"8 MiB of TIFF directories whose sub-directories lie in the blocks behind", p});
  }
  for (const Case& c : cases) {
    const std::string out = folder.Path("prefixed");
    fs::remove_all(out);
    const std::string image = folder.Write("prefixed.img", c.bytes + body);
    const zvtest::ZvscanRun scan = zvtest::RunZvscan({image, out});
    ASSERT_EQ(scan.status, 0) << c.prefix;
    const std::multiset<std::string> outputs = Outputs(out);
    std::vector<std::string> lost;
    for (const std::string& s : samples)
      if (outputs.count(s) == 0) lost.push_back(s);
    if (lost.empty()) continue;
    // Again with every log line (into a file), to tell why each file was lost.
    fs::remove_all(out);
    const std::string logFile = folder.Path("scan.log");
    zvtest::RunProgram("/bin/sh", {"-c", "ZV_DEBUG_OUTPUT=1 exec '" + std::string(ZV_ZVSCAN) +
                                             "' '" + image + "' '" + out + "' >/dev/null 2>'" +
                                             logFile + "'"});
    const std::string log = ReadAll(logFile);
    std::string why;
    for (const std::string& s : lost) {
      const std::size_t at = c.bytes.size() + body.find(s);
      const std::size_t p = log.find(" file at " + std::to_string(at) + " of ");
      const std::size_t line = p == std::string::npos ? p : log.rfind('\n', p) + 1;
      why += "\n  at " + std::to_string(at) + ": " +
             (p == std::string::npos ? std::string("no line of the scan names it")
                                     : log.substr(line, log.find('\n', p) - line));
    }
    ADD_FAILURE() << c.prefix << ": " << lost.size() << " of " << samples.size()
                  << " corpus files given back without the prefix are lost" << why;
  }
}

}  // namespace
