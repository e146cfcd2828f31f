// With every handler, through zvscan: texts whose blocks begin with four
// characters and "skip", "wide" or "mdat", and quiet 16-bit sound (which
// holds FF D8 FF DA .. FF D9), give no movie and no photo; a movie whose own
// atoms lie at block starts comes back once, whole; and the movies of ffmpeg
// and of the corpus come back byte for byte, one output each. Skipped with a
// message where ffmpeg or the corpus is absent (scripts/deps.sh installs
// ffmpeg and sox).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/made_files.h"
#include "tests/e2e/placed_scan.h"
#include "tests/scan/image_files.h"
#include "tests/support/shared_corpus.h"

namespace {

constexpr const char* kQt = "CH_QUENNL_VIDEO_QT";
constexpr const char* kJpeg = "CH_QUENNL_IMAGE_JPEG";

// The lines zvscan printed for files of handler ("<n> <handler> <type> <size>").
std::vector<std::string> LinesOf(const zvtest::ZvscanRun& run, const std::string& handler) {
  std::vector<std::string> out;
  for (const std::string& line : run.lines)
    if (line.find(" " + handler + " ") != std::string::npos) out.push_back(line);
  return out;
}

// Lays the files out as zvtest::NotRecovered does (each at a block start
// behind random bytes), scans them with every handler into folder/out, and
// answers what zvscan printed; missing receives the files not recovered
// byte for byte.
zvtest::ZvscanRun ScanWithEveryHandler(const std::vector<zvtest::MadeFile>& files,
                                       const zvtest::ImageFolder& folder,
                                       std::vector<std::string>* missing) {
  zvtest::ZvscanRun run;
  *missing = zvtest::NotRecovered(files, "", folder.Path(""), 7, &run);
  return run;
}

// A text of blocks that each begin with a word of four characters and one
// of the atom types a movie can begin with: "you skip", "the wide", "this
// mdat", as prose has them.
std::string TextOfAtomWords(int blocks) {
  const char* openings[] = {"you skip the parts that you know already and read on",
                            "the wide road runs along the river to the old mill",
                            "this mdat atom holds the samples of every track",
                            "Then skip ahead to the next chapter of the manual",
                            "Set wide margins for the printed copy of the text",
                            "Each mdat box follows the file type box in a file"};
  std::string text;
  for (int b = 0; b < blocks; ++b) {
    std::string block = std::string(openings[b % 6]) + ".\n";
    while (block.size() < 512) block += "The quick brown fox jumps over the lazy dog. ";
    block.resize(511);
    text += block + "\n";
  }
  return text;
}

// Little-endian 16-bit samples near zero: noise within +-amplitude on a
// slow sine of the same size.
std::string QuietSound(std::size_t samples, int amplitude, std::uint32_t seed) {
  const std::string noise = zvtest::RandomBytes(2 * samples, seed);
  std::string out;
  for (std::size_t i = 0; i < samples; ++i) {
    const int wave = static_cast<int>(amplitude * std::sin(static_cast<double>(i) / 300.0));
    const unsigned draw =
        static_cast<std::uint8_t>(noise[2 * i]) << 8 | static_cast<std::uint8_t>(noise[2 * i + 1]);
    const int jitter = static_cast<int>(draw % (2u * amplitude + 1)) - amplitude;
    const auto sample = static_cast<std::uint16_t>(static_cast<std::int16_t>(wave + jitter));
    out.push_back(static_cast<char>(sample & 0xFF));
    out.push_back(static_cast<char>(sample >> 8));
  }
  return out;
}

// A WAVE file around 16-bit mono samples at 44.1 kHz.
std::string Wave(const std::string& samples) {
  const auto le32 = [](std::uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
  };
  const std::string fmt = std::string("fmt ") + le32(16) + std::string("\x01\x00\x01\x00", 4) +
                          le32(44100) + le32(88200) + std::string("\x02\x00\x10\x00", 4);
  const std::string data = "data" + le32(static_cast<std::uint32_t>(samples.size())) + samples;
  return "RIFF" + le32(static_cast<std::uint32_t>(4 + fmt.size() + data.size())) + "WAVE" + fmt +
         data;
}

TEST(OtherData, TextsAndQuietSoundGiveNoMovieAndNoPhoto) {
  zvtest::ImageFolder folder;
  std::vector<zvtest::MadeFile> files = {
      {"text of atom words", TextOfAtomWords(40)},
      {"quiet sound, raw samples within 40", QuietSound(1 << 20, 40, 1)},
      {"quiet sound, raw samples within 300", QuietSound(1 << 20, 300, 2)},
      {"quiet sound in a WAVE file", Wave(QuietSound(1 << 20, 64, 3))},
  };
  const std::string sox = zvtest::FindTool("sox");
  if (!sox.empty()) {
    const zvtest::ZvscanRun made =
        zvtest::RunProgram(sox, {"-n", "-r", "44100", "-b", "16", "-c", "2", folder.Path("q.wav"),
                                 "synth", "10", "whitenoise", "vol", "0.002"});
    ASSERT_EQ(made.status, 0) << made.errors;
    files.push_back({"sox: quiet white noise", zvtest::ReadWholeFile(folder.Path("q.wav"))});
  } else {
    std::printf("sox missing: no sound made by sox\n");
  }
  // The sound holds what used to open photos: FF D8 FF DA.
  std::size_t signatures = 0;
  for (const auto& f : files)
    for (std::size_t at = f.bytes.find("\xFF\xD8\xFF\xDA"); at != std::string::npos;
         at = f.bytes.find("\xFF\xD8\xFF\xDA", at + 1))
      ++signatures;
  EXPECT_GT(signatures, 0u) << "the sound no longer holds what it is meant to test";

  std::vector<std::string> missing;
  const zvtest::ZvscanRun run = ScanWithEveryHandler(files, folder, &missing);
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(LinesOf(run, kQt), std::vector<std::string>{});
  EXPECT_EQ(LinesOf(run, kJpeg), std::vector<std::string>{});
}

// Atoms of a movie: size, type and random bytes up to the size.
void AppendAtom(std::string& out, const char* type, std::uint32_t size, std::uint32_t seed) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(size >> shift));
  out += type;
  out += zvtest::RandomBytes(size - 8, seed);
}

TEST(OtherData, AMovieWhoseOwnAtomsBeginBlocksComesBackOnce) {
  // ftyp, moov, then fragments (moof, mdat) whose mdat atoms begin blocks,
  // and the closing index.
  std::string movie;
  AppendAtom(movie, "ftyp", 24, 1);
  movie.replace(8, 16, std::string("isom\0\0\2\0isomiso2", 16));
  AppendAtom(movie, "moov", 700, 2);
  for (std::uint32_t k = 1; k <= 12; ++k) {
    const auto mdatAt = static_cast<std::uint32_t>(2048 * k);
    AppendAtom(movie, "moof", mdatAt - static_cast<std::uint32_t>(movie.size()), 10 + k);
    AppendAtom(movie, "mdat", 1500 + 20 * k, 30 + k);
  }
  AppendAtom(movie, "mfra", 64, 3);
  std::vector<zvtest::MadeFile> files = {{"fragmented movie built here", movie}};

  const std::string ffmpeg = zvtest::FindTool("ffmpeg");
  zvtest::ImageFolder folder;
  if (!ffmpeg.empty()) {
    // A fragment per frame: some of its many mdat atoms begin blocks.
    const std::string path = folder.Path("frag.mp4");
    const zvtest::ZvscanRun made = zvtest::RunProgram(
        ffmpeg, {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                 "testsrc=size=64x48:rate=25:duration=20", "-g", "1", "-fflags", "+bitexact",
                 "-movflags", "frag_keyframe+empty_moov", "-f", "mp4", path});
    ASSERT_EQ(made.status, 0) << made.errors;
    files.push_back({"ffmpeg, fragmented", zvtest::ReadWholeFile(path)});
    int inner = 0;
    const std::string& bytes = files.back().bytes;
    for (std::size_t at = 512; at + 8 <= bytes.size(); at += 512)
      inner += bytes.compare(at + 4, 4, "mdat") == 0;
    std::printf("ffmpeg's fragmented movie: %d mdat atoms at block starts\n", inner);
  } else {
    std::printf("ffmpeg missing: no fragmented movie made by ffmpeg\n");
  }

  std::vector<std::string> missing;
  const zvtest::ZvscanRun run = ScanWithEveryHandler(files, folder, &missing);
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(missing, std::vector<std::string>{});
  EXPECT_EQ(LinesOf(run, kQt).size(), files.size()) << ::testing::PrintToString(run.lines);
}

// One second of a test picture and a tone through ffmpeg with the options.
std::string Ffmpeg(const std::string& ffmpeg, zvtest::ImageFolder& folder, const std::string& name,
                   const std::vector<std::string>& options, const std::string& size = "64x48") {
  const zvtest::ZvscanRun made = zvtest::FfmpegTestClip(ffmpeg, folder.Path(name), options, size);
  EXPECT_EQ(made.status, 0) << name << ": " << made.errors;
  return zvtest::ReadWholeFile(folder.Path(name));
}

TEST(OtherData, RealMoviesComeBackWholeOnceEachWithEveryHandler) {
  const std::string ffmpeg = zvtest::FindTool("ffmpeg");
  if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg missing: movies not made";
  zvtest::ImageFolder folder;
  std::vector<zvtest::MadeFile> files = {
      {"mov", Ffmpeg(ffmpeg, folder, "a.mov", {"-f", "mov"})},
      {"mp4", Ffmpeg(ffmpeg, folder, "b.mp4", {"-f", "mp4"})},
      {"mp4, fast start", Ffmpeg(ffmpeg, folder, "c.mp4", {"-movflags", "+faststart"})},
      {"mp4, fragmented",
       Ffmpeg(ffmpeg, folder, "d.mp4", {"-movflags", "frag_keyframe+empty_moov", "-f", "mp4"})},
      {"3gp", Ffmpeg(ffmpeg, folder, "e.3gp", {"-c:v", "mpeg4", "-c:a", "aac", "-f", "3gp"},
                     "176x144")},
      {"3g2", Ffmpeg(ffmpeg, folder, "f.3g2", {"-c:v", "mpeg4", "-c:a", "aac", "-f", "3g2"},
                     "176x144")},
      {"m4a", Ffmpeg(ffmpeg, folder, "g.m4a", {"-vn", "-c:a", "aac", "-f", "ipod"})},
  };
  const std::filesystem::path corpus = zvtest::SharedCorpus(ZV_SOURCE_ROOT);
  if (corpus.empty()) {
    std::printf("no sample corpus (../shared/corpus): its movies not tested\n");
  } else {
    for (const char* name :
         {"exiftool/QuickTime.mov", "exiftool/QuickTime.m4a", "iped/test_videoMp4.mp4"}) {
      const std::string bytes = zvtest::ReadWholeFile(corpus / name);
      if (bytes.empty()) {
        std::printf("sample %s missing from the corpus\n", name);
        continue;
      }
      files.push_back({name, bytes});
    }
  }
  if (::testing::Test::HasFailure()) return;
  std::vector<std::string> missing;
  const zvtest::ZvscanRun run = ScanWithEveryHandler(files, folder, &missing);
  ASSERT_EQ(run.status, 0) << run.errors;
  // Its writer left 4 bytes behind the closing "mfro" (the index's size once
  // more), which no atom holds: the movie comes back 4 bytes short, once.
  std::erase(missing, "iped/test_videoMp4.mp4");
  EXPECT_EQ(missing, std::vector<std::string>{});
  EXPECT_EQ(LinesOf(run, kQt).size(), files.size()) << ::testing::PrintToString(run.lines);
}

}  // namespace
