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
#include <cstdlib>
#include <cstdint>
#include <cstring>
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
  std::vector<std::string> lines;  // zvscan's standard output
};

// ZV_SCORE_ZVSCAN names another build's zvscan to run instead, so that
// these media can be scored against it (its plugins are its own build's).
Scanned Scan(const zvtest::ImageFolder& folder, const std::string& medium) {
  const std::string out = folder.Path("out");
  fs::remove_all(out);
  const std::vector<std::string> args = {folder.Write("card.img", medium), out};
  const char* other = std::getenv("ZV_SCORE_ZVSCAN");
  const zvtest::ZvscanRun run =
      other != nullptr ? zvtest::RunProgram(other, args) : zvtest::RunZvscan(args);
  Scanned s{run.status, run.errors, {}, 0, run.lines};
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

// The corpus medium with percent % of its sectors overwritten by copies of
// its other sectors, every second one a sample's first sector, at sectors
// seed picks; hit receives the sectors overwritten.
std::string CopiedSectors(const zvtest::RawCorpusMedium& plain, std::size_t percent,
                          std::uint32_t seed, std::set<std::size_t>& hit) {
  std::vector<std::size_t> firsts;
  for (const std::string& sample : plain.samples) firsts.push_back(plain.body.find(sample) / kSector);
  const std::size_t sectors = plain.body.size() / kSector;
  std::mt19937 pick(seed);
  std::string medium = plain.body;
  for (std::size_t i = 0; i < sectors * percent / 100; ++i) {
    const std::size_t to = pick() % sectors;
    const std::size_t from = i % 2 == 0 ? firsts[pick() % firsts.size()] : pick() % sectors;
    medium.replace(to * kSector, kSector, plain.body, from * kSector, kSector);
    hit.insert(to);
  }
  return medium;
}

// 1 % of the corpus medium's sectors overwritten by copies of its other
// sectors, every second one a sample's first sector, at sectors a fixed
// seed picks.
TEST(UsedCard, EveryUntouchedFileComesBackFromACardWithOldCopiesOfSectors) {
  zvtest::ImageFolder folder;
  const zvtest::RawCorpusMedium plain = zvtest::ScanRawCorpusMedium(folder.Path(""));
  if (!plain.skip.empty()) GTEST_SKIP() << plain.skip;
  ASSERT_EQ(plain.failure, "");
  for (const std::uint32_t seed : {5u, 7u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::set<std::size_t> hit;
    const std::string medium = CopiedSectors(plain, 1, seed, hit);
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


void PutLe32(std::string& s, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A device's recording, WAVE of length bytes: its header, a silent start (so
// that one device's recordings share their first KiB), then sound the seed
// draws.
std::string Recording(std::uint32_t length, std::uint32_t seed) {
  std::string w(length, '\0');
  w.replace(0, 16, "RIFF....WAVEfmt ");
  PutLe32(w, 4, length - 8);
  PutLe32(w, 16, 16);
  PutLe32(w, 20, 1 | (2u << 16));  // PCM, two channels
  PutLe32(w, 24, 44100);
  PutLe32(w, 28, 44100 * 4);
  PutLe32(w, 32, 4 | (16u << 16));  // four bytes a frame, 16 bits a sample
  w.replace(36, 4, "data");
  PutLe32(w, 40, length - 44);
  std::mt19937 sound(seed);
  for (std::size_t i = 1024; i < w.size(); ++i) w[i] = static_cast<char>(sound() & 0xFF);
  return w;
}

// A screenshot, a 24-bit bitmap of width x 200 pixels stored bottom row
// first: one device's screenshots share their bottom bar (the first 16 rows
// stored), then the picture the seed draws.
std::string Screenshot(std::uint32_t width, std::uint32_t seed) {
  const std::uint32_t row = (width * 3 + 3) / 4 * 4;
  const std::uint32_t size = 54 + row * 200;
  const bmpfix::Bytes header = bmpfix::Windows(size, 40, 0, 54);
  std::string b(header.begin(), header.end());
  PutLe32(b, 10, 54);
  PutLe32(b, 18, width);
  PutLe32(b, 22, 200);
  PutLe32(b, 34, row * 200);
  b.resize(size, '\x30');
  std::mt19937 picture(seed);
  for (std::size_t i = 54 + 16 * row; i < b.size(); ++i) b[i] = static_cast<char>(picture() & 0xFF);
  return b;
}

std::string Padded(std::string file) {
  file.resize((file.size() + kSector - 1) / kSector * kSector, '\0');
  return file;
}

// One device's recordings or screenshots, each right behind the first 4 KiB
// an older one of that device left (the same header, the same first KiB, a
// length of its own or the same), so that each real file lies inside the
// length that old head declares: every real file comes back.
TEST(UsedCard, RecordingsAndScreenshotsOfOneDeviceBehindOldHeadsAllComeBack) {
  zvtest::ImageFolder folder;
  struct Row {
    const char* what;
    int files;
    // The i-th file, made with the seed given.
    std::string (*make)(int i, std::uint32_t seed);
  } rows[] = {
      {"recordings of one length", 40,
       [](int, std::uint32_t seed) { return Recording(160044, seed); }},
      {"recordings of many lengths", 20,
       [](int i, std::uint32_t seed) {
         return Recording(static_cast<std::uint32_t>(60000 + (i * 7919 + seed) % 200000), seed);
       }},
      {"screenshots of one size", 15, [](int, std::uint32_t seed) { return Screenshot(320, seed); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<std::string> real;
    std::string medium;
    for (int i = 0; i < r.files; ++i) {
      const std::uint32_t seed = static_cast<std::uint32_t>(i + 1);
      medium += r.make(i + r.files, 1000 + seed).substr(0, 4096);
      real.push_back(r.make(i, seed));
      medium += Padded(real.back());
    }
    medium.append(64 * 1024, '\0');
    const Scanned scan = Scan(folder, medium);
    ASSERT_EQ(scan.status, 0) << scan.errors;
    int lost = 0;
    for (const std::string& f : real) lost += scan.outputs.count(f) == 0;
    EXPECT_EQ(lost, 0) << "of " << r.files << "\n" << scan.errors;
    EXPECT_LE(scan.written, 4 * medium.size());
  }
}

// A corpus file that comes back from a medium of its own.
struct Alone {
  std::string name;
  std::string bytes;
  std::string handler;  // the handler that gave it back
};

std::vector<Alone> FilesThatComeBackAlone(const fs::path& corpus, const zvtest::ImageFolder& folder) {
  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(corpus))
    if (entry.is_regular_file() && entry.file_size() >= kSector && entry.path().extension() != ".md")
      paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  std::vector<Alone> back;
  for (const fs::path& path : paths) {
    const std::string bytes = zvtest::ReadWholeFile(path);
    const Scanned scan = Scan(folder, Padded(bytes) + std::string(64 * 1024, '\0'));
    if (scan.status != 0 || scan.outputs.count(bytes) == 0) continue;
    std::string handler;
    for (const std::string& line : scan.lines) {
      // "number handler type size..."
      const std::size_t a = line.find(' ');
      const std::size_t b = line.find(' ', a + 1);
      const std::size_t c = line.find(' ', b + 1);
      if (a == std::string::npos || b == std::string::npos || c == std::string::npos) continue;
      if (std::strtoull(line.c_str() + c + 1, nullptr, 10) == bytes.size()) {
        handler = line.substr(a + 1, b - a - 1);
        break;
      }
    }
    back.push_back({fs::relative(path, corpus).string(), bytes, handler});
  }
  return back;
}

// Each corpus file that comes back alone, right behind old copies of a
// first sector, as a card keeps them where files were deleted and written
// again: two, five and eight exact copies of its own, two with a running
// number in their last byte, two of another file that its handler gives
// back, and an old copy of its own first 4 KiB (a document of the same tool
// and size): it comes back behind each. Texts are left out (see below).
TEST(UsedCard, EachFileBehindOldCopiesOfAFirstSectorComesBack) {
  const fs::path corpus = zvtest::SharedCorpus(ZV_SOURCE_ROOT);
  if (corpus.empty()) GTEST_SKIP() << "no sample corpus (../shared/corpus): nothing to copy";
  zvtest::ImageFolder folder;
  const std::vector<Alone> files = FilesThatComeBackAlone(corpus, folder);
  ASSERT_FALSE(files.empty());
  struct Row {
    const char* what;
    // The copies laid before file i (empty: the row has none for it).
    std::string (*copies)(const std::vector<Alone>& files, std::size_t i);
  } rows[] = {
      {"two exact copies of its first sector",
       [](const std::vector<Alone>& f, std::size_t i) {
         return f[i].bytes.substr(0, kSector) + f[i].bytes.substr(0, kSector);
       }},
      // Past the share: the copies, each holding the next, leave the file
      // behind them room within four times the medium.
      {"five exact copies of its first sector",
       [](const std::vector<Alone>& f, std::size_t i) {
         std::string out;
         for (int n = 0; n < 5; ++n) out += f[i].bytes.substr(0, kSector);
         return out;
       }},
      {"eight exact copies of its first sector",
       [](const std::vector<Alone>& f, std::size_t i) {
         std::string out;
         for (int n = 0; n < 8; ++n) out += f[i].bytes.substr(0, kSector);
         return out;
       }},
      {"two copies of its first sector with a counter",
       [](const std::vector<Alone>& f, std::size_t i) {
         std::string out;
         for (char n : {'\x01', '\x02'}) out += f[i].bytes.substr(0, kSector - 1) + n;
         return out;
       }},
      {"two copies of another file of its handler's first sector",
       [](const std::vector<Alone>& f, std::size_t i) {
         for (std::size_t d = 1; d < f.size(); ++d) {
           const Alone& other = f[(i + d) % f.size()];
           if (other.handler == f[i].handler && other.bytes.substr(0, kSector) != f[i].bytes.substr(0, kSector))
             return other.bytes.substr(0, kSector) + other.bytes.substr(0, kSector);
         }
         return std::string();
       }},
      {"an old copy of its first 4 KiB",
       [](const std::vector<Alone>& f, std::size_t i) {
         return f[i].bytes.size() > 4096 ? f[i].bytes.substr(0, 4096) : std::string();
       }},
  };
  for (const Row& r : rows) {
    std::string lost;
    int tried = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
      // A text's copied first sector is text running on into the text
      // behind it: one text, in every build (that without an output bound
      // too).
      if (files[i].handler.find("TEXT") != std::string::npos) continue;
      const std::string copies = r.copies(files, i);
      if (copies.empty()) continue;
      ++tried;
      const std::string medium = copies + Padded(files[i].bytes) + std::string(64 * 1024, '\0');
      const Scanned scan = Scan(folder, medium);
      ASSERT_EQ(scan.status, 0) << files[i].name << ": " << scan.errors;
      if (scan.outputs.count(files[i].bytes) == 0) lost += " " + files[i].name;
      EXPECT_LE(scan.written, 4 * medium.size()) << files[i].name;
    }
    EXPECT_EQ(lost, "") << r.what << ": lost of " << tried;
  }
}

// Stray headers: the first sector of a corpus file at a quarter of the
// sectors of 2 MiB (which ones, and whose sector, a fixed seed picks) laid
// before the corpus medium, and before 100 copies of a PDF, each at a 4 KiB
// boundary: every file behind them comes back.
TEST(UsedCard, RealFilesBehindHeadersOfManyKindsAtRandomSectorsComeBack) {
  zvtest::ImageFolder folder;
  const zvtest::RawCorpusMedium plain = zvtest::ScanRawCorpusMedium(folder.Path(""));
  if (!plain.skip.empty()) GTEST_SKIP() << plain.skip;
  ASSERT_EQ(plain.failure, "");
  std::vector<std::string> firsts;
  for (const auto& entry : fs::recursive_directory_iterator(plain.corpus))
    if (entry.is_regular_file() && entry.file_size() >= kSector)
      firsts.push_back(zvtest::ReadWholeFile(entry.path()).substr(0, kSector));
  std::sort(firsts.begin(), firsts.end());
  const std::string pdf = zvtest::ReadWholeFile(plain.corpus / "exiftool" / "PDF.pdf");
  ASSERT_FALSE(pdf.empty()) << "PDF.pdf is missing from " << plain.corpus;
  std::string pdfs;
  for (int i = 0; i < 100; ++i) {
    pdfs += pdf;
    pdfs.resize((pdfs.size() + 4095) / 4096 * 4096, '\0');
  }
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 pick(seed);
    std::string headers(2u << 20, '\0');
    for (std::size_t i = 0; i < headers.size() / kSector / 4; ++i)
      headers.replace((pick() % (headers.size() / kSector)) * kSector, kSector,
                      firsts[pick() % firsts.size()]);
    ExpectEveryUntouchedFileBack(folder, plain, headers + plain.body);
    const Scanned scan = Scan(folder, headers + pdfs + std::string(64 * 1024, '\0'));
    ASSERT_EQ(scan.status, 0) << scan.errors;
    EXPECT_EQ(scan.outputs.count(pdf), 100u) << scan.errors;
  }
}

// 5 and 10 % of the corpus medium's sectors overwritten by copies of its
// other sectors, every second one a sample's first sector, at sectors a
// fixed seed picks: no more untouched files are lost than a scan without
// any output bound loses (its figures, measured on these very media with
// ZV_SCORE_ZVSCAN, beside each seed).
TEST(UsedCard, ACardWithManyOldCopiesOfSectorsCostsNoMoreThanAScanWithoutBound) {
  zvtest::ImageFolder folder;
  const zvtest::RawCorpusMedium plain = zvtest::ScanRawCorpusMedium(folder.Path(""));
  if (!plain.skip.empty()) GTEST_SKIP() << plain.skip;
  ASSERT_EQ(plain.failure, "");
  struct Row {
    std::size_t percent;
    std::uint32_t seed;
    std::size_t unbound;  // untouched files the scan without a bound loses
  } rows[] = {{5, 1, 0}, {5, 2, 0}, {10, 1, 0}, {10, 2, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.percent) + " %, seed " + std::to_string(r.seed));
    std::set<std::size_t> hit;
    const std::string medium = CopiedSectors(plain, r.percent, r.seed, hit);
    const Scanned scan = Scan(folder, medium);
    ASSERT_EQ(scan.status, 0) << scan.errors;
    const std::vector<std::size_t> lost = LostUntouched(plain, medium, hit, scan.outputs);
    EXPECT_LE(lost.size(), r.unbound) << "untouched corpus files lost (at" << Where(lost) << ")";
  }
}

}  // namespace
