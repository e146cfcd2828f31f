// Video and audio container files made by ffmpeg, sox and abc2midi come back
// from a raw image through zvscan with their type: byte for byte, except the
// RealMedia files, whose DATA chunk declares 10 bytes more than ffmpeg
// writes; and so do the corpus's whole video samples. Skipped with a message
// where a tool or the corpus is missing (scripts/deps.sh installs the tools).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/made_files.h"
#include "tests/e2e/placed_scan.h"
#include "tests/scan/image_files.h"
#include "tests/support/shared_corpus.h"

namespace {

using zvtest::FindTool;
using zvtest::PlacedFile;

constexpr const char* kAsf = "CH_QUENNL_VIDEO_ASF";
constexpr const char* kRiff = "CH_QUENNL_VIDEO_RIFF";
constexpr const char* kQt = "CH_QUENNL_VIDEO_QT";
constexpr const char* kRm = "CH_QUENNL_VIDEO_RM";
constexpr const char* kMpeg = "CH_QUENNL_VIDEO_MPEG";

class VideoFiles : public testing::Test {
 protected:
  // Runs a tool; the test fails when it does.
  void Make(const std::string& tool, const std::vector<std::string>& args) {
    const zvtest::ZvscanRun run = zvtest::RunProgram(tool, args);
    ASSERT_EQ(run.status, 0) << tool << ": " << run.errors;
  }
  // One second of a test picture and a tone, through ffmpeg with the given
  // codec and container options, into name.
  std::string Ffmpeg(const std::string& name, const std::vector<std::string>& options,
                     const std::string& size = "64x48") {
    const zvtest::ZvscanRun run = zvtest::FfmpegTestClip(ffmpeg, folder.Path(name), options, size);
    EXPECT_EQ(run.status, 0) << ffmpeg << ": " << run.errors;
    return zvtest::ReadWholeFile(folder.Path(name));
  }
  void SetUp() override {
    ffmpeg = FindTool("ffmpeg");
    if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg missing: video files not made";
  }
  std::string ffmpeg;
  zvtest::ImageFolder folder;
};

// A RIFF MIDI file around a standard MIDI file: "RIFF", size, "RMID", and a
// "data" chunk holding the MIDI (padded to an even size).
std::string RiffMidi(const std::string& midi) {
  const auto le32 = [](std::uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
  };
  std::string data = "data" + le32(static_cast<std::uint32_t>(midi.size())) + midi;
  if (midi.size() % 2 != 0) data.push_back('\0');
  return "RIFF" + le32(static_cast<std::uint32_t>(4 + data.size())) + "RMID" + data;
}

TEST_F(VideoFiles, ContainersFromFfmpegSoxAndAbc2midiComeBackWhole) {
  std::vector<PlacedFile> files = {
      {"ffmpeg -f asf, wmv2 and wmav2", Ffmpeg("a.wmv", {"-c:v", "wmv2", "-c:a", "wmav2", "-f", "asf"}),
       "ASF", kAsf},
      {"ffmpeg -f avi", Ffmpeg("b.avi", {"-f", "avi"}), "AVI", kRiff},
      // ffmpeg brands a mov "qt  ", and a 3g2 file 3g2a with isom second:
      // both are typed video/mp4.
      {"ffmpeg -f mov", Ffmpeg("c.mov", {"-f", "mov"}), "MP4", kQt},
      {"ffmpeg -f mp4", Ffmpeg("d.mp4", {"-f", "mp4"}), "MP4", kQt},
      {"ffmpeg -f 3gp", Ffmpeg("e.3gp", {"-c:v", "mpeg4", "-c:a", "aac", "-f", "3gp"}, "176x144"),
       "3GP", kQt},
      {"ffmpeg -f 3g2", Ffmpeg("f.3g2", {"-c:v", "mpeg4", "-c:a", "aac", "-f", "3g2"}, "176x144"),
       "MP4", kQt},
      // ffmpeg writes no program end code: the pack walk ends the stream.
      {"ffmpeg -f mpeg", Ffmpeg("g.mpg", {"-f", "mpeg"}), "MPG", kMpeg},
  };
  if (HasFailure()) return;
  EXPECT_EQ(files[2].bytes.substr(4, 8), "ftypqt  ");
  EXPECT_EQ(files[5].bytes.substr(8, 4), "3g2a");
  EXPECT_EQ(files[6].bytes.find(std::string("\0\0\1\xB9", 4)), std::string::npos)
      << "ffmpeg now writes an end code: the pack walk is no longer what this file tests";
  files.push_back({"ffmpeg -f mpeg with an end code appended",
                   files[6].bytes + std::string("\0\0\1\xB9", 4), "MPG", kMpeg});
  files.push_back({"ffmpeg -f vob (MPEG-2)", Ffmpeg("h.vob", {"-f", "vob"}), "MPG", kMpeg});

  const std::string sox = FindTool("sox");
  if (!sox.empty()) {
    Make(sox, {"-n", "-r", "8000", "-c", "1", folder.Path("tone.wav"), "synth", "0.5", "sine",
               "440"});
    files.push_back({"sox WAV", zvtest::ReadWholeFile(folder.Path("tone.wav")), "WAV", kRiff});
  } else {
    std::printf("sox missing: no WAV file made\n");
  }
  const std::string abc2midi = FindTool("abc2midi");
  if (!abc2midi.empty()) {
    const std::string abc =
        folder.Write("tune.abc", "X:1\nT:Tune\nM:4/4\nL:1/8\nK:C\nCDEF GABc|cBAG FEDC|]\n");
    Make(abc2midi, {abc, "-o", folder.Path("tune.mid")});
    files.push_back(
        {"RMID around an abc2midi MIDI", RiffMidi(zvtest::ReadWholeFile(folder.Path("tune.mid"))),
         "MID", kRiff});
  } else {
    std::printf("abc2midi missing: no RIFF MIDI file made\n");
  }
  if (HasFailure()) return;
  zvtest::ScanPlacedFiles(files, std::string(kAsf) + "," + kRiff + "," + kQt + "," + kMpeg);
}

// Program streams written one behind the other, as a disc's or a card's
// files lie (ffmpeg pads each to packs of 2048 bytes): two VOBs, and a VOB
// then an MPEG-1 file. Each comes back whole, the first without the second.
TEST_F(VideoFiles, ProgramStreamsBackToBackComeBackApart) {
  const std::vector<std::string> streams = {
      Ffmpeg("a.vob", {"-f", "vob"}), Ffmpeg("b.vob", {"-f", "vob"}, "96x64"),
      Ffmpeg("c.vob", {"-f", "vob"}, "128x96"), Ffmpeg("d.mpg", {"-f", "mpeg"}, "80x60")};
  if (HasFailure()) return;
  for (const std::string& s : streams) ASSERT_EQ(s.size() % 2048, 0u) << "ffmpeg's packs changed";
  const std::string image = zvtest::RandomBlocks(3, 1) + streams[0] + streams[1] +
                            zvtest::RandomBlocks(2, 2) + streams[2] + streams[3] +
                            zvtest::RandomBlocks(2, 3);
  const std::string path = folder.Write("medium.zvi", image);
  const zvtest::ZvscanRun run = zvtest::RunZvscan({"--handlers", kMpeg, path, folder.Path("out")});
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.lines.size(), streams.size() + 1);
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const std::string saved =
        zvtest::ReadWholeFile(folder.Path("out/" + std::to_string(i + 1) + ".MPG"));
    EXPECT_TRUE(saved == streams[i]) << "stream " << i + 1 << " of " << streams[i].size()
                                     << " bytes saved as " << saved.size();
  }
}

// The DATA chunk of ffmpeg's RealMedia files declares 10 bytes more than
// ffmpeg writes, and the chunk walk follows the declared size: each file
// comes back with the 10 bytes that follow it on the medium.
TEST_F(VideoFiles, RealMediaFromFfmpegComesBackWithTheTenBytesItsDataChunkClaims) {
  const std::vector<PlacedFile> files = {
      {"ffmpeg -f rm, rv10 and ac3", Ffmpeg("a.rm", {"-c:v", "rv10", "-c:a", "ac3", "-f", "rm"}),
       "RM", kRm},
      {"ffmpeg -f rm, real_144",
       Ffmpeg("b.rm", {"-vn", "-c:a", "real_144", "-ac", "1", "-ar", "8000", "-f", "rm"}), "RM",
       kRm},
  };
  if (HasFailure()) return;
  const std::string image = zvtest::BuildPlacedImage(files);
  const std::string path = folder.Write("medium.zvi", image);
  const zvtest::ZvscanRun run = zvtest::RunZvscan({"--handlers", kRm, path, folder.Path("out")});
  ASSERT_EQ(run.status, 0) << run.errors;
  ASSERT_EQ(run.lines.size(), files.size() + 1);
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].name);
    const std::size_t at = image.find(files[i].bytes);
    ASSERT_NE(at, std::string::npos);
    const std::string saved =
        zvtest::ReadWholeFile(folder.Path("out/" + std::to_string(i + 1) + ".RM"));
    EXPECT_TRUE(saved == image.substr(at, files[i].bytes.size() + 10))
        << "saved " << saved.size() << " bytes for a file of " << files[i].bytes.size();
  }
}

// The corpus's whole video samples between random data: each comes back byte
// for byte from its handler, with the type its header gives (a QuickTime
// movie without "ftyp" is video/quicktime, an M4A brand video/mp4).
TEST(VideoCorpus, SamplesComeBackByteForByteWithTheirType) {
  const std::filesystem::path corpus = zvtest::SharedCorpus(ZV_SOURCE_ROOT);
  if (corpus.empty()) GTEST_SKIP() << "no sample corpus (../shared/corpus): real videos not tested";
  const struct {
    const char* name;
    const char* extension;
    const char* handler;
  } samples[] = {
      {"exiftool/ASF.wmv", "ASF", kAsf},
      {"exiftool/QuickTime.mov", "MOV", kQt},
      {"exiftool/QuickTime.m4a", "MP4", kQt},
      {"exiftool/Real.rm", "RM", kRm},
  };
  std::vector<PlacedFile> files;
  for (const auto& s : samples) {
    const std::string bytes = zvtest::ReadWholeFile((corpus / s.name).string());
    if (bytes.empty()) GTEST_SKIP() << "sample " << s.name << " missing from " << corpus;
    files.push_back({s.name, bytes, s.extension, s.handler});
  }
  zvtest::ScanPlacedFiles(files, std::string(kAsf) + "," + kRiff + "," + kQt + "," + kRm + "," +
                                     kMpeg + ",CH_QUENNL_AUDIO_RA");
}

}  // namespace
