// The video and audio container handlers together in one scan: fixtures of
// every format, the damaged ones among them, laid out on one medium between
// zero blocks and scanned by zvscan through the real loader (the RealAudio
// and RealMedia libraries each hold a class of the same name, so only their
// own libraries can be loaded side by side). Exactly the whole files come
// back, each from its own handler with its own type, and no other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "handlers/asf/asf_fixture.h"
#include "handlers/mpeg/mpeg_fixture.h"
#include "handlers/quicktime/qt_fixture.h"
#include "handlers/realaudio/ra_fixture.h"
#include "handlers/realmedia/rm_fixture.h"
#include "handlers/riff/riff_fixture.h"
#include "tests/e2e/placed_scan.h"
#include "tests/e2e/zvscan_run.h"
#include "tests/scan/image_files.h"

namespace {

using zvtest::Bytes;

struct Laid {
  std::int64_t at;
  Bytes bytes;
};

// What must come back: [start, end) of the medium, from handler, typed mime,
// saved with extension.
struct Expected {
  std::int64_t start;
  std::int64_t end;
  const char* handler;
  const char* mime;
  const char* extension;
};

Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(VideoFixtureScan, DeliversExactlyTheWholeFilesWithTheirTypes) {
  Bytes asfZeroSize;
  asffix::AppendObject(asfZeroSize, asffix::kHeader, 54);
  asffix::AppendObject(asfZeroSize, asffix::kData, 0, 40);
  Bytes qtMdatFirst;
  qtfix::AppendAtom(qtMdatFirst, "mdat", 300);
  qtfix::AppendAtom(qtMdatFirst, "moov", 100);
  Bytes ra;
  rafix::AppendRecord(ra, ".ra\xfd", 50);
  rafix::AppendRecord(ra, "DATA", 20);
  ra = Join(ra, rafix::NotLetters());
  Bytes rmZeroChunk;
  rmfix::AppendChunk(rmZeroChunk, ".RMF", 18);
  rmfix::AppendChunk(rmZeroChunk, "PROP", 50);
  rmfix::AppendChunk(rmZeroChunk, "MDPR", 0, 30);
  Bytes packs;
  for (int i = 0; i < 3; ++i) packs = Join(packs, mpegfix::WholePack());
  const Bytes searched = Join(mpegfix::Unfollowable(), mpegfix::kEndCode);

  const std::vector<Laid> laid = {
      {512, Join(asffix::HeaderDataIndex(), asffix::Unknown())},
      {2048, asfZeroSize},
      {4096, rifffix::Riff("RIFF", 36, "WAVE", 32)},
      {6144, rifffix::Riff("RIFX", 1000, "AVI ", 996)},
      {8192, rifffix::Riff("RIFF", 20, "CDXA", 16)},
      {10240, qtfix::Movie()},
      {12288, qtMdatFirst},
      {14336, ra},
      {16384, rmfix::RealMedia()},
      {18432, rmZeroChunk},
      {20480, packs},
      {24576, searched},
      // Last: an end-code search from here finds no code before the medium's
      // end.
      {26624, mpegfix::Pack2()},
      {27136, mpegfix::Random(512, 22)},
  };
  const auto size = [](const Bytes& b) { return static_cast<std::int64_t>(b.size()); };
  const std::vector<Expected> expected = {
      {512, 512 + 210, "CH_QUENNL_VIDEO_ASF", "video/x-ms-asf", "ASF"},
      // The object of size 0 ends the walk at its own start.
      {2048, 2048 + 54, "CH_QUENNL_VIDEO_ASF", "video/x-ms-asf", "ASF"},
      {4096, 4096 + 44, "CH_QUENNL_VIDEO_RIFF", "audio/wav", "WAV"},
      {6144, 6144 + 1008, "CH_QUENNL_VIDEO_RIFF", "video/avi", "AVI"},
      // Found, but no type of the handler's list: the caller's fallback.
      {8192, 8192 + 28, "CH_QUENNL_VIDEO_RIFF", "application/octet-stream", "bin"},
      // Open until the next start; the atom walk ends each at its last atom.
      {10240, 10240 + size(qtfix::Movie()), "CH_QUENNL_VIDEO_QT", "video/mp4", "MP4"},
      {12288, 12288 + 400, "CH_QUENNL_VIDEO_QT", "video/quicktime", "MOV"},
      {14336, 14336 + 102, "CH_QUENNL_AUDIO_RA", "audio/x-pn-realaudio", "RA"},
      {16384, 16384 + size(rmfix::RealMedia()), "CH_QUENNL_VIDEO_RM", "video/x-pn-realvideo",
       "RM"},
      // The chunk of size 0 ends the walk before it.
      {18432, 18432 + 68, "CH_QUENNL_VIDEO_RM", "video/x-pn-realvideo", "RM"},
      {20480, 20480 + size(packs), "CH_QUENNL_VIDEO_MPEG", "video/mpeg", "MPG"},
      {24576, 24576 + size(searched), "CH_QUENNL_VIDEO_MPEG", "video/mpeg", "MPG"},
      // The lone pack header at 26624 moves the end nowhere: refused.
  };

  std::string medium(32 * 1024, '\0');
  for (const Laid& l : laid) {
    std::copy(l.bytes.begin(), l.bytes.end(), medium.begin() + l.at);
  }
  zvtest::ImageFolder folder;
  const std::string image = folder.Write("medium.zvi", medium);
  const std::string out = folder.Path("out");
  const zvtest::ZvscanRun run = zvtest::RunZvscan(
      {"--handlers",
       "CH_QUENNL_VIDEO_ASF,CH_QUENNL_VIDEO_RIFF,CH_QUENNL_VIDEO_QT,CH_QUENNL_AUDIO_RA,"
       "CH_QUENNL_VIDEO_RM,CH_QUENNL_VIDEO_MPEG",
       image, out});
  ASSERT_EQ(run.status, 0) << run.errors;
  ASSERT_EQ(run.lines.size(), expected.size() + 1);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Expected& e = expected[i];
    const std::string number = std::to_string(i + 1);
    EXPECT_EQ(run.lines[i], number + " " + e.handler + " " + e.mime + " " +
                                std::to_string(e.end - e.start));
    EXPECT_TRUE(zvtest::ReadWholeFile(out + "/" + number + "." + e.extension) ==
                medium.substr(e.start, e.end - e.start))
        << "file " << number << " at " << e.start;
  }
}

}  // namespace
