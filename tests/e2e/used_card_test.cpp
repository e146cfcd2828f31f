// Real files among what a used card holds besides them, scanned through
// zvscan with every built content handler: old copies of other sectors
// (half of them files' first sectors, as a card keeps them where files were
// deleted and written again), a header repeated at every sector amid the
// files, and identical files one behind another. Every real file the scan
// gives back from the corpus medium alone, and whose own sectors are
// untouched, still comes back byte for byte, and nothing writes past four
// times the medium. Skipped with a message where ../shared is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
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

struct Scanned {
  int status = -1;
  std::string errors;
  std::multiset<std::string> outputs;
  std::uintmax_t written = 0;
};

Scanned Scan(const zvtest::ImageFolder& folder, const std::string& medium) {
  const std::string out = folder.Path("out");
  fs::remove_all(out);
  const zvtest::ZvscanRun run = zvtest::RunZvscan({folder.Write("card.img", medium), out});
  Scanned s{run.status, run.errors, {}, 0};
  if (!fs::is_directory(out)) return s;
  s.outputs = zvtest::SavedFiles(out);
  for (const auto& entry : fs::directory_iterator(out)) s.written += entry.file_size();
  return s;
}

// The samples of the plain medium that lie in medium, have none of their
// sectors in hit (sector indexes of medium) and are not among outputs.
std::vector<std::size_t> LostUntouched(const zvtest::RawCorpusMedium& plain,
                                       const std::string& medium, const std::set<std::size_t>& hit,
                                       const std::multiset<std::string>& outputs) {
  std::vector<std::size_t> lost;
  for (const std::string& sample : plain.samples) {
    const std::size_t at = medium.find(sample);
    if (at == std::string::npos) continue;
    const auto first = hit.lower_bound(at / kSector);
    if (first != hit.end() && *first <= (at + sample.size() - 1) / kSector) continue;
    if (outputs.count(sample) == 0) lost.push_back(at);
  }
  return lost;
}

// The start of the sample of the plain medium that begins nearest aim.
std::size_t SampleStartNearest(const zvtest::RawCorpusMedium& plain, std::size_t aim) {
  std::size_t nearest = 0;
  for (const std::string& sample : plain.samples) {
    const std::size_t start = plain.body.find(sample);
    if ((start > aim ? start - aim : aim - start) < (nearest > aim ? nearest - aim : aim - nearest))
      nearest = start;
  }
  return nearest;
}

std::string Where(const std::vector<std::size_t>& at) {
  std::string out;
  for (std::size_t a : at) out += " " + std::to_string(a);
  return out;
}

// Scans medium, a shaped copy of the plain corpus medium: the scan
// completes, writes no more than 4 times the medium, and every corpus file
// none of whose sectors is in hit comes back.
void ExpectEveryUntouchedFileBack(const zvtest::ImageFolder& folder,
                                  const zvtest::RawCorpusMedium& plain, const std::string& medium,
                                  const std::set<std::size_t>& hit = {}) {
  const Scanned scan = Scan(folder, medium);
  ASSERT_EQ(scan.status, 0) << scan.errors;
  EXPECT_LE(scan.written, 4 * medium.size());
  const std::vector<std::size_t> lost = LostUntouched(plain, medium, hit, scan.outputs);
  EXPECT_TRUE(lost.empty()) << lost.size() << (hit.empty() ? "" : " untouched")
                            << " corpus files lost (at" << Where(lost) << ")";
}

// 1 % of the corpus medium's sectors overwritten by copies of its other
// sectors, every second one a sample's first sector, at sectors a fixed
// seed picks.
TEST(UsedCard, EveryUntouchedFileComesBackFromACardWithOldCopiesOfSectors) {
  zvtest::ImageFolder folder;
  const zvtest::RawCorpusMedium plain = zvtest::ScanRawCorpusMedium(folder.Path(""));
  if (!plain.skip.empty()) GTEST_SKIP() << plain.skip;
  ASSERT_EQ(plain.failure, "");
  std::vector<std::size_t> firsts;
  for (const std::string& sample : plain.samples) firsts.push_back(plain.body.find(sample) / kSector);
  const std::size_t sectors = plain.body.size() / kSector;
  for (const std::uint32_t seed : {5u, 7u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 pick(seed);
    std::string medium = plain.body;
    std::set<std::size_t> hit;
    for (std::size_t i = 0; i < sectors / 100; ++i) {
      const std::size_t to = pick() % sectors;
      const std::size_t from = i % 2 == 0 ? firsts[pick() % firsts.size()] : pick() % sectors;
      medium.replace(to * kSector, kSector, plain.body, from * kSector, kSector);
      hit.insert(to);
    }
    ExpectEveryUntouchedFileBack(folder, plain, medium, hit);
  }
}

// A header at each of 8,192 sectors (4 MiB) laid in at the start of a
// corpus file a fifth, a third and half into the medium: the corpus
// files behind it, inside a raw's claim of 12 MB and past its end, cost
// nothing.
TEST(UsedCard, AHeaderAtEverySectorAmidTheFilesCostsNoRealFile) {
  zvtest::ImageFolder folder;
  const zvtest::RawCorpusMedium plain = zvtest::ScanRawCorpusMedium(folder.Path(""));
  if (!plain.skip.empty()) GTEST_SKIP() << plain.skip;
  ASSERT_EQ(plain.failure, "");
  const std::string asf = zvtest::ReadWholeFile(plain.corpus / "exiftool" / "ASF.wmv");
  ASSERT_GE(asf.size(), kSector) << "ASF.wmv is missing from " << plain.corpus;
  const bmpfix::Bytes bitmap = bmpfix::Windows(256 * 1024, 40, 0, kSector);
  struct Header {
    const char* what;
    std::string sector;
  } headers[] = {{"the first sector of an ASF movie", asf.substr(0, kSector)},
                 {"a bitmap header claiming 256 KiB", std::string(bitmap.begin(), bitmap.end())}};
  for (const Header& h : headers) {
    for (const std::size_t part : {5u, 3u, 2u}) {
      const std::size_t at = SampleStartNearest(plain, plain.body.size() / part);
      SCOPED_TRACE(std::string(h.what) + " laid in at " + std::to_string(at));
      std::string stretch;
      while (stretch.size() < (4u << 20)) stretch += h.sector;
      const std::string medium = plain.body.substr(0, at) + stretch + plain.body.substr(at);
      ExpectEveryUntouchedFileBack(folder, plain, medium);
    }
  }
}

// The structures of every handler cycling block by block, each reaching its
// own next copy (4 and 8 MiB of them), laid in at the start of the corpus
// file nearest the medium's middle: each handler's walk through its copies
// ends in the first blocks of the corpus files behind, and those files cost
// nothing.
TEST(UsedCard, EveryHandlersStructuresChainedAmidTheFilesCostNoRealFile) {
  zvtest::ImageFolder folder;
  const zvtest::RawCorpusMedium plain = zvtest::ScanRawCorpusMedium(folder.Path(""));
  if (!plain.skip.empty()) GTEST_SKIP() << plain.skip;
  ASSERT_EQ(plain.failure, "");
  const std::size_t at = SampleStartNearest(plain, plain.body.size() / 2);
  const std::string body = folder.Write("body.img", plain.body);
  for (const char* mib : {"4", "8"}) {
    SCOPED_TRACE(std::string(mib) + " MiB laid in at " + std::to_string(at));
    const std::string made = folder.Path(std::string("shaped") + mib);
    fs::create_directories(made);
    const zvtest::ZvscanRun shaped =
        zvtest::RunProgram(ZV_PREFIXED_MEDIA, {body, made, "--mib", mib, "--at", std::to_string(at),
                                               "--shape", "cycle/all chained"});
    ASSERT_EQ(shaped.status, 0) << shaped.errors;
    ASSERT_EQ(shaped.lines.size(), 1u);
    const std::string medium = zvtest::ReadWholeFile(shaped.lines[0]);
    fs::remove(shaped.lines[0]);
    ExpectEveryUntouchedFileBack(folder, plain, medium);
  }
}

// 1,300 copies of a photo's first sector, a counter of 1, 2 or 4 bytes in
// its last bytes (a camera's or a tool's running number, so that copies
// near one another differ), laid in right before a TIFF of the corpus and
// amid the files and right before the photo they copy: each copy reads on
// to the length its first sector declares, over the real TIFF-kind files
// behind them or into the one right behind them (the photo itself, when
// they copy its first sector), and those files cost nothing.
TEST(UsedCard, CopiesOfAPhotosFirstSectorWithACounterCostNoRealFile) {
  zvtest::ImageFolder folder;
  const zvtest::RawCorpusMedium plain = zvtest::ScanRawCorpusMedium(folder.Path(""));
  if (!plain.skip.empty()) GTEST_SKIP() << plain.skip;
  ASSERT_EQ(plain.failure, "");
  std::vector<std::size_t> places = {SampleStartNearest(plain, plain.body.size() / 2)};
  for (const char* name :
       {"exiftool/GeoTiff.tif", "exiftool/ExifTool.tif", "bulk_extractor/exif_demo2.tiff"}) {
    const std::string tiff = zvtest::ReadWholeFile(plain.corpus / name);
    places.push_back(plain.body.find(tiff));
    ASSERT_FALSE(tiff.empty() || places.back() == std::string::npos) << name << " is not on the medium";
  }
  struct Copied {
    const char* file;
    std::size_t counter;  // bytes
  } rows[] = {{"iped/test_lenaTiff.tiff", 1}, {"iped/test_lenaTiff.tiff", 2},
              {"iped/test_lenaTiff.tiff", 4},
              {"exiftool/ExifTool.tif", 1}, {"exiftool/ExifTool.tif", 4},
              {"exiftool/GeoTiff.tif", 1},
              {"exiftool/FujiFilm.raf", 2}};
  for (const Copied& c : rows) {
    const std::string photo = zvtest::ReadWholeFile(plain.corpus / c.file);
    ASSERT_GE(photo.size(), kSector) << c.file << " is missing from " << plain.corpus;
    std::string copies;
    for (std::uint32_t n = 1; n <= 1300; ++n) {
      std::string sector = photo.substr(0, kSector);
      for (std::size_t i = 0; i < c.counter; ++i)
        sector[kSector - c.counter + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
      copies += sector;
    }
    std::vector<std::size_t> atPlaces = places;
    const std::size_t itself = plain.body.find(photo);
    ASSERT_NE(itself, std::string::npos) << c.file << " is not on the medium";
    if (std::find(places.begin(), places.end(), itself) == places.end()) atPlaces.push_back(itself);
    for (const std::size_t at : atPlaces) {
      SCOPED_TRACE(std::string(c.file) + ", a counter of " + std::to_string(c.counter) +
                   " bytes, laid in at " + std::to_string(at));
      const std::string medium = plain.body.substr(0, at) + copies + plain.body.substr(at);
      ExpectEveryUntouchedFileBack(folder, plain, medium);
    }
  }
}

// Identical files one behind another, each at a sector start, each come
// back whole: the searches of the later ones read again what the earlier
// ones read.
TEST(UsedCard, IdenticalFilesInARowEachComeBack) {
  const fs::path corpus = zvtest::SharedCorpus(ZV_SOURCE_ROOT);
  if (corpus.empty()) GTEST_SKIP() << "no sample corpus (../shared/corpus): nothing to repeat";
  zvtest::ImageFolder folder;
  struct Row {
    const char* name;
    int times;
  } rows[] = {{"ZIP.zip", 20}, {"PDF.pdf", 50}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string file = zvtest::ReadWholeFile(corpus / "exiftool" / r.name);
    ASSERT_FALSE(file.empty()) << r.name << " is missing from " << corpus;
    std::string padded = file;
    padded.resize((file.size() + kSector - 1) / kSector * kSector, '\0');
    std::string medium;
    for (int i = 0; i < r.times; ++i) medium += padded;
    medium.append(64 * 1024, '\0');
    const Scanned scan = Scan(folder, medium);
    ASSERT_EQ(scan.status, 0) << scan.errors;
    EXPECT_EQ(scan.outputs.count(file), static_cast<std::size_t>(r.times)) << scan.errors;
  }
}

}  // namespace
