// End to end, through zvscan with every handler: containers whose pictures
// lie at sector starts inside them, scanned where the files saved before
// them already hold twice the medium, so that each container goes through
// only on what the starts inside it show. A picture of the container's own
// ends inside it; many of them cost the container's searches no more than
// its own size allows, and a search cut short of an answer, or a page cut
// short whose end marker is not inside the archive, shows nothing against
// it. An MJPEG movie is built from ffmpeg's frames (skipped with a message
// where ffmpeg is missing); the archives from pictures built in code.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "handlers/jpeg/jpeg_fixture.h"
#include "tests/e2e/made_files.h"
#include "tests/e2e/made_medium.h"
#include "tests/e2e/zvscan_run.h"
#include "tests/scan/image_files.h"
#include "tests/support/container_files.h"

namespace {

namespace fs = std::filesystem;
using zvtest::NamedBytes;

constexpr std::size_t kSector = 512;

std::string LE32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

std::string Random(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random() & 0xFF);
  return s;
}

std::string ToSector(std::string s) {
  s.resize((s.size() + kSector - 1) / kSector * kSector, '\0');
  return s;
}

// A chunk: its id, size and data, padded to an even size.
std::string Chunk(const std::string& id, const std::string& data) {
  return id + LE32(static_cast<std::uint32_t>(data.size())) + data +
         std::string(data.size() % 2, '\0');
}

std::string List(const std::string& type, const std::string& content) {
  return "LIST" + LE32(static_cast<std::uint32_t>(4 + content.size())) + type + content;
}

// A RIFF AVI of the JPEG frames as an MJPEG writer lays it out (header list,
// movie list of '00dc' chunks, index), with JUNK chunks in front of each
// frame so that every frame begins at a sector start of the file.
std::string MjpegAvi(const std::vector<std::string>& frames) {
  const auto frameCount = static_cast<std::uint32_t>(frames.size());
  std::string avih = LE32(40000) + LE32(0) + LE32(0) + LE32(0x10) + LE32(frameCount) + LE32(0) +
                     LE32(1) + LE32(0) + LE32(320) + LE32(240) + std::string(16, '\0');
  std::string strh = "vidsMJPG" + LE32(0) + LE32(0) + LE32(0) + LE32(1) + LE32(25) + LE32(0) +
                     LE32(frameCount) + LE32(0) + LE32(0xFFFFFFFF) + LE32(0) + std::string(8, '\0');
  std::string strf = LE32(40) + LE32(320) + LE32(240) + std::string("\x01\x00\x18\x00", 4) +
                     "MJPG" + LE32(320 * 240 * 3) + std::string(16, '\0');
  const std::string hdrl =
      List("hdrl", Chunk("avih", avih) + List("strl", Chunk("strh", strh) + Chunk("strf", strf)));
  std::string file = "RIFF" + LE32(0) + "AVI " + hdrl;
  const std::size_t moviAt = file.size();
  file += "LIST" + LE32(0) + "movi";
  std::string index;
  for (const std::string& f : frames) {
    // A JUNK chunk (8 bytes at least) so that the frame's data, 8 bytes
    // behind its chunk header, lands at a sector start.
    std::size_t pad = (kSector - (file.size() + 8 + 8) % kSector) % kSector;
    file += Chunk("JUNK", std::string(pad, '\0'));
    index += "00dc" + LE32(0x10) + LE32(static_cast<std::uint32_t>(file.size() - moviAt - 8)) +
             LE32(static_cast<std::uint32_t>(f.size()));
    file += Chunk("00dc", f);
  }
  file.replace(moviAt + 4, 4, LE32(static_cast<std::uint32_t>(file.size() - moviAt - 8)));
  file += Chunk("idx1", index);
  file.replace(4, 4, LE32(static_cast<std::uint32_t>(file.size() - 8)));
  return file;
}

struct Scanned {
  int status = -1;
  std::string errors;
  std::multiset<std::string> outputs;
};

// ZV_SCORE_ZVSCAN names another build's zvscan to run instead, so that
// these media can be scored against it.
Scanned Scan(const zvtest::ImageFolder& folder, const std::string& medium) {
  const std::string out = folder.Path("out");
  fs::remove_all(out);
  const std::vector<std::string> args = {folder.Write("medium.img", medium), out};
  const char* other = std::getenv("ZV_SCORE_ZVSCAN");
  const zvtest::ZvscanRun run =
      other != nullptr ? zvtest::RunProgram(other, args) : zvtest::RunZvscan(args);
  Scanned s{run.status, run.errors, {}};
  if (fs::is_directory(out)) s.outputs = zvtest::SavedFiles(out);
  return s;
}

std::string Picture(std::size_t dataBytes, std::uint32_t seed) {
  jpegtest::JpegLayout layout;
  layout.dataBytes = dataBytes;
  layout.seed = seed;
  const jpegtest::Bytes b = jpegtest::BuildJpeg(layout);
  return std::string(b.begin(), b.end());
}

// Two RIFF headers, the first claiming the whole of a medium of size bytes,
// the second all but its last sector: the two files take the output's
// share, and every file behind them is past it.
std::string ShareTaken(std::size_t size) {
  std::string s;
  for (std::size_t last : {size, size - kSector}) {
    std::string head = "RIFF" + LE32(static_cast<std::uint32_t>(last - s.size() - 8)) + "AVI ";
    s += ToSector(head);
  }
  return s;
}

struct Case {
  std::string what;
  std::string container;
  std::string behind;  // laid at the sector after it
};

// The container at 1 MiB of a medium of random bytes whose share two
// headers in front took; the container comes back byte for byte.
void ExpectBackPastTheShare(const Case& c) {
  SCOPED_TRACE(c.what);
  const std::size_t at = 1u << 20;
  const std::string tail = Random(64 * kSector, 3);
  const std::size_t size = at + ToSector(c.container).size() + ToSector(c.behind).size() + tail.size();
  std::string medium = ShareTaken(size);
  medium += Random(at - medium.size(), 2);
  medium += ToSector(c.container) + ToSector(c.behind) + tail;
  ASSERT_EQ(medium.size(), size);
  zvtest::ImageFolder folder;
  const Scanned scan = Scan(folder, medium);
  ASSERT_EQ(scan.status, 0) << scan.errors;
  EXPECT_EQ(scan.outputs.count(c.container), 1u) << scan.errors.substr(0, 4000);
}

// A stored archive of 2,000 small pictures, each at a sector start: their
// searches read some 64 KiB each, many times the archive's bytes in all; the
// archive comes back. A comic book archive of pictures whose last page, at a
// sector, is cut short (its search runs on past the archive to the photo
// behind it): the archive comes back.
TEST(ContainerPictures, ArchivesOfPicturesComeBackPastTheShare) {
  std::vector<Case> cases;
  {
    std::vector<NamedBytes> members;
    for (std::uint32_t i = 0; i < 2000; ++i)
      members.push_back({"p" + std::to_string(10000 + i) + ".jpg", Picture(1200, i + 1)});
    cases.push_back({"stored zip of 2,000 pictures at sectors",
                     zvtest::AlignedStoredZip(members, kSector), ""});
  }
  {
    std::vector<NamedBytes> pages;
    for (std::uint32_t i = 0; i < 12; ++i)
      pages.push_back({"page" + std::to_string(10 + i) + ".jpg", Picture(20000, 100 + i)});
    pages.back().second.resize(pages.back().second.size() / 2);
    cases.push_back({"comic book archive whose last page is cut short, a photo behind it",
                     zvtest::AlignedStoredZip(pages, kSector), Picture(30000, 999)});
  }
  for (const Case& c : cases) ExpectBackPastTheShare(c);
}

// An MJPEG movie behind 2 and 3 copies of its first sector (each claiming
// the movie's size): the copies take the share; the movie, whose frames
// end inside it, comes back.
TEST(ContainerPictures, AnMjpegMovieBehindCopiesOfItsFirstSectorComesBack) {
  const std::string ffmpeg = zvtest::FindTool("ffmpeg");
  if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg missing (Debian package ffmpeg): no movie made";
  zvtest::ImageFolder folder;
  const std::string pattern = folder.Path("frame%04d.jpg");
  const zvtest::ZvscanRun made = zvtest::RunProgram(
      ffmpeg, {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
               "testsrc2=size=320x240:rate=25", "-frames:v", "120", "-c:v", "mjpeg", "-q:v", "3",
               pattern});
  ASSERT_EQ(made.status, 0) << made.errors;
  std::vector<std::string> frames;
  for (int i = 1;; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "frame%04d.jpg", i);
    if (!fs::exists(folder.Path(name))) break;
    frames.push_back(zvtest::ReadWholeFile(folder.Path(name)));
  }
  ASSERT_EQ(frames.size(), 120u);
  const std::string movie = MjpegAvi(frames);
  for (int copies : {2, 3}) {
    SCOPED_TRACE(std::to_string(copies) + " copies");
    std::string medium = Random(64 * kSector, 5);
    for (int i = 0; i < copies; ++i) medium += movie.substr(0, kSector);
    medium += ToSector(movie) + Random(64 * kSector, 6);
    const Scanned scan = Scan(folder, medium);
    ASSERT_EQ(scan.status, 0) << scan.errors;
    EXPECT_EQ(scan.outputs.count(movie), 1u) << scan.errors.substr(0, 4000);
  }
}

}  // namespace
