// End to end on media built from the shared sample corpus: the shared tools'
// make-medium lays every sample out on a raw medium (each at a block boundary
// behind random bytes) and on a FAT32 card (some deleted, some in pieces),
// zvscan runs every built content handler over each, and every file placed in
// one piece whose family the table lists must come back byte for byte, unless
// the table names it with the reason its format's end rule cannot give it.
// A family whose library is not built yet is listed and skipped. Skipped with
// a message where ../shared is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/made_medium.h"
#include "tests/e2e/zvscan_run.h"
#include "tests/scan/image_files.h"
#include "tests/support/shared_corpus.h"

namespace {

namespace fs = std::filesystem;

struct PlacedFile {
  std::string name;
  std::string family;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  int fragments = 0;
};

// The manifest's rows by their header's column names.
std::vector<PlacedFile> ReadManifest(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::vector<std::string> columns;
  std::vector<PlacedFile> rows;
  const auto split = [](const std::string& text) {
    std::vector<std::string> cells;
    std::istringstream s(text);
    for (std::string cell; std::getline(s, cell, '\t');) cells.push_back(cell);
    return cells;
  };
  if (!std::getline(in, line)) return rows;
  columns = split(line);
  const auto column = [&](const std::vector<std::string>& cells, const char* name) {
    for (std::size_t i = 0; i < columns.size() && i < cells.size(); ++i)
      if (columns[i] == name) return cells[i];
    return std::string();
  };
  while (std::getline(in, line)) {
    const auto cells = split(line);
    rows.push_back({column(cells, "name"), column(cells, "family"),
                    std::stoull(column(cells, "size")), std::stoull(column(cells, "offset")),
                    std::stoi(column(cells, "fragments"))});
  }
  return rows;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A corpus file that the handler's end rule cannot give exactly, and why.
struct Named {
  const char* name;
  const char* reason;
};

// One format family, as score-recovery and make-medium name it, with the
// library that recovers it.
struct Family {
  const char* family;
  const char* library;
  std::vector<Named> named;
};

const std::vector<Family>& Families() {
  static const std::vector<Family> families = {
      {"JPEG", "CH_JFIF", {}},
      {"TIFF", "CH_TIFFIMG", {}},
      {"TIFF-based raw (CR2/NEF/DNG)",
       "CH_TIFFIMG",
       {{"CanonRaw.cr2",
         "18 bytes of text that no directory points to follow its last data (8706 of 8724)"}}},
      {"BMP", "CH_DIB", {}},
      {"GIF", "CH_GIFIMG", {}},
      {"PNG", "CH_PNGIMG", {}},
      {"PSD",
       "CH_PSDDOC",
       {{"Photoshop.psd",
         "75 bytes follow its image data; the end is where the image data ends (17294 of 17369)"}}},
      {"Paint Shop Pro", "CH_PSPIMG", {}},
      {"Leica/Panasonic raw",
       "CH_LEICARAW",
       {{"Panasonic.rw2",
         "a stub whose only strip is a placeholder at offset 0xFFFFFFFF, left out; its other "
         "data ends at 12321, rounded up to 512 bytes: 12800 of 12344"}}},
      {"Canon CRW",
       "CH_CANONRAW",
       {{"CanonRaw.crw",
         "the camera's data ends where the first value after \"Cano\" says (6256); the 560 "
         "bytes behind it are a trailer that an editor appended (\"CANON OPTIONAL DATA\" around "
         "an XMP packet), which nothing in the file points to (6256 of 6816)"}}},
      {"Fuji RAF", "CH_FUJIRAW", {}},
      {"Minolta MRW",
       "CH_MINOLTARAW",
       {{"Minolta.mrw",
         "a stub: its header claims 12056628 bytes for a 2596-byte file; the claim lies within "
         "MaxSize, so the file is reported at that size (the files placed in those 12 MB are "
         "still found)"}}},
      {"Sigma X3F", "CH_SIGMARAW", {}},
      {"ASF/WMA/WMV", "CH_ASFMEDIA", {}},
      {"RIFF (WAV/AVI)",
       "CH_RIFFCONT",
       {{"RIFF.wav", "a stub: its RIFF size gives 208 of its 224 bytes"},
        {"RIFF.avi",
         "a stub: its RIFF size claims 2767806 bytes for 1262; reported at that size"}}},
      {"QuickTime/MP4",
       "CH_QTMOVIE",
       {{"test_videoMp4.mp4",
         "its last atom, mfra, has size 0 and ends where its mfro says; 4 bytes that no atom "
         "holds follow it (1178552 of 1178556)"}}},
      {"RealAudio",
       "CH_RAUDIO",
       {{"Real.ra",
         "a stub: its first length field carries the walk 704484 bytes on; reported at that "
         "size"}}},
      {"RealMedia", "CH_RMEDIA", {}},
      {"MPEG-PS", "CH_MPEGVID", {}},
      {"MP3",
       "CH_MPAUDIO",
       {{"MP3.mp3", "a stub: an ID3v2 tag and fewer than the 10 frames a start needs"}}},
      {"DSS",
       "CH_DICTATION",
       {{"Olympus.dss",
         "a stub of 80 bytes: its 1024-byte header takes in the medium bytes behind it, "
         "whose count gives a size that the medium does not hold"}}},
      {"OLE (DOC/XLS/PPT/MSG)", "CH_OLEDOC", {}},
      {"PDF", "CH_PDFDOC", {}},
      {"ZIP", "CH_ZIPARC", {}},
      {"ARJ", "CH_ARJARC", {}},
      {"RAR", "CH_RARARC", {}},
      {"Outlook Express DBX",
       "CH_DBXMAIL",
       {{"test_OutlookDBX.dbx", "the size at offset 124 says 519536 of its 535252 bytes"}}},
      {"Outlook PST", "CH_PSTMAIL", {}},
      {"Text",
       "CH_PLAINTEXT",
       {{"Text1.txt", "20 characters, fewer than the 32 that must come before the text's end"}}},
  };
  return families;
}

// The families whose start is weak evidence (no declared signature of at
// least 24 bits at the block start): inside a file delivered whole they are
// not asked, so a header that claims more than it holds may hide them.
const std::vector<Named>& WeakStarts() {
  static const std::vector<Named> weak = {
      {"BMP", "its start is \"BM\", two letters"},
      {"MP3", "its start is a frame sync (or \"ID3\" at the block start)"},
      {"Text", "its start is a run of text characters"},
      {"Leica/Panasonic raw", "its handler declares no start signature"},
      {"Olympus ORF", "its handler declares no start signature"},
  };
  return weak;
}

bool Built(const std::string& library) {
  const char* bin = std::getenv("ZV_BIN_DIR");
  return bin != nullptr && fs::exists(fs::path(bin) / (library + ".so"));
}

// Builds a medium with make-medium (extra options first) and scans it with
// every built handler; checks the listed families.
void CheckMedium(const std::vector<std::string>& options, const char* what) {
  zvtest::ImageFolder folder;
  const std::string medium = folder.Path("medium");
  std::vector<std::string> args = options;
  for (const char* a : {"--size", "64", "--seed", "1234"}) args.push_back(a);
  const std::string why =
      zvtest::MakeCorpusMedium(zvtest::SharedCorpus(ZV_SOURCE_ROOT), args, medium);
  if (!why.empty())
    GTEST_SKIP() << what << ": " << why << "; a FAT32 card needs mtools, dosfstools and fdisk";

  const std::string out = folder.Path("out");
  const zvtest::ZvscanRun scan = zvtest::RunZvscan({medium + "/medium.img", out});
  ASSERT_EQ(scan.status, 0);
  std::vector<std::string> outputs;
  for (const auto& entry : fs::directory_iterator(out)) outputs.push_back(ReadAll(entry.path()));
  const std::set<std::string> exact(outputs.begin(), outputs.end());

  std::ifstream image(medium + "/medium.img", std::ios::binary);
  std::set<std::string> unbuilt;
  int checked = 0;
  for (const PlacedFile& f : ReadManifest(medium + "/manifest.tsv")) {
    const auto family = std::find_if(Families().begin(), Families().end(),
                                     [&](const Family& x) { return f.family == x.family; });
    if (family == Families().end() || f.fragments != 1) continue;
    if (!Built(family->library)) {
      unbuilt.insert(family->family);
      continue;
    }
    const auto named = std::find_if(family->named.begin(), family->named.end(),
                                    [&](const Named& n) { return f.name == n.name; });
    std::string bytes(f.size, '\0');
    image.seekg(static_cast<std::streamoff>(f.offset));
    image.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ++checked;
    if (exact.count(bytes) == 1) continue;
    if (named != family->named.end()) {
      std::printf("%s: %s %s not exact, as expected: %s\n", what, f.family.c_str(),
                  f.name.c_str(), named->reason);
      continue;
    }
    // A file whose start lies inside another recovered file is hidden by it:
    // the blocks inside a delivered file are looked at for strong starts, so
    // only a file with a weak start may be, and the table names it.
    const std::string head = bytes.substr(0, std::min<std::size_t>(bytes.size(), 256));
    const bool hidden = std::any_of(outputs.begin(), outputs.end(), [&](const std::string& o) {
      const std::size_t at = o.find(head, 1);
      return at != std::string::npos;
    });
    const auto weak = std::find_if(WeakStarts().begin(), WeakStarts().end(),
                                   [&](const Named& n) { return f.family == n.name; });
    if (hidden && weak != WeakStarts().end()) {
      std::printf("%s: %s %s hidden inside another recovered file, as it may be: %s\n", what,
                  f.family.c_str(), f.name.c_str(), weak->reason);
      continue;
    }
    ADD_FAILURE() << what << ": " << f.family << " " << f.name << " not recovered exactly"
                  << (hidden ? ": hidden inside another recovered file" : "");
  }
  for (const auto& family : unbuilt)
    std::printf("%s: family %s not built yet\n", what, family.c_str());
  EXPECT_GT(checked, 0);
}

TEST(CorpusMedium, RawMediumGivesBackEveryWholeFileOfTheBuiltFamilies) {
  CheckMedium({"--raw"}, "raw medium");
}

TEST(CorpusMedium, Fat32CardGivesBackEveryWholeFileOfTheBuiltFamilies) {
  CheckMedium({}, "FAT32 card");
}

}  // namespace
