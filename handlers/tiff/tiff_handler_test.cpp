// The TIFF content handler: identity, searches, MIME types, log and unloading.
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/subset_stream.h"
#include "core/zorvanta.h"
#include "tests/support/memory_stream.h"
#include "tests/support/recording_event_handler.h"
#include "tiff_content_handler.h"
#include "tiff_fixtures.h"

namespace {

using zvtest::MemoryStream;

// Each test gets its own engine and a handler registered with it. Members are built in the order
// events, engine, handler, and destroyed in reverse.
class TiffHandlerTest : public ::testing::Test {
 protected:
  // The body runs after handler is built, so events records nothing of its registration.
  TiffHandlerTest() { engine.SetEventHandler(&events); }
  // Runs before the members are destroyed, so the handler's unregistration at teardown goes
  // unrecorded; tests that want to see it reset the handler themselves.
  ~TiffHandlerTest() override { engine.SetEventHandler(nullptr); }

  std::string MimeOf(CDataStream* file) {
    // The prefilled text comes back unchanged from a call that writes nothing, and then the
    // comparison fails.
    char buffer[1024] = "<untouched>";
    EXPECT_TRUE(handler->GetMimeType(file, buffer));
    return buffer;
  }

  zvtest::RecordingEventHandler events;
  ZV::CZorvanta engine;
  std::unique_ptr<CTIFFContentHandler> handler = std::make_unique<CTIFFContentHandler>(&engine);
};

TEST_F(TiffHandlerTest, IdentityTypesAndProperties) {
  EXPECT_STREQ(handler->GetName(), "CH_QUENNL_IMAGE_TIFF");
  // The constructor registered the handler, so it is the engine's first content handler.
  EXPECT_EQ(engine.GetContentHandler(0), handler.get());
  EXPECT_STREQ(handler->GetMimeTypes(),
               "image/tiff;image/x-nef;image/x-kdc;image/x-dcr;image/x-cr2;image/x-dng");
  const std::pair<const char*, const char*> pairs[] = {
      {"image/tiff", "TIFF"}, {"image/x-nef", "NEF"}, {"image/x-kdc", "KDC"},
      {"image/x-dcr", "DCR"}, {"image/x-cr2", "CR2"}, {"image/x-dng", "DNG"}};
  for (auto [mime, ext] : pairs) {
    char buffer[1024];
    ASSERT_TRUE(handler->GetExtension(mime, buffer)) << mime;
    EXPECT_STREQ(buffer, ext);
  }
  struct Prop {
    const char* name;
    int value, min, max, step;
  } props[] = {{"MinSize", 0, 0, 4096, 512}, {"MaxSize", 131072, 2048, 524288, 512}};
  for (const Prop& p : props) {
    int v = -1;
    ASSERT_TRUE(handler->GetIntProp(p.name, &v));
    EXPECT_EQ(v, p.value);
    ASSERT_TRUE(handler->GetIntPropMin(p.name, &v));
    EXPECT_EQ(v, p.min);
    ASSERT_TRUE(handler->GetIntPropMax(p.name, &v));
    EXPECT_EQ(v, p.max);
    ASSERT_TRUE(handler->GetIntPropStep(p.name, &v));
    EXPECT_EQ(v, p.step);
  }
}

TEST_F(TiffHandlerTest, EnablingIsAnnouncedOnceAndLeavingUnregisters) {
  // Enabling an already enabled handler announces nothing; disabling it gives exactly one change
  // event.
  handler->SetEnabled(true);
  EXPECT_TRUE(events.Of("ContentHandlerChanged").empty());
  handler->SetEnabled(false);
  EXPECT_EQ(events.Of("ContentHandlerChanged").size(), 1u);
  EXPECT_FALSE(handler->IsEnabled());
  // Destroying the handler unregisters it: no handler is left, and there is one removal event and
  // one log line.
  handler.reset();
  EXPECT_EQ(engine.GetContentHandlerCount(), 0);
  ASSERT_EQ(events.Of("ContentHandlerRemoved").size(), 1u);
  auto lines = events.LogLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "[ZVCORE] Content Handler CH_QUENNL_IMAGE_TIFF unregistered"),
            1);
}

TEST_F(TiffHandlerTest, FindStartAnswersAtEveryBlockAndNeverGivesAnEnd) {
  struct Case {
    std::vector<std::uint8_t> head;
    bool found;
  } cases[] = {
      {{0x49, 0x49, 0x2A, 0x00, 8, 0, 0, 0}, true},  {{0x4D, 0x4D, 0x00, 0x2A, 0, 0, 0, 8}, true},
      {{0x49, 0x49, 0x2B, 0x00, 8, 0, 0, 0}, false}, {{0x49, 0x49, 0x00, 0x2A, 8, 0, 0, 0}, false},
      {{0x49, 0x4D, 0x2A, 0x00, 8, 0, 0, 0}, false},
  };
  // The rejected heads are version 0x2B, big-endian version bytes under the little-endian mark,
  // and a mixed mark.
  for (const Case& c : cases) {
    // The header sits at 1024 in a zeroed 2048-byte medium, with the stream positioned there.
    // Start must be 1024 whether found or not, and end must stay -1.
    std::vector<std::uint8_t> medium(2048, 0);
    std::copy(c.head.begin(), c.head.end(), medium.begin() + 1024);
    MemoryStream s(medium);
    s.SetPosition(1024);
    bool found = false;
    std::int64_t start = -1, end = -1;
    EXPECT_TRUE(handler->FindStart(&s, 512, &found, &start, &end));
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(start, 1024);
    EXPECT_EQ(end, -1);
  }
}

TEST_F(TiffHandlerTest, FindEndGivesTheShiftedExtentAndTheMimeTypeReusesTheParse) {
  struct Case {
    std::vector<std::uint8_t> file;
    const char* mime;
  };
  std::vector<Case> cases;
  for (bool big : {false, true}) {
    // Five strips of 700 bytes: offset and count arrays of 20 bytes each are appended before the
    // directory.
    cases.push_back({tifffix::MakeStripTiff(big, 5, 700), "image/tiff"});
    cases.push_back({tifffix::MakeTiledTiff(big, 3, 512), "image/tiff"});
    // One tile with a short count keeps the count in the field; four tiles of 700 bytes give an
    // 8-byte array of shorts.
    cases.push_back({tifffix::MakeTiledTiff(big, 1, 512, 4, tifffix::kShort), "image/tiff"});
    cases.push_back({tifffix::MakeTiledTiff(big, 4, 700, 4, tifffix::kShort), "image/tiff"});
    for (auto kind : {tifffix::RawKind::kNEF, tifffix::RawKind::kCR2, tifffix::RawKind::kDNG,
                      tifffix::RawKind::kKDC, tifffix::RawKind::kDCR}) {
      cases.push_back({tifffix::MakeRaw(kind, big), tifffix::MimeOf(kind)});
    }
  }
  for (const Case& c : cases) {
    // Shift 3 puts the header at an odd offset; shift 509 starts the file 3 bytes before the end
    // of the first 512-byte block.
    for (std::int64_t shift : {0, 3, 509}) {
      std::vector<std::uint8_t> bytes = tifffix::Noise(static_cast<std::size_t>(shift), 7);
      bytes.insert(bytes.end(), c.file.begin(), c.file.end());
      bytes.resize(bytes.size() + 300, 0xEE);  // what follows is not the file's
      MemoryStream s(bytes);
      s.SetPosition(shift);
      std::int64_t end = -1;
      ASSERT_TRUE(handler->FindEnd(&s, 512, &end)) << c.mime << " at " << shift;
      // End is the window position plus the file size, for example 3 + N for an N-byte file at
      // shift 3, so the 300 trailing bytes are never counted.
      EXPECT_EQ(end, shift + static_cast<std::int64_t>(c.file.size())) << c.mime;
      s.SetPosition(shift);  // as the delivered window starts at the file
      // reads counts reads from the stream. An unchanged count shows that the kept reader and
      // analyzer answered, because the stream and position match those of the FindEnd.
      int reads = s.reads;
      EXPECT_EQ(MimeOf(&s), c.mime);
      EXPECT_EQ(s.reads, reads) << "the same window at the same position is not read again";
    }
  }
}

TEST_F(TiffHandlerTest, FailedWalksKeepNothingAndTheMimeTypeStillAnswers) {
  std::vector<std::uint8_t> nef = tifffix::MakeRaw(tifffix::RawKind::kNEF, false);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* mime;
  } cases[] = {
      {"first directory past the window", {0x49, 0x49, 0x2A, 0x00, 0x00, 0x10, 0, 0, 1, 2}, "image/tiff"},
      {"truncated inside the last directory",
       std::vector<std::uint8_t>(nef.begin(), nef.end() - 20), "image/tiff"},
      {"garbage", tifffix::Noise(600, 5), "image/tiff"},
  };
  // In the first case, the offset bytes 00 10 00 00 read little-endian give 0x1000, far past the
  // 10-byte stream. In the second, the NEF's main directory comes last, so dropping 20 bytes cuts
  // into it.
  for (const Case& c : cases) {
    MemoryStream s(c.bytes);
    std::int64_t end = -1;
    EXPECT_FALSE(handler->FindEnd(&s, 512, &end)) << c.name;
    // A failed search leaves end untouched.
    EXPECT_EQ(end, -1) << c.name;
    s.SetPosition(0);
    int reads = s.reads;
    EXPECT_EQ(MimeOf(&s), c.mime) << c.name;
    // With nothing kept, the MIME question must read the stream again, and it still answers
    // image/tiff.
    EXPECT_GT(s.reads, reads) << c.name << ": parsed anew";
  }
}

// A file cut short by its search window: every cut inside the structure
// answers "not found", and no read reaches past the window into the medium.
TEST_F(TiffHandlerTest, WindowsThatCutTheStructureAnswerNotFound) {
  for (bool big : {false, true}) {
    for (auto kind : {tifffix::RawKind::kNEF, tifffix::RawKind::kDNG}) {
      std::vector<std::uint8_t> file = tifffix::MakeRaw(kind, big);
      const auto size = static_cast<std::int64_t>(file.size());
      // The file sits at 509 inside 1536 bytes of noise, and noise also follows it.
      std::vector<std::uint8_t> medium = tifffix::Noise(1536, 4);
      medium.insert(medium.begin() + 509, file.begin(), file.end());
      // The main directory ends the file; cuts before its link fail.
      for (std::int64_t cut = 0; cut < size - 4; cut += 7) {
        MemoryStream parent(medium);
        // The window covers 509 to 509 + cut of the parent; furthestRead shows whether the walk
        // read parent bytes beyond it.
        ZV::CSubsetStream window(&parent, 509, 509 + cut);
        std::int64_t end = -1;
        EXPECT_FALSE(handler->FindEnd(&window, 512, &end)) << "cut at " << cut;
        EXPECT_LE(parent.furthestRead, 509 + cut) << "cut at " << cut;
      }
      MemoryStream parent(medium);
      ZV::CSubsetStream window(&parent, 509, 509 + size);
      std::int64_t end = -1;
      ASSERT_TRUE(handler->FindEnd(&window, 512, &end));
      // The end is size rather than 509 + size, because positions are counted within the window,
      // which starts at 0.
      EXPECT_EQ(end, size);
    }
  }
}

TEST_F(TiffHandlerTest, SixteenZeroBytesAreAnEmptyBigEndianFile) {
  // Sixteen zero bytes: the test expects an extent of 8, the header alone, so the 8 zeros that
  // follow are not counted.
  MemoryStream s(std::vector<std::uint8_t>(16, 0));
  std::int64_t end = -1;
  ASSERT_TRUE(handler->FindEnd(&s, 512, &end));
  EXPECT_EQ(end, 8);
  s.SetPosition(0);
  EXPECT_EQ(MimeOf(&s), "image/tiff");
}

TEST_F(TiffHandlerTest, AMimeQuestionOnAnotherStreamParsesIt) {
  MemoryStream first(tifffix::MakeRaw(tifffix::RawKind::kCR2, true));
  MemoryStream second(tifffix::MakeRaw(tifffix::RawKind::kDNG, false));
  std::int64_t end = -1;
  ASSERT_TRUE(handler->FindEnd(&first, 512, &end));
  // After FindEnd keeps the CR2 parse, a question on another stream must parse that stream instead
  // of reusing the kept parse.
  EXPECT_EQ(MimeOf(&second), "image/x-dng");
  first.SetPosition(0);
  EXPECT_EQ(MimeOf(&first), "image/x-cr2") << "the kept parse was replaced, not reused";
}

TEST_F(TiffHandlerTest, MissingStartIsNeverSearched) {
  MemoryStream s(tifffix::MakeStripTiff(false, 1, 10));
  std::int64_t start = -1;
  EXPECT_FALSE(handler->FindMissingStart(&s, 512, &start));
  EXPECT_EQ(start, -1);
  // Zero reads show that the answer comes without touching the stream.
  EXPECT_EQ(s.reads, 0);
}

TEST_F(TiffHandlerTest, ReaderLinesReachTheEngineLogUnderThePluginId) {
  MemoryStream s(tifffix::MakeStripTiff(false, 1, 10));
  std::int64_t end = -1;
  // The content handler's walk logs each entry. The first entry of MakeStripTiff(false, 1, 10) is
  // tag 0x100, a short of count 1 whose value 0xa is the strip size 10.
  ASSERT_TRUE(handler->FindEnd(&s, 512, &end));
  bool sawTrace = false;
  for (const auto& e : events.Of("Log")) {
    if (e.category != "CH_QUENNL_IMAGE_TIFF") continue;
    EXPECT_EQ(e.level, 1);
    if (e.text == "Tag 0x100 Type 3 Count 1 ValOfs 0xa") sawTrace = true;
  }
  EXPECT_TRUE(sawTrace);
}

// The shipped library, loaded by a separate process that then ends normally:
// the handler unregisters exactly once while the process exits, and nothing
// crashes on the way out.
TEST(TiffPlugin, UnloadingAtProcessEndUnregistersOnce) {
  // Runs the probe in a child shell with debug output on, passing the plugin directory and the
  // library name. Stderr is merged so the log lines reach the pipe.
  std::string command = std::string("ZV_DEBUG_OUTPUT=1 '") + ZV_TIFF_UNLOAD_PROBE + "' '" +
                        ZV_TIFF_PLUGIN_DIR + "' CH_TIFFIMG.so 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[4096];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
  int status = pclose(pipe);
  // A crash during exit fails WIFEXITED, and a nonzero exit code fails the next check.
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  const std::string line = "[ZVCORE] Content Handler CH_QUENNL_IMAGE_TIFF unregistered\n";
  std::size_t count = 0;
  // Searching again from at + 1 counts every occurrence, so a second unregistration line would
  // make the count 2.
  for (std::size_t at = output.find(line); at != std::string::npos; at = output.find(line, at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 1u) << output;
}

}  // namespace
