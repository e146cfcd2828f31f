// The plugin object: identity, properties, registration, the entry point of
// the shipped library, the missing-start test, and real photos.
#include "jpeg_content_handler.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/zorvanta.h"
#include "jpeg_fixture.h"
#include "tests/support/memory_stream.h"
#include "tests/support/recording_event_handler.h"
#include "tests/support/shared_corpus.h"

namespace {

using zvtest::MemoryStream;

// The shared sample corpus beside the source tree; empty when there is none.
std::filesystem::path SharedCorpus() {
  // An unset ZV_SOURCE_DIR gives an empty path, which RecoversTheCorpusPhotosExactly takes as a
  // reason to skip.
  const char* source = std::getenv("ZV_SOURCE_DIR");
  return source == nullptr ? std::filesystem::path() : zvtest::SharedCorpus(source);
}

// Each test gets a fresh engine whose events are recorded; SetUp attaches the recorder before any
// handler is built, so the registration and removal events are captured too.
class JpegHandler : public testing::Test {
 protected:
  void SetUp() override { engine.SetEventHandler(&events); }
  ZV::CZorvanta engine;
  zvtest::RecordingEventHandler events;
};

TEST_F(JpegHandler, IdentityAndTypes) {
  CJpegContentHandler handler(&engine);
  EXPECT_STREQ(handler.GetName(), "CH_QUENNL_IMAGE_JPEG");
  EXPECT_STREQ(handler.GetMimeTypes(), "image/jpeg");
  EXPECT_TRUE(handler.IsEnabled());
  char buffer[1024] = "untouched";
  // A null stream is passed: the MIME type comes only from what the constructor set with SetTypes,
  // not from the data.
  EXPECT_TRUE(handler.GetMimeType(nullptr, buffer)) << "the file is not read";
  EXPECT_STREQ(buffer, "image/jpeg");
  EXPECT_TRUE(handler.GetExtension("image/jpeg", buffer));
  EXPECT_STREQ(buffer, "JPG");
  // The match is exact: a case change, a near alias, another type and the empty string all fail
  // and leave the buffer as it was.
  for (const char* other : {"IMAGE/JPEG", "image/jpg", "image/tiff", ""}) {
    std::strcpy(buffer, "untouched");
    EXPECT_FALSE(handler.GetExtension(other, buffer)) << other;
    EXPECT_STREQ(buffer, "untouched");
  }
}

TEST_F(JpegHandler, Properties) {
  CJpegContentHandler handler(&engine);
  char name[1024];
  std::vector<std::string> names;
  // Names are read by index until GetIntPropName fails; the expected list is alphabetical, not the
  // MinSize, MaxSize, ExhaustiveScan order in which the constructor adds them.
  for (int i = 0; handler.GetIntPropName(i, name); ++i) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"ExhaustiveScan", "MaxSize", "MinSize"}));

  struct Prop {
    const char* name;
    int value, min, max, step;
  };
  // Each entry repeats one AddIntProp call of the constructor: value, min, max, step.
  for (const Prop& p : {Prop{"MinSize", 0, 0, 4096, 512}, Prop{"MaxSize", 65536, 2048, 131072, 512},
                        Prop{"ExhaustiveScan", 96, 0, 1024, 32}}) {
    SCOPED_TRACE(p.name);
    // The -7 sentinel shows up if a getter returns true without writing its result.
    int v = -7;
    ASSERT_TRUE(handler.GetIntProp(p.name, &v));
    EXPECT_EQ(v, p.value);
    ASSERT_TRUE(handler.GetIntPropDefault(p.name, &v));
    EXPECT_EQ(v, p.value);
    ASSERT_TRUE(handler.GetIntPropMin(p.name, &v));
    EXPECT_EQ(v, p.min);
    ASSERT_TRUE(handler.GetIntPropMax(p.name, &v));
    EXPECT_EQ(v, p.max);
    ASSERT_TRUE(handler.GetIntPropStep(p.name, &v));
    EXPECT_EQ(v, p.step);
  }
  for (int refused : {1025, -1}) EXPECT_FALSE(handler.SetIntProp("ExhaustiveScan", refused));
  // 1024 and 0 are the limits and are accepted, 1025 and -1 are not; 33 is accepted although it is
  // no multiple of the step 32.
  for (int accepted : {1024, 0, 33}) EXPECT_TRUE(handler.SetIntProp("ExhaustiveScan", accepted));
  EXPECT_FALSE(handler.HasStrProp("MaxSize"));
}

TEST_F(JpegHandler, RegistersForItsLifetime) {
  {
    CJpegContentHandler handler(&engine);
    ASSERT_EQ(engine.GetContentHandlerCount(), 1);
    EXPECT_EQ(engine.GetContentHandler(0), &handler);
    // Cleared here so that only the events of the handler's destruction are counted below.
    events.Clear();
  }
  EXPECT_EQ(engine.GetContentHandlerCount(), 0);
  auto removed = events.Of("ContentHandlerRemoved");
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].text, "CH_QUENNL_IMAGE_JPEG") << "unregistered while it still had its name";
}

TEST_F(JpegHandler, FindMissingStartTestsTheSignature) {
  CJpegContentHandler handler(&engine);
  struct Case {
    std::vector<std::uint8_t> bytes;
    bool found;
  };
  // The first two windows pass because only three bytes are tested; a wrong third byte, a two-byte
  // window that cannot be read in full, and a signature one byte in all fail.
  const Case cases[] = {{{0xFF, 0xD8, 0xFF, 0xE1}, true},
                        {{0xFF, 0xD8, 0xFF}, true},
                        {{0xFF, 0xD8, 0x00, 0xFF}, false},
                        {{0xFF, 0xD8}, false},
                        {{0x00, 0xFF, 0xD8, 0xFF}, false}};
  for (const auto& c : cases) {
    MemoryStream window(c.bytes);
    // Position 1 shows that FindMissingStart reads from offset 0 whatever the stream's position.
    window.SetPosition(1);  // the test starts at the window's first byte
    std::int64_t start = -1;
    events.Clear();
    EXPECT_EQ(handler.FindMissingStart(&window, 512, &start), c.found);
    // On failure *start keeps its -1, so it is written only on success.
    EXPECT_EQ(start, c.found ? 0 : -1);
    // FindMissingStart writes no log lines, unlike FindStart.
    EXPECT_TRUE(events.Of("Log").empty());
  }
}

// The shipped library: one handler per process, whatever engine later calls
// pass.
TEST_F(JpegHandler, EntryPointKeepsOneHandler) {
  const char* bin = std::getenv("ZV_BIN_DIR");
  if (bin == nullptr) GTEST_SKIP() << "ZV_BIN_DIR is not set";
  std::string path = std::string(bin) + "/CH_JFIF.so";
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  using Entry = CContentHandler* (*)(CZorvanta*);
  auto entry = reinterpret_cast<Entry>(dlsym(library, "_GetCHInstance"));
  ASSERT_NE(entry, nullptr);
  CContentHandler* first = entry(&engine);
  ASSERT_NE(first, nullptr);
  ZV::CZorvanta other;
  // Later calls, with any engine, return the first handler, which stays registered only with the
  // first engine.
  EXPECT_EQ(entry(&other), first);
  EXPECT_EQ(entry(&engine), first);
  EXPECT_EQ(engine.GetContentHandlerCount(), 1);
  EXPECT_EQ(other.GetContentHandlerCount(), 0);
  EXPECT_STREQ(first->GetName(), "CH_QUENNL_IMAGE_JPEG");
  // The mangled constructor name must not resolve, so the handler can be made only through
  // _GetCHInstance.
  EXPECT_EQ(dlsym(library, "_ZN19CJpegContentHandlerC1EP9CZorvanta"), nullptr)
      << "only the entry point is exported";
  // Unloading the library deletes the handler, which unregisters itself.
  engine.SetEventHandler(nullptr);
  dlclose(library);
  EXPECT_EQ(engine.GetContentHandlerCount(), 0);
}

// Real photos (phone photos with EXIF thumbnails among them) are found whole
// when something else follows them.
TEST_F(JpegHandler, RecoversTheCorpusPhotosExactly) {
  std::filesystem::path corpus = SharedCorpus();
  if (corpus.empty()) GTEST_SKIP() << "no sample corpus (../shared/corpus): real photos not tested";
  CJpegContentHandler handler(&engine);
  int photos = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    std::string ext = entry.path().extension().string();
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (ext != ".jpg" && ext != ".jpeg") continue;
    SCOPED_TRACE(entry.path().string());
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    // The medium is 545 filler bytes without FF, the photo, 4096 more filler bytes and a built
    // JPEG; the scan asks at 512, so the signature lies 33 bytes in, inside the default
    // ExhaustiveScan of 96.
    std::vector<std::uint8_t> medium = jpegtest::Filler(512 + 33, 1);
    jpegtest::Append(medium, file);
    jpegtest::Append(medium, jpegtest::Filler(4096, 2));
    jpegtest::Append(medium, jpegtest::BuildJpeg({}));
    MemoryStream stream(medium);
    stream.SetPosition(512);
    bool found = false;
    std::int64_t start = -1, end = -1;
    ASSERT_TRUE(handler.FindStart(&stream, 512, &found, &start, &end));
    EXPECT_EQ(start, 512 + 33);
    // Every photo comes back whole, the ones that carry a chain of trailers
    // from several programs behind their end of image included.
    EXPECT_EQ(end - start, static_cast<std::int64_t>(file.size()));
    ++photos;
  }
  // Makes sure that a corpus holding no .jpg or .jpeg file fails the test instead of passing it
  // with nothing checked.
  EXPECT_GT(photos, 0);
}

}  // namespace
