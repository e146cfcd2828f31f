// With every handler, through zvscan: real files that lie inside other files
// all come back byte for byte, however the scan bounds what it writes. Real
// files of one kind side by side inside a lying header's claim of that kind
// (a deleted long movie whose space new movies took), a file at a block
// start inside a file of its own kind (a stored archive of aligned members
// holding an archive, a compound file holding documents), a nest of three
// kinds at the medium's start, a compound document over 16 MiB, and the
// sample corpus behind a lying claim and a run of lying headers. Movies are
// made with ffmpeg, archives with zip, photos and documents come from the
// shared corpus; skipped with a message where one is absent.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/made_files.h"
#include "tests/e2e/made_medium.h"
#include "tests/support/container_files.h"
#include "tests/support/shared_corpus.h"
#include "tests/scan/image_files.h"

namespace {

namespace fs = std::filesystem;
using zvtest::NamedBytes;

constexpr std::size_t kBlock = 512;
constexpr std::uint32_t kEightMiB = 8u << 20;

std::string BE32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
std::string LE32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

// A medium laid out file by file, each at a block start, random bytes
// between (so that no end rule finds zeros to stop at).
class Medium {
 public:
  explicit Medium(unsigned seed) : random_(seed) {}
  void Random(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) bytes_.push_back(static_cast<char>(random_() & 0xFF));
  }
  // Random bytes up to the next block start.
  void ToBlock() { Random((kBlock - bytes_.size() % kBlock) % kBlock); }
  void Put(const std::string& file) {
    ToBlock();
    bytes_ += file;
  }
  // Random bytes up to offset at least.
  void RandomTo(std::size_t offset) {
    if (offset > bytes_.size()) Random(offset - bytes_.size());
  }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::mt19937 random_;
  std::string bytes_;
};

class NestedFiles : public testing::Test {
 protected:
  void SetUp() override {
    corpus_ = zvtest::SharedCorpus(ZV_SOURCE_ROOT);
    if (corpus_.empty()) GTEST_SKIP() << "no sample corpus (../shared/corpus): nothing to nest";
  }
  std::string Sample(const std::string& path) { return zvtest::ReadWholeFile(corpus_ / path); }
  // A movie of ffmpeg's moving test picture, seconds long, in the container
  // (mov, avi); its MPEG-4 frames hold no photo of their own.
  std::string Movie(const std::string& container, double seconds) {
    const std::string path = folder_.Path("movie." + container);
    const zvtest::ZvscanRun made = zvtest::RunProgram(
        ffmpeg_, {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  "testsrc2=size=640x480:rate=25:duration=" + std::to_string(seconds), "-c:v",
                  "mpeg4", "-q:v", "1", path});
    EXPECT_EQ(made.status, 0) << made.errors;
    return zvtest::ReadWholeFile(path);
  }
  // zip's own stored archive of the files.
  std::string Zipped(const std::vector<NamedBytes>& files) {
    std::vector<std::string> args = {"-q", "-0", "-X", folder_.Path("made.zip")};
    for (const NamedBytes& f : files) args.push_back(folder_.Write(f.first, f.second));
    fs::remove(folder_.Path("made.zip"));
    const zvtest::ZvscanRun made = zvtest::RunProgram(zip_, args);
    EXPECT_EQ(made.status, 0) << made.errors;
    return zvtest::ReadWholeFile(folder_.Path("made.zip"));
  }
  // Scans the medium with every handler; answers the names of the files
  // that do not come back byte for byte (as many times as they are listed).
  std::vector<std::string> NotBack(const std::string& medium, const std::vector<NamedBytes>& real) {
    const std::string out = folder_.Path("out");
    fs::remove_all(out);
    const zvtest::ZvscanRun run = zvtest::RunZvscan({folder_.Write("medium.img", medium), out});
    if (run.status != 0) return {"zvscan failed: " + run.errors};
    std::map<std::string, int> outputs;
    for (const auto& e : fs::directory_iterator(out)) ++outputs[zvtest::ReadWholeFile(e.path())];
    std::vector<std::string> missing;
    for (const NamedBytes& f : real)
      if (outputs[f.second]-- <= 0) missing.push_back(f.first);
    return missing;
  }
  bool Tools() {
    ffmpeg_ = zvtest::FindTool("ffmpeg");
    zip_ = zvtest::FindTool("zip");
    if (ffmpeg_.empty()) std::printf("ffmpeg missing (Debian package ffmpeg): no movie made\n");
    if (zip_.empty()) std::printf("zip missing (Debian package zip): no archive made\n");
    return !ffmpeg_.empty() && !zip_.empty();
  }

  fs::path corpus_;
  zvtest::ImageFolder folder_;
  std::string ffmpeg_;
  std::string zip_;
};

// A deleted long movie whose space new movies took: its header still
// declares 8 MiB, and the new movies lie side by side inside that claim.
TEST_F(NestedFiles, MoviesInsideALyingHeaderOfTheirKindComeBackEveryOne) {
  if (!Tools()) GTEST_SKIP() << "no movies made";
  struct Case {
    const char* what;
    std::string header;
    const char* container;
    std::vector<double> seconds;
  };
  const std::string quicktime = BE32(20) + "ftypqt  " + BE32(0x200) + "qt  " + BE32(kEightMiB) + "mdat";
  const std::string avi = "RIFF" + LE32(kEightMiB - 8) + "AVI LIST" + LE32(4) + "hdrl";
  for (const Case& c : {Case{"QuickTime header of 8 MiB, 4 movies", quicktime, "mov", {3.0, 3.2, 3.4, 3.6}},
                        Case{"RIFF AVI header of 8 MiB, 3 movies", avi, "avi", {3.6, 3.8, 4.0}}}) {
    SCOPED_TRACE(c.what);
    Medium medium(5);
    medium.Put(c.header);
    std::vector<NamedBytes> real;
    for (double s : c.seconds) {
      real.push_back({std::string(c.container) + " of " + std::to_string(s) + " s", Movie(c.container, s)});
      medium.Put(real.back().second);
    }
    ASSERT_LT(medium.Bytes().size(), kEightMiB) << "the movies no longer fit the claim";
    medium.RandomTo(kEightMiB + 64 * kBlock);
    EXPECT_EQ(NotBack(medium.Bytes(), real), std::vector<std::string>{});
  }
}

// A file of one kind at a block start inside a file of the same kind: an
// archive stored in an archive whose members zipalign aligned, two documents
// in a compound file (the streams of a mail message's attachments); and a
// nest of three kinds at the medium's start, a compound file holding an
// aligned archive of two photos, beside a photo.
TEST_F(NestedFiles, FilesNestedAtBlockStartsComeBackEveryOne) {
  if (!Tools()) GTEST_SKIP() << "no archive made";
  const std::string photoA = Sample("exiftool/ExifTool.jpg");
  const std::string photoB = Sample("bulk_extractor/Exif_v0220.jpg");
  const std::string photoC = Sample("exiftool/Canon.jpg");
  const std::string document = Sample("iped/test_mockDoc1.doc");
  struct Case {
    const char* what;
    std::vector<NamedBytes> real;  // the outer file first
  };
  std::vector<Case> cases;
  {
    const std::string inner = Zipped({{"a.jpg", photoA}, {"b.jpg", photoB}, {"c.jpg", photoC}});
    const std::string outer = zvtest::AlignedStoredZip({{"photos.zip", inner}}, kBlock);
    cases.push_back({"aligned stored zip holding a stored zip of 3 photos",
                     {{"outer zip", outer}, {"inner zip", inner}}});
  }
  cases.push_back({"compound file holding two Word 97 documents",
                   {{"compound file", zvtest::CompoundFile({{"Att1", document}, {"Att2", document}})},
                    {"first document", document},
                    {"second document", document}}});
  {
    const std::string archive = zvtest::AlignedStoredZip({{"a.jpg", photoB}, {"b.jpg", photoA}}, kBlock);
    cases.push_back({"compound file holding an aligned zip of 2 photos, beside a photo",
                     {{"compound file", zvtest::CompoundFile({{"Att1", archive}})},
                      {"zip", archive},
                      {"first photo", photoB},
                      {"second photo", photoA},
                      {"photo beside", photoC}}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Medium medium(9);
    for (const NamedBytes& f : c.real)
      if (&f == &c.real.front() || c.real.front().second.find(f.second) == std::string::npos)
        medium.Put(f.second);
    medium.ToBlock();
    medium.Random(64 * kBlock);
    EXPECT_EQ(NotBack(medium.Bytes(), c.real), std::vector<std::string>{});
  }
}

// A compound document of over 256 FAT sectors (a 20 MB stream and a photo,
// as `gsf createole` lays them out) comes back whole, not cut to its first
// stream.
TEST_F(NestedFiles, ACompoundDocumentOver16MiBComesBackWhole) {
  Medium stream(3);
  stream.Random(20'000'000);
  const std::string photo = Sample("exiftool/ExifTool.jpg");
  const std::string document = zvtest::CompoundFile({{"Data", stream.Bytes()}, {"Pict", photo}});
  ASSERT_GT(document.size(), 256u * 128 * 512);
  Medium medium(4);
  medium.Random(8 * kBlock);
  medium.Put(document);
  medium.ToBlock();
  medium.Random(64 * kBlock);
  EXPECT_EQ(NotBack(medium.Bytes(), {{"compound document", document}, {"photo", photo}}),
            std::vector<std::string>{});
}

// The sample corpus laid raw, behind a header whose data runs to the
// medium's end (RealMedia) and a run of headers each claiming 256 KiB (RIFF
// AVI, at every sector of the first MiB): the lying claims take no room from
// the files inside them, and every sample that comes back alone comes back.
TEST_F(NestedFiles, TheCorpusBehindLyingClaimsComesBackAsItDoesAlone) {
  const std::string why = zvtest::MakeCorpusMedium(corpus_, {"--raw", "--size", "16", "--seed", "1"},
                                                   folder_.Path("made"));
  if (!why.empty()) GTEST_SKIP() << why;
  const std::string laid = zvtest::ReadWholeFile(folder_.Path("made/medium.img"));
  std::vector<NamedBytes> samples;
  std::ifstream manifest(folder_.Path("made/manifest.tsv"));
  std::string line;
  std::getline(manifest, line);
  while (std::getline(manifest, line)) {
    std::vector<std::string> cells;
    std::istringstream row(line);
    for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell);
    // sha256 size family origin name state fragments offset path
    samples.push_back({cells[4], laid.substr(std::stoull(cells[7]), std::stoull(cells[1]))});
  }
  ASSERT_GT(samples.size(), 40u);
  const std::vector<std::string> missedAlone = NotBack(laid, samples);

  constexpr std::size_t kPrefix = 2048 * kBlock;
  const std::uint32_t total = static_cast<std::uint32_t>(kPrefix + laid.size());
  std::string prefix(kPrefix, '\0');
  const std::string realMedia = ".RMF" + BE32(18) + std::string(10, '\0') + "DATA" + BE32(total - 18);
  prefix.replace(0, realMedia.size(), realMedia);
  for (std::size_t b = 1; b < 2048; ++b)
    prefix.replace(b * kBlock, 12, "RIFF" + LE32(256 * 1024 - 8) + "AVI ");
  EXPECT_EQ(NotBack(prefix + laid, samples), missedAlone)
      << samples.size() - missedAlone.size() << " samples come back alone";
}

}  // namespace
