// Real files cut by the medium's end: each file, made by a tool of this
// machine or taken from the shared corpus, lies behind random bytes on a
// medium that ends inside it, after its first sector, in its middle, at a
// sector boundary, inside its trailer (a tag, an end record, an index) and
// one byte short. Whatever its handler needs to read past the end, the file
// must come back from its start to the medium's end, and its line must say
// it was cut. Skipped with a message where a tool or the corpus is absent.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "handlers/jpeg/jpeg_fixture.h"
#include "tests/e2e/made_files.h"
#include "tests/e2e/placed_scan.h"
#include "tests/e2e/zvscan_run.h"
#include "tests/scan/image_files.h"
#include "tests/support/shared_corpus.h"

namespace {

using zvtest::FindTool;

constexpr std::size_t kSector = 512;

struct CutCase {
  std::string name;
  std::string bytes;
  std::string handler;  // the library zvscan is given
  std::size_t trailer;  // bytes of its last record (a tag, an end record)
  // The first cut point: just after the first sector, or behind what its
  // handler needs to tell the file from random bytes (an MP3's first 20
  // frames, a photo's header up to its start of scan).
  std::size_t from = kSector + 1;
  // Bytes at its end that lie in no record (a writer's padding behind its
  // last record, which its sizes do not count): a cut among them leaves
  // every record whole, so nothing tells it, and the cuts are taken before
  // them.
  std::size_t untold = 0;
};

// The points the medium ends at, in bytes of the file: just after its first
// sector (or its evidence), its middle, its last sector boundary, inside its
// last record and one byte short (of its records).
std::set<std::size_t> CutPoints(const CutCase& c) {
  const std::size_t size = c.bytes.size() - c.untold;
  std::set<std::size_t> cuts;
  for (const std::size_t cut : {c.from, size / 2, (size - 1) / kSector * kSector,
                                size - c.trailer / 2, size - 1})
    if (cut >= c.from && cut < size) cuts.insert(cut);
  return cuts;
}

// Scans random sectors and then the file's first `cut` bytes, where the
// medium ends. The one saved file is the medium's from the file's start to
// its end, told cut.
void ExpectSavedToTheEndAndToldCut(const CutCase& c, std::size_t cut) {
  SCOPED_TRACE(c.name + " cut at " + std::to_string(cut) + " of " +
               std::to_string(c.bytes.size()) + " bytes");
  zvtest::ImageFolder folder;
  const std::string medium = zvtest::RandomBlocks(37, 4000 + static_cast<std::uint32_t>(cut)) +
                             c.bytes.substr(0, cut);
  const std::string image = folder.Write("cut.img", medium);
  const zvtest::ZvscanRun run =
      zvtest::RunZvscan({"--handlers", c.handler, image, folder.Path("out")});
  ASSERT_EQ(run.status, 0) << run.errors;
  const std::vector<std::string> saved = zvtest::SavedByNumber(folder.Path("out"));
  ASSERT_EQ(saved.size(), 1u) << run.errors;
  EXPECT_TRUE(saved[0] == c.bytes.substr(0, cut)) << "saved " << saved[0].size() << " bytes";
  ASSERT_FALSE(run.lines.empty());
  EXPECT_NE(run.lines[0].find(" cut, no end found"), std::string::npos) << run.lines[0];
}

void SweepCuts(const std::vector<CutCase>& cases) {
  for (const CutCase& c : cases) {
    ASSERT_GT(c.bytes.size(), 2 * kSector) << c.name << ": not made";
    for (const std::size_t cut : CutPoints(c)) ExpectSavedToTheEndAndToldCut(c, cut);
  }
}

// The file a tool wrote at path, run with these arguments.
std::string Made(const std::string& tool, const std::vector<std::string>& args,
                 const std::string& path) {
  const zvtest::ZvscanRun run = zvtest::RunProgram(tool, args);
  EXPECT_EQ(run.status, 0) << tool << ": " << run.errors;
  return zvtest::ReadWholeFile(path);
}

TEST(CutByTheEnd, FilesToolsWriteComeBackToTheEndToldCut) {
  const std::string ffmpeg = FindTool("ffmpeg");
  if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg missing: cut movies, sounds and pictures not made";
  zvtest::ImageFolder folder;
  const auto clip = [&](const std::string& name, const std::vector<std::string>& options) {
    const std::string path = folder.Path(name);
    EXPECT_EQ(zvtest::FfmpegTestClip(ffmpeg, path, options).status, 0) << name;
    return zvtest::ReadWholeFile(path);
  };
  const auto picture = [&](const std::string& name) {
    const std::string path = folder.Path(name);
    return Made(ffmpeg,
                {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=96x64",
                 "-frames:v", "1", path},
                path);
  };
  std::vector<CutCase> cases = {
      {"ASF (ffmpeg)", clip("clip.wmv", {}), "CH_ASFMEDIA", 50},
      {"AVI (ffmpeg)", clip("clip.avi", {}), "CH_RIFFCONT", 64},
      {"WAV (ffmpeg)", clip("tone.wav", {"-vn"}), "CH_RIFFCONT", 2},
      {"BMP (ffmpeg)", picture("picture.bmp"), "CH_DIB", 2},
      {"JPEG (ffmpeg)", picture("picture.jpg"), "CH_JFIF", 2},
  };
  cases.back().from = cases.back().bytes.find("\xFF\xDA") + 2;
  // Its last packet is about 430 bytes, and 8 zero bytes behind it belong
  // to no packet.
  cases.push_back({"RealMedia (ffmpeg)", clip("clip.rm", {}), "CH_RMEDIA", 400});
  cases.back().untold = 8;
  if (const std::string lame = FindTool("lame"), sox = FindTool("sox"); !lame.empty() && !sox.empty()) {
    const std::string wav = folder.Path("tone16.wav"), mp3 = folder.Path("tagged.mp3");
    Made(sox, {"-n", "-r", "44100", "-c", "2", wav, "synth", "2", "sine", "440"}, wav);
    cases.push_back({"MP3 with an ID3v1 tag (lame)",
                     Made(lame, {"--quiet", "-b", "128", "--tt", "Title", "--id3v1-only", wav, mp3},
                          mp3),
                     "CH_MPAUDIO", 128, 20 * 418 + 1});
  } else {
    std::printf("lame or sox missing: no cut MP3 made\n");
  }
  if (const std::string zip = FindTool("zip"); !zip.empty()) {
    const std::string text = folder.Write("numbers.txt", zvtest::RandomBytes(9000, 7)),
                      path = folder.Path("a.zip");
    cases.push_back({"ZIP (zip)", Made(zip, {"-q", "-j", "-0", path, text}, path), "CH_ZIPARC", 22});
  } else {
    std::printf("zip missing: no cut archive made\n");
  }
  if (const std::string arj = FindTool("arj"); !arj.empty()) {
    const std::string text = folder.Write("numbers.bin", zvtest::RandomBytes(9000, 8)),
                      path = folder.Path("a.arj");
    cases.push_back({"ARJ (arj)", Made(arj, {"a", "-y", "-e", path, text}, path), "CH_ARJARC", 4});
  } else {
    std::printf("arj missing: no cut ARJ archive made\n");
  }
  SweepCuts(cases);
}

// A motion-JPEG movie as cameras write it, the movie atom last: file type,
// "wide", the media data (a photo per frame), then the movie atom. The
// first frames lie at block starts, as one of them often does in a real
// movie, the others one behind another.
std::string MotionJpegMovie() {
  const auto atom = [](const std::string& type, const std::string& body) {
    const std::uint32_t size = static_cast<std::uint32_t>(8 + body.size());
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(size >> shift);
    return out + type + body;
  };
  std::string frames(kSector - 20 - 8 - 8, '\0');
  for (std::uint32_t frame = 0; frame < 12; ++frame) {
    jpegtest::JpegLayout layout;
    layout.seed = 40 + frame;
    layout.dataBytes = 2500 + 300 * frame;
    const jpegtest::Bytes photo = jpegtest::BuildJpeg(layout);
    frames.append(photo.begin(), photo.end());
    if (frame < 6) frames.append((kSector - frames.size() % kSector) % kSector, '\0');
  }
  return atom("ftyp", std::string("qt  \0\0\0\0qt  ", 12)) + atom("wide", "") +
         atom("mdat", frames) + atom("moov", atom("mvhd", std::string(100, '\0')));
}

// The movie cut by the medium's end inside its media data and inside its
// movie atom comes back from its start to the medium's end, told cut,
// though photos begin at blocks inside it. Whole, it comes back whole.
// Scans random sectors and then the movie's first `cut` bytes, with the
// photo handler on too: the first file saved is the movie from its start to
// the medium's end, told cut unless it is whole.
void ExpectMovieToTheEnd(const std::string& movie, std::size_t cut) {
  SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(movie.size()) +
               " bytes");
  zvtest::ImageFolder folder;
  const std::string medium =
      zvtest::RandomBlocks(37, 7000 + static_cast<std::uint32_t>(cut)) + movie.substr(0, cut);
  const std::string image = folder.Write("cut.img", medium);
  const zvtest::ZvscanRun run =
      zvtest::RunZvscan({"--handlers", "CH_QTMOVIE,CH_JFIF", image, folder.Path("out")});
  ASSERT_EQ(run.status, 0) << run.errors;
  const std::vector<std::string> saved = zvtest::SavedByNumber(folder.Path("out"));
  ASSERT_FALSE(saved.empty()) << run.errors;
  ASSERT_FALSE(run.lines.empty());
  EXPECT_TRUE(saved[0] == movie.substr(0, cut)) << "saved " << saved[0].size() << " bytes";
  EXPECT_EQ(run.lines[0].find(" cut, no end found") != std::string::npos, cut < movie.size())
      << run.lines[0];
}

// A motion-JPEG movie cut by the medium's end inside its media data or its
// movie atom comes back from its start to the medium's end, told cut,
// though photos begin at blocks inside it (a start at a block's first byte)
// or inside blocks (one further into a block). Whole, it comes back whole.
TEST(CutByTheEnd, AMotionJpegMovieComesBackToTheEndToldCut) {
  const std::string movie = MotionJpegMovie();
  const std::size_t moov = movie.size() - 116;
  ASSERT_EQ(movie.compare(moov + 4, 4, "moov"), 0);
  // Cut at a block boundary, inside a block, a few bytes into a block (a
  // last block too short for the scan to ask about), among the frames that
  // follow one another, inside the movie atom, one byte short; and whole.
  for (const std::size_t cut : {std::size_t{3} * kSector, std::size_t{5} * kSector + 1000,
                                std::size_t{9} * kSector + 40, movie.size() - 5000, moov + 50,
                                movie.size() - 1, movie.size()})
    ExpectMovieToTheEnd(movie, cut);

  const std::string ffmpeg = FindTool("ffmpeg");
  if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg missing: no motion-JPEG movie of a tool made";
  zvtest::ImageFolder folder;
  const std::string path = folder.Path("motion.mov");
  const std::string made = Made(ffmpeg,
                                {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                 "testsrc=size=96x64:rate=10", "-t", "4", "-c:v", "mjpeg", "-q:v",
                                 "8", path},
                                path);
  ASSERT_GT(made.size(), 20 * kSector) << "not made";
  for (const std::size_t cut : {made.size() / 2, made.size() * 4 / 5, made.size() - 1, made.size()})
    ExpectMovieToTheEnd(made, cut);
}

// The corpus's camera raw files, mail stores, archives and movies whose end
// is a declared size or a marker, cut the same way.
TEST(CutByTheEnd, CorpusFilesComeBackToTheEndToldCut) {
  const std::filesystem::path corpus = zvtest::SharedCorpus(ZV_SOURCE_ROOT);
  if (corpus.empty()) GTEST_SKIP() << "no sample corpus (../shared/corpus): cut corpus files not tested";
  const struct {
    const char* path;
    const char* handler;
    std::size_t trailer;
  } samples[] = {
      {"exiftool/FujiFilm.raf", "CH_FUJIRAW", 64},    {"exiftool/Minolta.mrw", "CH_MINOLTARAW", 64},
      {"exiftool/PSP.psp", "CH_PSPIMG", 64},          {"pstsdk/test_ansi.pst", "CH_PSTMAIL", 512},
      {"exiftool/ASF.wmv", "CH_ASFMEDIA", 64},       {"exiftool/Real.rm", "CH_RMEDIA", 1159},
      // Cut inside the last file's data (the end block is 7 or 8 bytes).
      {"iped/test_mockRar4.rar", "CH_RARARC", 100},   {"iped/test_mockRar5.rar", "CH_RARARC", 100},
  };
  std::vector<CutCase> cases;
  for (const auto& s : samples) {
    const std::string bytes = zvtest::ReadWholeFile((corpus / s.path).string());
    if (bytes.empty()) {
      std::printf("sample %s missing from %s\n", s.path, corpus.c_str());
      continue;
    }
    cases.push_back({s.path, bytes, s.handler, s.trailer});
  }
  SweepCuts(cases);
}

}  // namespace
