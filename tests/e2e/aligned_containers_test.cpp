// Real containers holding a JPEG picture at a 512-byte boundary of their
// own (a PDF of photos, a ZIP, an EPUB, an ODT, an MP3 and an M4A with cover
// art, MJPEG movies, a TIFF of JPEG strips), made by the tools that write
// them (tests/e2e/aligned_containers.py), scanned through zvscan where the
// files saved before them already hold twice the medium: a picture that ends
// inside its container is the container's own, and the container comes
// back, and so it does where its last picture is cut short. Skipped with a
// message where a tool or ../shared is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/made_medium.h"
#include "tests/e2e/zvscan_run.h"
#include "tests/scan/image_files.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSector = 512;

struct Container {
  std::string name;
  std::string bytes;
};

// The containers the script made in folder/made (each told on standard
// output, with those it could not make); skip says why there are none.
struct Made {
  std::vector<Container> files;
  std::string skipped;
  std::string skip;
};

Made MakeContainers(const zvtest::ImageFolder& folder, const std::vector<std::string>& options = {}) {
  Made m;
  const std::string python = zvtest::FindTool("python3");
  if (python.empty()) {
    m.skip = "no python3: no containers made";
    return m;
  }
  const std::string made = folder.Path("made");
  fs::create_directories(made);
  std::vector<std::string> args = {std::string(ZV_SOURCE_ROOT) + "/tests/e2e/aligned_containers.py"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(made);
  const zvtest::ZvscanRun run = zvtest::RunProgram(python, args);
  for (const std::string& line : run.lines) {
    std::istringstream words(line);
    std::string what, name;
    words >> what >> name;
    if (what == "made")
      m.files.push_back({name, zvtest::ReadWholeFile(fs::path(made) / name)});
    else
      m.skipped += "\n  " + line;
  }
  if (m.files.empty()) m.skip = "no container made (exit " + std::to_string(run.status) + "):" + m.skipped;
  return m;
}

std::string Padded(std::string file) {
  file.resize((file.size() + kSector - 1) / kSector * kSector, '\0');
  return file;
}

struct Scanned {
  int status = -1;
  std::string errors;
  std::multiset<std::string> outputs;
  std::uintmax_t written = 0;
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
  Scanned s{run.status, run.errors, {}, 0};
  if (!fs::is_directory(out)) return s;
  s.outputs = zvtest::SavedFiles(out);
  for (const auto& entry : fs::directory_iterator(out)) s.written += entry.file_size();
  return s;
}

// The corpus medium with the files laid in at the starts of corpus files
// over its last two fifths (each at its own sector, in the order given),
// then a fifth of its other sectors overwritten by copies of its sectors
// (every second one a corpus file's first sector) at sectors a fixed seed
// picks: the files saved before the ones laid in hold twice the medium. at
// receives where each file lies.
std::string CardPastTheShare(const zvtest::RawCorpusMedium& plain,
                             const std::vector<std::string>& files, std::vector<std::size_t>& at) {
  std::vector<std::size_t> firsts;
  for (const std::string& sample : plain.samples) firsts.push_back(plain.body.find(sample));
  std::sort(firsts.begin(), firsts.end());
  std::string medium;
  std::vector<std::pair<std::size_t, std::size_t>> kept;  // sectors [from, to) left as they are
  std::size_t taken = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::size_t aim =
        plain.body.size() * (3 * (files.size() + 1) + 2 * (i + 1)) / (5 * (files.size() + 1));
    std::size_t place = firsts.front();
    for (const std::size_t f : firsts)
      if ((f > aim ? f - aim : aim - f) < (place > aim ? place - aim : aim - place)) place = f;
    place = std::max(place, taken);
    medium += plain.body.substr(taken, place - taken);
    taken = place;
    const std::string padded = Padded(files[i]);
    at.push_back(medium.size());
    kept.push_back({medium.size() / kSector, (medium.size() + padded.size()) / kSector});
    medium += padded;
  }
  medium += plain.body.substr(taken);
  const auto isKept = [&](std::size_t sector) {
    for (const auto& [from, to] : kept)
      if (sector >= from && sector < to) return true;
    return false;
  };
  const std::size_t sectors = medium.size() / kSector;
  std::mt19937 pick(1);
  const std::string before = medium;
  for (std::size_t i = 0; i < sectors / 5; ++i) {
    const std::size_t to = pick() % sectors;
    const std::size_t from =
        i % 2 == 0 ? firsts[pick() % firsts.size()] / kSector : pick() % sectors;
    if (isKept(to)) continue;
    medium.replace(to * kSector, kSector, before, from * kSector, kSector);
  }
  return medium;
}

// Every container comes back, its picture too, and nothing writes past four
// times the medium.
TEST(AlignedContainers, EveryContainerComesBackFromACardPastTheShare) {
  zvtest::ImageFolder folder;
  const Made made = MakeContainers(folder);
  if (!made.skip.empty()) GTEST_SKIP() << made.skip;
  if (!made.skipped.empty()) std::printf("containers not made:%s\n", made.skipped.c_str());
  const zvtest::RawCorpusMedium plain = zvtest::ScanRawCorpusMedium(folder.Path(""));
  if (!plain.skip.empty()) GTEST_SKIP() << plain.skip;
  ASSERT_EQ(plain.failure, "");
  std::vector<std::string> files;
  for (const Container& c : made.files) files.push_back(c.bytes);
  std::vector<std::size_t> at;
  const std::string medium = CardPastTheShare(plain, files, at);
  const Scanned scan = Scan(folder, medium);
  ASSERT_EQ(scan.status, 0) << scan.errors;
  EXPECT_LE(scan.written, 4 * medium.size());
  std::string lost;
  for (const Container& c : made.files)
    if (scan.outputs.count(c.bytes) == 0) lost += " " + c.name;
  EXPECT_EQ(lost, "") << "lost of " << made.files.size() << "\n" << scan.errors;
}

// A PDF and a QuickTime movie whose last picture lies at a boundary and is
// cut before its end marker (so that its search runs on past the container
// to the photo laid behind it): each is read to its end by its handler, and
// a picture whose end marker is not inside it shows nothing against it: it
// comes back, and is not set aside.
TEST(AlignedContainers, APdfAndAMovieReadToTheirEndComeBackWhateverTheirCutPictureRunsInto) {
  zvtest::ImageFolder folder;
  const Made made = MakeContainers(folder, {"--cut"});
  if (!made.skip.empty()) GTEST_SKIP() << made.skip;
  if (!made.skipped.empty()) std::printf("containers not made:%s\n", made.skipped.c_str());
  const zvtest::RawCorpusMedium plain = zvtest::ScanRawCorpusMedium(folder.Path(""));
  if (!plain.skip.empty()) GTEST_SKIP() << plain.skip;
  ASSERT_EQ(plain.failure, "");
  const std::string photo = zvtest::ReadWholeFile(folder.Path("made/photo.jpg"));
  ASSERT_FALSE(photo.empty());
  std::vector<std::string> files;
  for (const Container& c : made.files) files.push_back(Padded(c.bytes) + photo);
  std::vector<std::size_t> at;
  const std::string medium = CardPastTheShare(plain, files, at);
  const Scanned scan = Scan(folder, medium);
  ASSERT_EQ(scan.status, 0) << scan.errors;
  EXPECT_LE(scan.written, 4 * medium.size());
  for (std::size_t i = 0; i < made.files.size(); ++i) {
    SCOPED_TRACE(made.files[i].name);
    const std::string where = " file from byte " + std::to_string(at[i]) + " to byte " +
                              std::to_string(at[i] + made.files[i].bytes.size()) + " ";
    EXPECT_EQ(scan.errors.find(where), std::string::npos) << "set aside:\n" << scan.errors;
    EXPECT_EQ(scan.outputs.count(made.files[i].bytes), 1u);
  }
}

}  // namespace
