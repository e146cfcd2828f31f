// MP3 and MIDI files made by lame, ffmpeg, sox and abc2midi come back byte
// for byte from a raw image through zvscan. Skipped with a message where a
// tool is missing (scripts/deps.sh installs them).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/made_files.h"
#include "tests/e2e/placed_scan.h"
#include "tests/scan/image_files.h"

namespace {

using zvtest::FindTool;
using zvtest::MadeFile;
using zvtest::RunProgram;

class AudioFiles : public testing::Test {
 protected:
  // Runs a tool; the test fails when it does.
  bool Make(const std::string& tool, const std::vector<std::string>& args) {
    const zvtest::ZvscanRun run = RunProgram(tool, args);
    EXPECT_EQ(run.status, 0) << tool;
    return run.status == 0;
  }
  MadeFile Load(const std::string& name) {
    return {name, zvtest::ReadWholeFile(folder.Path(name))};
  }
  zvtest::ImageFolder folder;
};

TEST_F(AudioFiles, Mp3sFromLameAndFfmpegComeBackWhole) {
  const std::string sox = FindTool("sox"), lame = FindTool("lame"), ffmpeg = FindTool("ffmpeg");
  if (sox.empty() || lame.empty() || ffmpeg.empty())
    GTEST_SKIP() << "sox, lame or ffmpeg missing: MP3 files not made";
  const std::string wav = folder.Path("tone.wav");
  // A tone on the left, noise on the right: the noise makes VBR frames vary.
  ASSERT_TRUE(Make(sox, {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "4", "sine",
                         "440", "pinknoise"}));
  struct Lame {
    const char* name;
    std::vector<std::string> options;
  };
  const Lame variants[] = {
      {"plain.mp3", {"-b", "128"}},
      {"id3v1.mp3", {"-b", "128", "--id3v1-only", "--tt", "Tone", "--ta", "Tester"}},
      {"id3v2.mp3", {"-b", "128", "--id3v2-only", "--add-id3v2", "--tt", "Tone"}},
      {"both.mp3", {"-b", "128", "--add-id3v2", "--tt", "Tone", "--tl", "Album"}},
      {"mpeg2.mp3", {"-b", "64", "--resample", "22.05"}},
      {"16k.mp3", {"-b", "32", "--resample", "16"}},
      {"vbr.mp3", {"-V", "2"}},
      {"vbr-mpeg2.mp3", {"-V", "7", "--resample", "22.05"}},
      {"abr.mp3", {"--abr", "96"}},
      {"mono.mp3", {"-b", "32", "-m", "m"}},
      {"mpeg25-8k-mono.mp3", {"-b", "8", "--resample", "8", "-m", "m"}},
      {"mpeg25-vbr.mp3", {"-V", "5", "--resample", "12"}},
      {"crc.mp3", {"-b", "128", "-p"}},
      {"no-xing.mp3", {"-b", "128", "-t"}},
      {"stereo-320.mp3", {"-b", "320", "-m", "s"}},
  };
  std::vector<MadeFile> files;
  for (const Lame& v : variants) {
    std::vector<std::string> args = {"--quiet"};
    args.insert(args.end(), v.options.begin(), v.options.end());
    args.push_back(wav);
    args.push_back(folder.Path(v.name));
    ASSERT_TRUE(Make(lame, args)) << v.name;
    files.push_back(Load(v.name));
  }
  for (const auto& [name, tag] : {std::pair<const char*, const char*>{"ff-id3v2.mp3", "-id3v2_version"},
                                  {"ff-id3v1.mp3", "-write_id3v1"}}) {
    const std::string value = std::string(tag) == "-id3v2_version" ? "3" : "1";
    ASSERT_TRUE(Make(ffmpeg, {"-loglevel", "error", "-y", "-i", wav, "-b:a", "128k",
                              "-metadata", "title=Tone", tag, value, folder.Path(name)}));
    files.push_back(Load(name));
  }
  struct Ffmpeg {
    const char* name;
    std::vector<std::string> options;
  };
  // ffmpeg's own frames switch stereo and joint stereo and write a first
  // frame of other original bits; layer II comes from its mp2 encoder.
  const Ffmpeg more[] = {
      {"ff-vbr.mp3", {"-q:a", "4"}},
      {"ff-mono-8k.mp3", {"-ac", "1", "-ar", "8000", "-b:a", "8k"}},
      {"ff-no-xing.mp3", {"-b:a", "128k", "-write_xing", "0"}},
      {"ff-layer2.mp2", {"-c:a", "mp2", "-b:a", "192k"}},
  };
  for (const Ffmpeg& f : more) {
    std::vector<std::string> args = {"-loglevel", "error", "-y", "-i", wav};
    args.insert(args.end(), f.options.begin(), f.options.end());
    args.push_back(folder.Path(f.name));
    ASSERT_TRUE(Make(ffmpeg, args)) << f.name;
    files.push_back(Load(f.name));
  }
  EXPECT_EQ(zvtest::NotRecovered(files, "CH_QUENNL_AUDIO_MP3", folder.Path("")),
            std::vector<std::string>{});
}

// MP3s of one encoder as a card holds them: written one behind the other,
// the first's last sector filled up with random bytes (slack shorter than
// the frame search reaches), and one cut by the medium's end. Each comes
// back whole, the cut one up to the medium's end and told cut.
class Mp3sOnACard : public AudioFiles {
 protected:
  void SetUp() override {
    lame = FindTool("lame");
    if (lame.empty()) GTEST_SKIP() << "lame missing: MP3 files not made";
  }
  // A tone of the given length (44.1 kHz, 16-bit stereo) through lame at
  // 128 kbit/s.
  std::string Mp3(const std::string& name, double seconds, int hertz) {
    const auto le = [](std::uint32_t v, int bytes) {
      std::string out;
      for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
      return out;
    };
    const auto frames = static_cast<std::uint32_t>(seconds * 44100);
    std::string pcm;
    for (std::uint32_t i = 0; i < frames; ++i) {
      const auto sample = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * hertz * i / 44100));
      pcm += le(static_cast<std::uint16_t>(sample), 2) + le(static_cast<std::uint16_t>(sample), 2);
    }
    const std::string wav = folder.Write(
        name + ".wav", "RIFF" + le(36 + static_cast<std::uint32_t>(pcm.size()), 4) + "WAVEfmt " +
                           le(16, 4) + le(1, 2) + le(2, 2) + le(44100, 4) + le(44100 * 4, 4) +
                           le(4, 2) + le(16, 2) + "data" +
                           le(static_cast<std::uint32_t>(pcm.size()), 4) + pcm);
    if (!Make(lame, {"--quiet", "-b", "128", wav, folder.Path(name)})) return {};
    return zvtest::ReadWholeFile(folder.Path(name));
  }
  // zvscan with the MP3 handler on an image of bytes.
  zvtest::ZvscanRun Scan(const std::string& image) {
    const std::string path = folder.Write("medium.zvi", image);
    return zvtest::RunZvscan({"--handlers", "CH_QUENNL_AUDIO_MP3", path, folder.Path("out")});
  }
  std::string Saved(int number) {
    return zvtest::ReadWholeFile(folder.Path("out/" + std::to_string(number) + ".MP3"));
  }
  std::string lame;
};

TEST_F(Mp3sOnACard, TwoBackToBackComeBackApart) {
  // The first file's length leaves 1..127 bytes of slack in its last sector.
  std::string first;
  for (double seconds = 1.0; seconds < 3.0 && first.empty(); seconds += 0.1) {
    std::string made = Mp3("a.mp3", seconds, 440);
    ASSERT_FALSE(made.empty());
    const std::size_t slack = (512 - made.size() % 512) % 512;
    if (slack > 0 && slack < 128) first = made;
  }
  ASSERT_FALSE(first.empty()) << "no length of lame's output leaves a short slack";
  const std::string second = Mp3("b.mp3", 2.0, 660);
  ASSERT_FALSE(second.empty());
  const std::string slack = zvtest::RandomBytes((512 - first.size() % 512) % 512, 4);
  const std::string image = zvtest::RandomBlocks(4, 5) + first + slack + second +
                            std::string((512 - second.size() % 512) % 512, '\0') +
                            zvtest::RandomBlocks(4, 6);
  const zvtest::ZvscanRun run = Scan(image);
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.lines.size(), 3u);
  EXPECT_TRUE(Saved(1) == first) << "the first saved as " << Saved(1).size() << " bytes of "
                                 << first.size();
  EXPECT_TRUE(Saved(2) == second) << "the second saved as " << Saved(2).size() << " bytes of "
                                  << second.size();
}

TEST_F(Mp3sOnACard, OneCutByTheMediumsEndIsToldCut) {
  const std::string whole = Mp3("long.mp3", 11.0, 440);
  ASSERT_GT(whole.size(), 120000u);
  // Cut inside a frame, not between two.
  std::size_t kept = 105984;
  if (static_cast<unsigned char>(whole[kept]) == 0xFF) kept -= 512;
  const std::string image = zvtest::RandomBytes(1 << 20, 7) + whole.substr(0, kept);
  const zvtest::ZvscanRun run = Scan(image);
  ASSERT_EQ(run.status, 0) << run.errors;
  ASSERT_EQ(run.lines.size(), 2u);
  EXPECT_EQ(run.lines[0], "1 CH_QUENNL_AUDIO_MP3 audio/mp3 " + std::to_string(kept) +
                              " cut, no end found");
  EXPECT_TRUE(Saved(1) == whole.substr(0, kept));
}

TEST_F(AudioFiles, MidiFilesFromAbc2midiComeBackWhole) {
  const std::string abc2midi = FindTool("abc2midi");
  if (abc2midi.empty()) GTEST_SKIP() << "abc2midi missing: MIDI files not made";
  const std::string one = "X:1\nT:One\nM:4/4\nL:1/8\nK:C\nCDEF GABc|cBAG FEDC|]\n";
  const std::string several =
      "X:1\nT:Several\nM:4/4\nL:1/8\nK:G\nV:1\nGABc dedB|dedB G4|]\nV:2\nG,2B,2 D2G2|"
      "D2B,2 G,4|]\nV:3\nD4 G4|B4 D4|]\n";
  std::vector<MadeFile> files;
  for (const auto& [name, text] : {std::pair<std::string, std::string>{"one", one}, {"several", several}}) {
    const std::string abc = folder.Write(name + ".abc", text);
    ASSERT_TRUE(Make(abc2midi, {abc, "-o", folder.Path(name + ".mid")}));
    files.push_back(Load(name + ".mid"));
  }
  EXPECT_EQ(zvtest::NotRecovered(files, "CH_QUENNL_AUDIO_MIDI", folder.Path("")),
            std::vector<std::string>{});
}

}  // namespace
