// MPEG program streams as recorders, ffmpeg and dvdauthor write them, scanned
// by zvscan with every handler: a stream of over 30 MB between photos comes
// back once, whole, and is the only MPEG file saved (its later packs, asked
// again inside it, are its own); a DVD's VOB file of three titles comes back
// whole; a VCD stream, whose packs end in zero bytes, comes back whole.
// Skipped with a message where ffmpeg or dvdauthor is missing
// (scripts/deps.sh installs them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/made_files.h"
#include "tests/e2e/placed_scan.h"
#include "tests/scan/image_files.h"

namespace {

namespace fs = std::filesystem;
using zvtest::FindTool;
using zvtest::PlacedFile;

// Saved files of this extension in folder.
std::size_t CountSaved(const std::string& folder, const std::string& extension) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(folder)) n += e.path().extension() == extension;
  return n;
}

std::size_t LineCount(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class ProgramStreams : public testing::Test {
 protected:
  void SetUp() override {
    ffmpeg_ = FindTool("ffmpeg");
    if (ffmpeg_.empty()) GTEST_SKIP() << "ffmpeg missing (Debian package ffmpeg): no stream made";
  }
  // ffmpeg's moving test picture and a tone for the seconds given, with the
  // output options given, into name; its bytes ("" when ffmpeg failed).
  std::string Make(const std::string& name, const std::string& size, int seconds,
                   const std::vector<std::string>& options) {
    std::vector<std::string> args = {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc2=size=" + size + ":rate=25", "-f", "lavfi", "-i",
                                     "sine=frequency=440", "-t", std::to_string(seconds)};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(folder_.Path(name));
    const zvtest::ZvscanRun run = zvtest::RunProgram(ffmpeg_, args);
    EXPECT_EQ(run.status, 0) << "ffmpeg " << name << ": " << run.errors;
    return run.status == 0 ? zvtest::ReadWholeFile(folder_.Path(name)) : std::string();
  }
  // A photo of ffmpeg's test picture at second s.
  std::string Photo(int s) {
    const std::string name = "photo" + std::to_string(s) + ".jpg";
    const zvtest::ZvscanRun run = zvtest::RunProgram(
        ffmpeg_, {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x480:rate=1",
                  "-ss", std::to_string(s), "-frames:v", "1", "-q:v", "2", folder_.Path(name)});
    EXPECT_EQ(run.status, 0) << "ffmpeg " << name << ": " << run.errors;
    return zvtest::ReadWholeFile(folder_.Path(name));
  }
  // Scans the files laid out at block starts with every handler: each comes
  // back byte for byte, exactly streams .MPG files are saved, and standard
  // error holds at most 20 lines.
  void ExpectBack(const std::vector<PlacedFile>& files, std::size_t streams) {
    const std::string image = folder_.Write("medium.img", zvtest::BuildPlacedImage(files));
    const std::string out = folder_.Path("out");
    fs::remove_all(out);
    const zvtest::ZvscanRun run = zvtest::RunZvscan({image, out});
    ASSERT_EQ(run.status, 0) << run.errors.substr(0, 4000);
    std::vector<std::string> saved;
    for (const auto& e : fs::directory_iterator(out)) saved.push_back(zvtest::ReadWholeFile(e.path()));
    for (const PlacedFile& f : files)
      EXPECT_TRUE(std::find(saved.begin(), saved.end(), f.bytes) != saved.end())
          << f.name << " of " << f.bytes.size() << " bytes not saved whole";
    EXPECT_EQ(CountSaved(out, ".MPG"), streams);
    EXPECT_LE(LineCount(run.errors), 20u) << run.errors.substr(0, 4000);
  }

  std::string ffmpeg_;
  zvtest::ImageFolder folder_;
};

// A stream of over 30 MB a few photos into the medium: the searches from its
// later packs read it again far past their share, and a pack asked again
// within its own bytes makes no file of its own.
TEST_F(ProgramStreams, AStreamOver30MBBetweenPhotosIsTheOnlyMpegFileSaved) {
  const std::vector<std::string> cbr = {"-minrate", "25M", "-maxrate", "25M", "-b:v", "25M",
                                        "-bufsize", "2M"};
  struct Case {
    const char* what;
    std::string name, size;
    int seconds;
    std::vector<std::string> options;
  };
  std::vector<Case> cases = {
      {"MPEG-2 VOB", "a.vob", "720x576", 11, {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob"}},
      {"DVD stream (-target pal-dvd)", "b.mpg", "720x576", 36, {"-target", "pal-dvd", "-b:v", "9M"}},
      {"MPEG-1 stream", "c.mpg", "352x288", 11, {"-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg"}},
  };
  for (Case& c : cases)
    if (c.name != "b.mpg") c.options.insert(c.options.begin(), cbr.begin(), cbr.end());
  const std::string photos[] = {Photo(1), Photo(2), Photo(3), Photo(4)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string stream = Make(c.name, c.size, c.seconds, c.options);
    if (stream.empty()) continue;
    ASSERT_GT(stream.size(), 30'000'000u) << "ffmpeg's stream is no longer over 30 MB";
    ExpectBack({{"photo 1", photos[0], "JPG"},
                {"photo 2", photos[1], "JPG"},
                {c.what, stream, "MPG"},
                {"photo 3", photos[2], "JPG"},
                {"photo 4", photos[3], "JPG"}},
               1);
    fs::remove(folder_.Path(c.name));
  }
}

// dvdauthor's VTS_01_1.VOB of three titles: each title starts its clock
// again at a navigation pack with the disc's system header; the file is one.
TEST_F(ProgramStreams, ADvdVobOfThreeTitlesComesBackWhole) {
  const std::string dvdauthor = FindTool("dvdauthor");
  if (dvdauthor.empty()) GTEST_SKIP() << "dvdauthor missing (Debian package dvdauthor): no DVD made";
  std::string titles;
  for (int i = 1; i <= 3; ++i) {
    Make("t" + std::to_string(i) + ".mpg", "720x576", 1, {"-target", "pal-dvd"});
    titles += "<pgc><vob file=\"" + folder_.Path("t" + std::to_string(i) + ".mpg") + "\"/></pgc>";
  }
  if (HasFailure()) return;
  const std::string xml = folder_.Write(
      "dvd.xml", "<dvdauthor><vmgm/><titleset><titles>" + titles + "</titles></titleset></dvdauthor>");
  const zvtest::ZvscanRun made = zvtest::RunProgram(
      "/usr/bin/env", {"VIDEO_FORMAT=PAL", dvdauthor, "-o", folder_.Path("dvd"), "-x", xml});
  ASSERT_EQ(made.status, 0) << made.errors;
  const std::string vob = zvtest::ReadWholeFile(folder_.Path("dvd/VIDEO_TS/VTS_01_1.VOB"));
  ASSERT_FALSE(vob.empty());
  ExpectBack({{"VOB of three titles", vob, "MPG"}}, 1);
}

// Two of ffmpeg's DVD streams written one behind the other, as a card's
// files lie: their navigation packs are not numbered on from one stream to
// the next, and each comes back whole, the first without the second.
TEST_F(ProgramStreams, TwoDvdStreamsBackToBackComeBackApart) {
  const std::string first = Make("a.mpg", "720x576", 1, {"-target", "pal-dvd"});
  const std::string second = Make("b.mpg", "352x288", 1, {"-target", "pal-dvd"});
  if (first.empty() || second.empty()) return;
  ASSERT_EQ(first.size() % 2048, 0u) << "ffmpeg's packs changed";
  const std::string image = folder_.Write(
      "medium.img", zvtest::RandomBlocks(3, 1) + first + second + zvtest::RandomBlocks(2, 2));
  const zvtest::ZvscanRun run =
      zvtest::RunZvscan({"--handlers", "CH_QUENNL_VIDEO_MPEG", image, folder_.Path("out")});
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(zvtest::SavedByNumber(folder_.Path("out")), (std::vector<std::string>{first, second}))
      << "saved as " << run.lines.size() - 1 << " files";
}

// A VCD stream: packs of 2324 bytes, each ending in zero bytes; the last
// pack's zeros are the stream's too.
TEST_F(ProgramStreams, AVcdStreamComesBackWhole) {
  const std::string vcd = Make("v.mpg", "352x240", 3, {"-target", "ntsc-vcd"});
  if (HasFailure()) return;
  ASSERT_EQ(vcd.size() % 2324, 0u) << "ffmpeg's VCD packs changed";
  ExpectBack({{"VCD stream", vcd, "MPG"}}, 1);
}

}  // namespace
